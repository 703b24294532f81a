#include "platform/database.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace db {
namespace {

QMutex g_mutex;
QHash<QString, DatabaseLocation> g_locations;

// Lower case over all of Unicode, so "KÖLN" and "köln" compare equal; SQLite's own lower() folds ASCII only.
void sqliteFold(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int len = sqlite3_value_bytes(argv[0]);
    bool ascii = true;
    for (int i = 0; i < len && ascii; ++i)
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    QByteArray out;
    if (ascii) {
        out = QByteArray(text, len).toLower();
    } else {
        out = QString::fromUtf8(text, len).toLower().toUtf8();
    }
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

void registerSqliteFunctions(QSqlDatabase &database)
{
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    sqlite3 *h = *static_cast<sqlite3 *const *>(handle.data());
    if (h)
        sqlite3_create_function(h, "qfold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqliteFold, nullptr, nullptr);
}

} // namespace

QSqlDatabase open(const DatabaseLocation &location, const QString &connectionName)
{
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }
    QSqlDatabase database;
    if (location.kind == DatabaseLocation::SQLite) {
        QDir().mkpath(QFileInfo(location.file).absolutePath());
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        database.setDatabaseName(location.file);
        // Several workstations may share the file, possibly on a network share: wait for locks, keep the
        // rollback journal (WAL needs shared memory that network file systems do not give).
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    } else {
        database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        database.setHostName(location.host);
        database.setPort(location.port);
        database.setUserName(location.user);
        database.setPassword(location.password);
        database.setDatabaseName(location.database);
        database.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    if (!database.open()) {
        const QString text = database.lastError().text();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw DbError(text.isEmpty() ? QStringLiteral("Die Datenbank konnte nicht geöffnet werden.") : text);
    }
    if (location.kind == DatabaseLocation::SQLite) {
        registerSqliteFunctions(database);
        QSqlQuery q(database);
        q.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    } else {
        QSqlQuery q(database);
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
    }
    QMutexLocker lock(&g_mutex);
    g_locations.insert(connectionName, location);
    return database;
}

QSqlDatabase cloneOpen(const QString &fromConnection, const QString &connectionName)
{
    DatabaseLocation location;
    {
        QMutexLocker lock(&g_mutex);
        if (!g_locations.contains(fromConnection))
            throw DbError(QStringLiteral("Keine Datenbankverbindung \"%1\".").arg(fromConnection));
        location = g_locations.value(fromConnection);
    }
    return open(location, connectionName);
}

void close(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase database = QSqlDatabase::database(connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    QMutexLocker lock(&g_mutex);
    g_locations.remove(connectionName);
}

void run(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    // Without values the statement runs unprepared: PostgreSQL cannot prepare DDL.
    if (values.isEmpty()) {
        if (!q.exec(sql))
            throw DbError(q.lastError().text() + QStringLiteral("\n") + sql);
        return;
    }
    if (!q.prepare(sql))
        throw DbError(q.lastError().text() + QStringLiteral("\n") + sql);
    for (const QVariant &v : values) {
        // A null QString would bind as NULL; the tables hold '' where the program compares with "".
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            q.addBindValue(QVariant(QStringLiteral("")));
        else
            q.addBindValue(v);
    }
    if (!q.exec())
        throw DbError(q.lastError().text() + QStringLiteral("\n") + sql);
}

void exec(const QString &connectionName, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(QSqlDatabase::database(connectionName, false));
    run(q, sql, values);
}

Transaction::Transaction(const QString &connectionName) : m_connection(connectionName)
{
    QSqlDatabase database = QSqlDatabase::database(connectionName, false);
    if (!database.transaction())
        throw DbError(database.lastError().text());
    m_active = true;
}

Transaction::~Transaction()
{
    if (m_active)
        QSqlDatabase::database(m_connection, false).rollback();
}

void Transaction::commit()
{
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (!database.commit())
        throw DbError(database.lastError().text());
    m_active = false;
}

} // namespace db

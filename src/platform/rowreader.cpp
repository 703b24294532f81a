#include "platform/rowreader.h"

#include "platform/database.h"

#include <QElapsedTimer>
#include <QSqlRecord>
#include <QThread>

#include <sqlite3.h>

namespace {

void bind(sqlite3 *db, sqlite3_stmt *stmt, int index, const QVariant &v, const QString &sql)
{
    int rc = SQLITE_OK;
    switch (v.typeId()) {
    case QMetaType::QString: {
        // A null text binds as '', as db::run binds it: the tables hold '' where the program compares with "".
        const QByteArray text = v.toString().toUtf8();
        rc = sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        rc = v.isNull() ? sqlite3_bind_null(stmt, index) : sqlite3_bind_int64(stmt, index, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        rc = v.isNull() ? sqlite3_bind_null(stmt, index) : sqlite3_bind_double(stmt, index, v.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        rc = v.isNull() ? sqlite3_bind_null(stmt, index)
                        : sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default:
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, index);
        } else {
            const QByteArray text = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        break;
    }
    if (rc != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(db)) + QStringLiteral("\n") + sql);
}

// FTS5 reads its configuration when a statement naming its table is prepared, also when the statement is prepared
// anew after another program changed the schema (an update putting its new tables in place). Found locked at that
// moment, the read fails as "vtable constructor failed" instead of waiting like every other read: tried again for
// a while.
bool ftsNotReady(sqlite3 *db)
{
    // The code is FTS5's (SQLITE_BUSY when the file was locked), the text SQLite's.
    return qstrncmp(sqlite3_errmsg(db), "vtable constructor failed", 25) == 0;
}

bool waitForFts(QElapsedTimer &since)
{
    if (!since.isValid())
        since.start();
    if (since.elapsed() > 5000)
        return false;
    QThread::msleep(5);
    return true;
}

} // namespace

RowReader::RowReader(const QString &connectionName, const QString &sql, const QVariantList &values)
    : m_sql(sql), m_q(QSqlDatabase::database(connectionName, false))
{
    m_db = db::sqliteHandle(QSqlDatabase::database(connectionName, false));
    if (!m_db) {
        m_q.setForwardOnly(true);
        db::run(m_q, sql, values);
        return;
    }
    const QByteArray text = sql.toUtf8();
    QElapsedTimer since;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr)) != SQLITE_OK &&
           ftsNotReady(m_db) && waitForFts(since)) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    if (rc != SQLITE_OK || !m_stmt) {
        const DbError error = db::sqliteFailure(m_db, rc, QString::fromUtf8(sqlite3_errmsg(m_db)), sql);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw error;
    }
    try {
        if (values.size() != sqlite3_bind_parameter_count(m_stmt))
            throw DbError(QStringLiteral("Parameter count mismatch\n") + sql);
        for (int i = 0; i < values.size(); ++i)
            bind(m_db, m_stmt, i + 1, values[i], sql);
    } catch (...) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw;
    }
}

RowReader::~RowReader()
{
    sqlite3_finalize(m_stmt);
}

bool RowReader::next()
{
    if (!m_db) {
        if (m_q.next())
            return true;
        db::rowsEnded(m_q, m_sql);
        return false;
    }
    // Stepping past the end would run the statement again.
    if (!m_stmt || m_done)
        return false;
    int rc = sqlite3_step(m_stmt);
    // Before the first row the statement may be prepared anew (the schema changed) and meet FTS5 not ready.
    QElapsedTimer since;
    while (!m_rows && rc != SQLITE_ROW && rc != SQLITE_DONE && ftsNotReady(m_db) && waitForFts(since)) {
        sqlite3_reset(m_stmt);
        rc = sqlite3_step(m_stmt);
    }
    if (rc == SQLITE_ROW) {
        m_rows = true;
        return true;
    }
    m_done = true;
    if (rc == SQLITE_DONE)
        return false;
    throw db::sqliteFailure(m_db, rc, QString::fromUtf8(sqlite3_errmsg(m_db)), m_sql);
}

int RowReader::column(const QString &name) const
{
    if (!m_db)
        return m_q.record().indexOf(name);
    const int n = sqlite3_column_count(m_stmt);
    for (int i = 0; i < n; ++i)
        if (name.compare(QString::fromUtf8(sqlite3_column_name(m_stmt, i)), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString RowReader::text(int column) const
{
    if (column < 0)
        return QString(QLatin1String(""));
    if (!m_db) {
        const QVariant v = m_q.value(column);
        return v.isNull() ? QString(QLatin1String("")) : v.toString();
    }
    const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!value)
        return QString(QLatin1String(""));
    return QString::fromUtf8(value, sqlite3_column_bytes(m_stmt, column));
}

bool RowReader::isNull(int column) const
{
    if (column < 0)
        return true;
    if (!m_db)
        return m_q.isNull(column);
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

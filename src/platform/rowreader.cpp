#include "platform/rowreader.h"

#include "platform/database.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <vector>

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

// What is kept per open PostgreSQL connection (by its db::openSerial): the statements prepared on the server, by
// their text, and how many IndexPlans are alive.
struct PgSession {
    QString connection;
    QHash<QString, QByteArray> names;
    QStringList order; // the statements, the oldest first
    int indexPlans = 0;
};

// Statements kept per connection; the oldest goes when a new one would exceed them (statements with a list of
// values of their own length each, "IN (?, ?, ...)", would otherwise pile up).
constexpr qsizetype MaxStatements = 200;

QMutex g_pgMutex;
QHash<quint64, PgSession> g_pgSessions;
quint64 g_pgNames = 0;

// Called with g_pgMutex held.
PgSession &pgSession(quint64 serial, const QString &connection)
{
    auto it = g_pgSessions.find(serial);
    if (it != g_pgSessions.end())
        return *it;
    // The sessions of connections closed since go.
    for (auto j = g_pgSessions.begin(); j != g_pgSessions.end();)
        j = db::openSerial(j->connection) == j.key() ? std::next(j) : g_pgSessions.erase(j);
    PgSession &s = g_pgSessions[serial];
    s.connection = connection;
    return s;
}

void forgetStatement(quint64 serial, const QString &sql)
{
    QMutexLocker lock(&g_pgMutex);
    auto it = g_pgSessions.find(serial);
    if (it == g_pgSessions.end())
        return;
    it->names.remove(sql);
    it->order.removeOne(sql);
}

// A list of texts as the server's array literal: {"a","b"}.
QByteArray arrayLiteral(const QStringList &texts)
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '"';
        for (const char c : texts[i].toUtf8()) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + '}';
}

// The values as the server's parameters, in text form (bytes in binary form); bound as db::run binds them: a null
// text as '', any other null as NULL.
struct PgParameters {
    std::vector<QByteArray> data;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    // Numbers and flags go with their type, as Qt's driver writes them into the statement as numbers: an
    // integer column compared with 3.5 compares as numbers. Texts take the type their place in the statement gives.
    std::vector<Oid> types;
    QByteArray signature; // of the types, for telling statements prepared for other types apart

    explicit PgParameters(const QVariantList &list)
    {
        data.reserve(size_t(list.size()));
        for (const QVariant &v : list) {
            bool null = v.isNull() && v.typeId() != QMetaType::QString;
            int format = 0;
            Oid type = 0;
            QByteArray text;
            switch (v.typeId()) {
            case QMetaType::QString:
                text = v.toString().toUtf8();
                break;
            case QMetaType::Bool:
                text = v.toBool() ? "true" : "false";
                type = 16; // bool
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                text = v.toString().toLatin1();
                type = 20; // int8
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                text = QByteArray::number(v.toDouble(), 'g', 17);
                type = 701; // float8
                break;
            case QMetaType::QByteArray:
                text = v.toByteArray();
                format = 1;
                type = 17; // bytea
                break;
            case QMetaType::QStringList:
                text = arrayLiteral(v.toStringList());
                break;
            case QMetaType::QDate:
                text = v.toDate().toString(Qt::ISODate).toLatin1();
                break;
            case QMetaType::QDateTime:
                text = v.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")).toLatin1();
                break;
            default:
                text = v.toString().toUtf8();
                break;
            }
            data.push_back(text);
            values.push_back(null ? nullptr : data.back().constData());
            lengths.push_back(int(text.size()));
            formats.push_back(format);
            types.push_back(type);
            signature += QByteArray::number(type) + ',';
        }
    }
};

} // namespace

RowReader::IndexPlans::IndexPlans(const QString &connectionName, bool on)
{
    if (!on || !db::postgresHandle(QSqlDatabase::database(connectionName, false)))
        return;
    m_session = db::openSerial(connectionName);
    QMutexLocker lock(&g_pgMutex);
    ++pgSession(m_session, connectionName).indexPlans;
}

RowReader::IndexPlans::~IndexPlans()
{
    if (!m_session)
        return;
    QMutexLocker lock(&g_pgMutex);
    auto it = g_pgSessions.find(m_session);
    if (it != g_pgSessions.end())
        --it->indexPlans;
}

void RowReader::readFromServer(PGconn *conn, const QString &connectionName, const QVariantList &values)
{
    const quint64 serial = db::openSerial(connectionName);
    qsizetype count = 0;
    const QByteArray text = db::postgresNumbered(m_sql, &count);
    if (count != values.size())
        throw DbError(QStringLiteral("Parameter count mismatch\n") + m_sql);
    const PgParameters p(values);
    for (int attempt = 0;; ++attempt) {
        QByteArray name, evicted;
        QString key;
        bool prepare = false, indexPlans = false;
        {
            QMutexLocker lock(&g_pgMutex);
            PgSession &s = pgSession(serial, connectionName);
            indexPlans = s.indexPlans > 0;
            // Planned under the setting or without it: a statement of each kind of its own.
            key = (indexPlans ? QStringLiteral("I") : QStringLiteral("S")) + QString::fromLatin1(p.signature) +
                  QLatin1Char(';') + m_sql;
            const auto it = s.names.constFind(key);
            if (it != s.names.constEnd()) {
                name = *it;
            } else {
                name = "quendal_" + QByteArray::number(++g_pgNames);
                prepare = true;
                s.names.insert(key, name);
                s.order << key;
                if (s.order.size() > MaxStatements)
                    evicted = s.names.take(s.order.takeFirst());
            }
        }
        // Inside a transaction of the caller the planner setting is taken back by a savepoint; otherwise it lapses
        // with the implicit transaction the statements before the sync share.
        const bool inTransaction = PQtransactionStatus(conn) != PQTRANS_IDLE;
        QList<QByteArray> before, after;
        if (!evicted.isEmpty())
            before << "DEALLOCATE " + evicted;
        if (indexPlans) {
            if (inTransaction)
                before << "SAVEPOINT quendal_indexplans";
            before
                << "SELECT set_config('enable_seqscan', 'off', true), set_config('cpu_operator_cost', '0.025', true), "
                   "set_config('plan_cache_mode', 'force_generic_plan', true), "
                   "set_config('max_parallel_workers_per_gather', '0', true)";
            if (inTransaction)
                after << "ROLLBACK TO SAVEPOINT quendal_indexplans"
                      << "RELEASE SAVEPOINT quendal_indexplans";
        }
        // One round trip: everything is sent before the first result is read. A statement run on its own goes
        // without a pipeline: libpq starts the first statement of a pipeline in the single-row mode a query of Qt's
        // driver left set, and its rows would come one result at a time.
        const bool pipeline = prepare || !before.isEmpty() || !after.isEmpty();
        bool sent = !pipeline || PQenterPipelineMode(conn) == 1;
        int commands = 0;
        for (const QByteArray &c : std::as_const(before))
            sent = sent && PQsendQueryParams(conn, c.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
                   ++commands;
        const int prepareAt = prepare ? commands : -1;
        if (prepare)
            sent = sent &&
                   PQsendPrepare(conn, name.constData(), text.constData(), int(p.types.size()), p.types.data()) == 1 &&
                   ++commands;
        const int executeAt = commands;
        sent = sent &&
               PQsendQueryPrepared(conn, name.constData(), int(values.size()), p.values.data(), p.lengths.data(),
                                   p.formats.data(), 0) == 1 &&
               ++commands;
        for (const QByteArray &c : std::as_const(after))
            sent = sent && PQsendQueryParams(conn, c.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
                   ++commands;
        QString error;
        if (!sent)
            error = QString::fromUtf8(PQerrorMessage(conn));
        // Also after a failed send: the server answers what it got once it sees the sync.
        const bool synced = pipeline && PQpipelineSync(conn) == 1;
        QByteArray state;
        bool prepared = false;
        // Every result of what went out (then the sync's), so the connection is left as Qt expects it.
        for (int i = 0; i < commands; ++i) {
            while (PGresult *r = PQgetResult(conn)) {
                const ExecStatusType status = PQresultStatus(r);
                if (i == prepareAt && status == PGRES_COMMAND_OK)
                    prepared = true;
                if (i == executeAt && status == PGRES_TUPLES_OK && !m_result) {
                    m_result = r;
                    continue;
                }
                if (i == executeAt && status == PGRES_SINGLE_TUPLE && error.isEmpty())
                    error = QStringLiteral("Die Zeilen kamen einzeln statt als Ganzes.");
                if (status == PGRES_FATAL_ERROR && error.isEmpty()) {
                    error = QString::fromUtf8(PQresultErrorMessage(r));
                    state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                }
                PQclear(r);
            }
        }
        if (synced) {
            while (PGresult *r = PQgetResult(conn)) {
                const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
                PQclear(r);
                if (sync)
                    break;
            }
        }
        // Whatever is left unread (after a broken connection) would keep the pipeline open.
        for (int left = 0; pipeline && PQexitPipelineMode(conn) != 1 && left < 16; ++left)
            PQclear(PQgetResult(conn));
        if (error.isEmpty() && m_result)
            return;
        PQclear(m_result);
        m_result = nullptr;
        if (prepare && !prepared)
            forgetStatement(serial, key);
        // A statement the server no longer knows (its session was reset), or whose plan a table put in place since
        // with other columns has made invalid, is prepared afresh once.
        if (attempt == 0 && !inTransaction && (state == "26000" || state == "0A000")) {
            if (state == "0A000")
                PQclear(PQexec(conn, QByteArray("DEALLOCATE " + name).constData()));
            forgetStatement(serial, key);
            continue;
        }
        throw DbError((error.isEmpty() ? QStringLiteral("Die Abfrage lieferte kein Ergebnis.") : error.trimmed()) +
                      QStringLiteral("\n") + m_sql);
    }
}

RowReader::RowReader(const QString &connectionName, const QString &sql, const QVariantList &values)
    : m_sql(sql), m_q(QSqlDatabase::database(connectionName, false))
{
    const QSqlDatabase database = QSqlDatabase::database(connectionName, false);
    m_db = db::sqliteHandle(database);
    if (!m_db) {
        // Straight through libpq unless a query of Qt's is still reading its rows on the connection.
        PGconn *conn = db::postgresHandle(database);
        if (conn && PQtransactionStatus(conn) != PQTRANS_ACTIVE && PQpipelineStatus(conn) == PQ_PIPELINE_OFF) {
            readFromServer(conn, connectionName, values);
            return;
        }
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
    PQclear(m_result);
}

bool RowReader::next()
{
    if (m_result)
        return ++m_row < PQntuples(m_result);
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
    if (m_result) {
        for (int i = 0; i < PQnfields(m_result); ++i)
            if (name.compare(QString::fromUtf8(PQfname(m_result, i)), Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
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
    if (m_result) {
        const int length = PQgetlength(m_result, m_row, column);
        return length == 0 ? QString(QLatin1String(""))
                           : QString::fromUtf8(PQgetvalue(m_result, m_row, column), length);
    }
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
    if (m_result)
        return PQgetisnull(m_result, m_row, column) == 1;
    if (!m_db)
        return m_q.isNull(column);
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

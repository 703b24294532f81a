/*
 * Loads many rows into one table through the native library under the Qt connection: a prepared
 * INSERT for SQLite, COPY for PostgreSQL. The caller gives one value per column in the order of
 * the column list, then endRow(), and after the last row finish(). SQLite reports a bad row at
 * endRow(). PostgreSQL gets the rows in blocks and names its error only in finish(), where
 * refusedRow() can then tell the row.
 */
#include "platform/bulkrows.h"

#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/tabledef.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <vector>

namespace db {
namespace {

// ASCII bytes are the same in Windows-1252 and UTF-8, so such values skip the conversion.
bool isAscii(QByteArrayView v)
{
    for (char c : v)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Fixed width with the largest unit first, so the text sorts by time; fractions of a second are
// dropped.
QString dateTimeText(const QDateTime &value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Table and column names cannot be bound as parameters and are put into the SQL text, so they are
// checked first.
void requireSafe(const QString &name)
{
    if (!tabledef::isSafeIdentifier(name))
        throw DbError(QStringLiteral("Ungültiger Name: „%1“").arg(name));
}

} // namespace

class BulkRows::Engine {
public:
    virtual ~Engine() = default;
    virtual void null() = 0;
    // The bytes must stay valid and unchanged until endRow(), because an engine may keep only the
    // pointer.
    virtual void utf8(QByteArrayView value) = 0;
    // Text that goes before endRow(): copied where the engine keeps a pointer.
    virtual void utf8Copied(QByteArrayView value) { utf8(value); }
    virtual void ansi(QByteArrayView value) = 0;
    virtual void integer(qint64 value) = 0;
    virtual void real(double value) = 0;
    virtual void boolean(bool value) = 0;
    virtual void endRow() = 0;
    virtual void finish() = 0;
    virtual qint64 refusedRow() const { return 0; }
};

namespace {

// One prepared INSERT stepped on the library's handle; ASCII values are bound where they lie.
class SqliteEngine : public BulkRows::Engine {
public:
    SqliteEngine(sqlite3 *h, const QString &table, const QStringList &columns) : m_h(h)
    {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
                                   .toUtf8();
        // If preparing fails, the destructor does not run for the half-built object; SQLite has
        // then left m_st null, so there is nothing to finalize.
        if (const int rc = sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &m_st, nullptr); rc != SQLITE_OK)
            fail(rc);
    }
    ~SqliteEngine() override { sqlite3_finalize(m_st); }
    // SQLite counts parameters from 1, hence the increment before the use.
    void null() override { sqlite3_bind_null(m_st, ++m_column); }
    void utf8(QByteArrayView v) override
    {
        // An empty view may have a null pointer, which SQLite would bind as NULL; the literal
        // keeps it an empty text.
        sqlite3_bind_text(m_st, ++m_column, v.isEmpty() ? "" : v.data(), int(v.size()), SQLITE_STATIC);
    }
    void utf8Copied(QByteArrayView v) override
    {
        sqlite3_bind_text(m_st, ++m_column, v.isEmpty() ? "" : v.data(), int(v.size()), SQLITE_TRANSIENT);
    }
    void ansi(QByteArrayView v) override
    {
        if (isAscii(v))
            return utf8(v);
        m_converted.clear();
        ansi::appendUtf8(v, m_converted);
        // Copied, because the next converted value of the same row overwrites m_converted.
        utf8Copied(m_converted);
    }
    void integer(qint64 v) override { sqlite3_bind_int64(m_st, ++m_column, v); }
    void real(double v) override { sqlite3_bind_double(m_st, ++m_column, v); }
    void boolean(bool v) override { sqlite3_bind_int64(m_st, ++m_column, v ? 1 : 0); }
    void endRow() override
    {
        m_column = 0;
        const int rc = sqlite3_step(m_st);
        // Reset also after a failure, so the statement can be stepped again. The bindings survive
        // a reset: a row that leaves out a column would take over the value bound for an earlier
        // row.
        sqlite3_reset(m_st);
        if (rc != SQLITE_DONE)
            fail(sqlite3_extended_errcode(m_h));
    }
    void finish() override {}

private:
    [[noreturn]] void fail(int rc) { throw sqliteFailure(m_h, rc, QString::fromUtf8(sqlite3_errmsg(m_h)), QString()); }
    sqlite3 *m_h;
    sqlite3_stmt *m_st = nullptr;
    int m_column = 0;
    QByteArray m_converted;
};

// COPY in PostgreSQL's text format: values between tabs, a row per line, \N for NULL, backslash escapes.
class CopyEngine : public BulkRows::Engine {
public:
    CopyEngine(PGconn *conn, const QString &table, const QStringList &columns) : m_conn(conn)
    {
        const QByteArray sql =
            QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(QStringLiteral(", "))).toUtf8();
        // On success the connection stays in copy mode and takes no other statement until the COPY
        // is ended.
        PGresult *r = PQexec(conn, sql.constData());
        const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        // Both texts are copied out before PQclear frees the result they point into.
        const QString error = ok ? QString() : errorOf(r);
        const QString state = ok ? QString() : stateOf(r);
        PQclear(r);
        if (!ok) {
            drain();
            throw postgresFailure(state, error, QString::fromUtf8(sql));
        }
        m_open = true;
        m_buffer.reserve(Block + 4096);
    }
    ~CopyEngine() override
    {
        if (m_open) {
            // Reached when finish() was not, for instance after an exception. The message makes
            // the server fail the COPY, so none of its rows stay, and draining the results frees
            // the connection for the next statement.
            PQputCopyEnd(m_conn, "abgebrochen");
            drain();
        }
    }
    void null() override
    {
        separate();
        // Written past escaped(), which would double the backslash. A value that really consists
        // of \N goes out as \\N and stays text.
        m_buffer.append("\\N", 2);
    }
    void utf8(QByteArrayView v) override
    {
        separate();
        escaped(v);
    }
    void ansi(QByteArrayView v) override
    {
        separate();
        if (isAscii(v))
            return escaped(v);
        m_converted.clear();
        ansi::appendUtf8(v, m_converted);
        escaped(m_converted);
    }
    void integer(qint64 v) override
    {
        separate();
        m_buffer.append(QByteArray::number(v));
    }
    void real(double v) override
    {
        separate();
        // Seventeen digits bring back the same double.
        m_buffer.append(QByteArray::number(v, 'g', 17));
    }
    void boolean(bool v) override
    {
        separate();
        m_buffer.append(v ? 't' : 'f');
    }
    void endRow() override
    {
        m_buffer.append('\n');
        m_first = true;
        // Sent only at the end of a row, so the buffer can exceed a block by the length of the
        // last row.
        if (m_buffer.size() >= Block)
            send();
    }
    void finish() override
    {
        send();
        // Cleared before the COPY is ended, so the destructor does not end it again if something
        // below throws.
        m_open = false;
        if (PQputCopyEnd(m_conn, nullptr) != 1)
            throw DbError(QString::fromUtf8(PQerrorMessage(m_conn)));
        QString error, state;
        // Read until null even after an error, as libpq requires before the next statement. The
        // first error is the one reported.
        while (PGresult *r = PQgetResult(m_conn)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK && error.isEmpty()) {
                error = errorOf(r);
                state = stateOf(r);
                m_refused = rowOf(PQresultErrorField(r, PG_DIAG_CONTEXT));
            }
            PQclear(r);
        }
        if (!error.isEmpty())
            throw postgresFailure(state, error, QString());
    }

    qint64 refusedRow() const override { return m_refused; }

private:
    static constexpr qsizetype Block = 256 * 1024;
    static QString errorOf(const PGresult *r) { return QString::fromUtf8(PQresultErrorMessage(r)).trimmed(); }
    static QString stateOf(const PGresult *r) { return QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE)); }
    // "COPY table, line 3, column ..." in the server's language: the first number after the table's name.
    static qint64 rowOf(const char *context)
    {
        const QByteArray text(context ? context : "");
        if (!text.startsWith("COPY "))
            return 0;
        qsizetype i = text.indexOf(", ");
        if (i < 0)
            return 0;
        i += 2;
        while (i < text.size() && (text.at(i) < '0' || text.at(i) > '9') && text.at(i) != ',')
            ++i;
        qint64 row = 0;
        for (; i < text.size() && text.at(i) >= '0' && text.at(i) <= '9'; ++i)
            row = row * 10 + (text.at(i) - '0');
        return row;
    }
    void drain()
    {
        while (PGresult *r = PQgetResult(m_conn))
            PQclear(r);
    }
    void separate()
    {
        // The tab goes before each value but the first, so a row has no trailing tab, which COPY
        // would read as one more column.
        if (!m_first)
            m_buffer.append('\t');
        m_first = false;
    }
    void escaped(QByteArrayView v)
    {
        const char *p = v.data();
        const char *end = p + v.size();
        const char *run = p;
        // Stretches without special characters are appended in one piece. A raw tab or line feed
        // would be read as the end of a column or row, so a tab inside a value goes out as
        // backslash and t.
        for (; p < end; ++p) {
            const char c = *p;
            if (c != '\\' && c != '\t' && c != '\n' && c != '\r')
                continue;
            m_buffer.append(run, p - run);
            m_buffer.append('\\');
            m_buffer.append(c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : 'r');
            run = p + 1;
        }
        m_buffer.append(run, end - run);
    }
    void send()
    {
        if (m_buffer.isEmpty())
            return;
        // An error of the server shows at the end; a broken connection shows here.
        if (PQputCopyData(m_conn, m_buffer.constData(), int(m_buffer.size())) != 1)
            throw DbError(QString::fromUtf8(PQerrorMessage(m_conn)));
        m_buffer.clear();
    }
    PGconn *m_conn;
    bool m_open = false;
    bool m_first = true;
    qint64 m_refused = 0;
    QByteArray m_buffer;
    QByteArray m_converted;
};

} // namespace

BulkRows::BulkRows(const QString &connection, const QString &table, const QStringList &columns)
{
    requireSafe(table);
    for (const QString &c : columns)
        requireSafe(c);
    // False keeps Qt from opening the connection here. The engine works on the handle of this
    // connection, so its rows belong to the transaction open there.
    const QSqlDatabase database = QSqlDatabase::database(connection, false);
    if (sqlite3 *h = sqliteHandle(database))
        m_engine = std::make_unique<SqliteEngine>(h, table, columns);
    else if (PGconn *conn = postgresHandle(database))
        m_engine = std::make_unique<CopyEngine>(conn, table, columns);
    else
        throw DbError(QStringLiteral("Keine Datenbankverbindung „%1“.").arg(connection));
}

BulkRows::~BulkRows() = default;

void BulkRows::null()
{
    m_engine->null();
}

void BulkRows::text(const QString &value)
{
    // The converted bytes live only until the end of this statement, so they must be copied. A
    // null QString is stored as an empty text; NULL comes only from null().
    m_engine->utf8Copied(value.toUtf8());
}

void BulkRows::utf8(QByteArrayView value)
{
    m_engine->utf8(value);
}

void BulkRows::ansi(QByteArrayView value)
{
    m_engine->ansi(value);
}

void BulkRows::integer(qint64 value)
{
    m_engine->integer(value);
}

void BulkRows::real(double value)
{
    m_engine->real(value);
}

void BulkRows::boolean(bool value)
{
    m_engine->boolean(value);
}

void BulkRows::dateTime(const QDateTime &value)
{
    // An invalid date becomes NULL, not an empty text.
    if (!value.isValid())
        return m_engine->null();
    m_engine->utf8Copied(dateTimeText(value).toLatin1());
}

void BulkRows::endRow()
{
    m_engine->endRow();
    // Not reached when the engine throws. With COPY the row may still be in the buffer, so the
    // count says nothing yet about what the server accepts.
    ++m_rows;
}

void BulkRows::finish()
{
    m_engine->finish();
}

// Counted from 1 and known only after finish() failed on PostgreSQL; 0 means no row is known, as
// with SQLite, where endRow() throws at the row itself.
qint64 BulkRows::refusedRow() const
{
    return m_engine->refusedRow();
}

} // namespace db

/*
 * Reads a query's rows forward through one interface with two ways behind it. Without a PostgreSQL
 * handle every call is passed to a RowReader; otherwise the constructor declares a cursor and
 * fetches a first block, and next() walks that block and replaces it when it is used up. m_rows
 * decides which way applies, and the remaining state belongs to the cursor. The connection is
 * looked up by name for each fetch and on destruction, so it must stay registered and its
 * transaction open while rows are read.
 */
#include "platform/cursorreader.h"

#include "platform/database.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>

#include <libpq-fe.h>

#include <atomic>
#include <optional>
#include <vector>

namespace {

// Shared by the whole process, so two readers open in one transaction get different cursor names;
// the first is quendal_cursor_1.
std::atomic<quint64> g_cursors{0};

// Must be called before PQclear(r), as the texts are read out of the result. A null r means libpq
// could not give a result at all, and the connection's own message is used.
DbError failed(PGresult *r, PGconn *conn, const QString &sql)
{
    const QString sqlState = r ? QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE)) : QString();
    const QString message = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed();
    return db::postgresFailure(sqlState, message, sql);
}

// A value as the server's parameter in text form, as db::run binds it: a null text as '', any other null as NULL.
// Its type is the one its place in the statement gives.
std::optional<QByteArray> parameter(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        // A null QString becomes an empty byte array, not nullopt, and so reaches the server as
        // ''.
        return v.toString().toUtf8();
    case QMetaType::Bool:
        return QByteArray(v.toBool() ? "true" : "false");
    case QMetaType::QDate:
        return v.isNull() ? std::nullopt : std::optional(v.toDate().toString(Qt::ISODate).toLatin1());
    case QMetaType::QDateTime:
        return v.isNull()
                   ? std::nullopt
                   : std::optional(v.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")).toLatin1());
    default:
        return v.isNull() ? std::nullopt : std::optional(v.toString().toUtf8());
    }
}

} // namespace

CursorReader::CursorReader(const QString &connectionName, const QString &sql, const QVariantList &values, int blockRows)
    : m_connection(connectionName), m_sql(sql)
{
    PGconn *conn = db::postgresHandle(QSqlDatabase::database(connectionName, false));
    if (!conn) {
        m_rows = std::make_unique<RowReader>(connectionName, sql, values);
        // The cursor members keep their defaults on this way: an empty m_cursor makes the
        // destructor stop early.
        return;
    }
    // A cursor without HOLD lives in its transaction only.
    if (PQtransactionStatus(conn) != PQTRANS_INTRANS)
        throw DbError(QStringLiteral("Der Cursor braucht eine offene Transaktion.\n") + sql);
    // Question marks inside quotes are not counted: "a = ? AND b = '?'" becomes "a = $1 AND b =
    // '?'" with count 1.
    qsizetype count = 0;
    const QByteArray text = db::postgresNumbered(sql, &count);
    if (count != values.size())
        throw DbError(QStringLiteral("Parameter count mismatch\n") + sql);
    std::vector<std::optional<QByteArray>> data;
    std::vector<const char *> pointers;
    data.reserve(values.size());
    for (const QVariant &v : values)
        data.push_back(parameter(v));
    // The pointers aim into data, which therefore has to be complete first and outlive
    // PQexecParams; a null pointer stands for NULL.
    for (const auto &d : data)
        pointers.push_back(d ? d->constData() : nullptr);
    m_cursor = "quendal_cursor_" + QByteArray::number(++g_cursors);
    const QByteArray declare = "DECLARE " + m_cursor + " NO SCROLL CURSOR FOR " + text;
    // Without types the server infers them, and text parameters end at their 0 byte, so no lengths
    // are given.
    PGresult *r =
        PQexecParams(conn, declare.constData(), int(count), nullptr, pointers.data(), nullptr, nullptr, /*text*/ 0);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
        const DbError e = failed(r, conn, sql);
        PQclear(r);
        m_cursor.clear();
        throw e;
    }
    PQclear(r);
    // At least 1: FETCH 0 does not advance, and a negative count would go backwards, which NO
    // SCROLL forbids.
    m_blockRows = std::max(1, blockRows);
    m_fetch = "FETCH " + QByteArray::number(m_blockRows) + " FROM " + m_cursor;
    // The first block also tells the columns.
    fetch();
}

CursorReader::~CursorReader()
{
    // PQclear accepts null, so this also holds for the RowReader way.
    PQclear(m_block);
    if (m_cursor.isEmpty())
        return;
    // A failed statement has ended the transaction's use: the cursor goes with its rollback.
    PGconn *conn = db::postgresHandle(QSqlDatabase::database(m_connection, false));
    if (conn && PQtransactionStatus(conn) == PQTRANS_INTRANS)
        PQclear(PQexec(conn, QByteArray("CLOSE " + m_cursor).constData()));
}

// The old block is released only once the new one has arrived, so a failed fetch leaves m_block
// valid. m_row then stands before the first row.
void CursorReader::fetch()
{
    PGconn *conn = db::postgresHandle(QSqlDatabase::database(m_connection, false));
    if (!conn)
        throw DbError(QStringLiteral("Die Verbindung zur Datenbank ist geschlossen.\n") + m_sql);
    PGresult *r = PQexec(conn, m_fetch.constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const DbError e = failed(r, conn, m_sql);
        PQclear(r);
        throw e;
    }
    // A block shorter than asked for is the last. With blocks of 1000, 2500 rows end with the
    // third block of 500; 2000 rows need a third, empty one to show the end.
    m_last = PQntuples(r) < m_blockRows;
    PQclear(m_block);
    m_block = r;
    m_row = -1;
}

bool CursorReader::next()
{
    if (m_rows)
        return m_rows->next();
    if (++m_row < PQntuples(m_block))
        return true;
    if (m_last)
        return false;
    fetch();
    // False here when the previous block was full and the result ended exactly with it.
    return ++m_row < PQntuples(m_block);
}

int CursorReader::column(const QString &name) const
{
    if (m_rows)
        return m_rows->column(name);
    // The names come with every block, so the position found holds for the whole result.
    for (int i = 0; i < PQnfields(m_block); ++i)
        if (name.compare(QString::fromUtf8(PQfname(m_block, i)), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString CursorReader::text(int column) const
{
    if (m_rows)
        return m_rows->text(column);
    // Also covers a call before the first next() or after the last row, where libpq has no value
    // to give.
    if (column < 0 || column >= PQnfields(m_block) || m_row < 0 || m_row >= PQntuples(m_block))
        return QString(QLatin1String(""));
    // The length is 0 for NULL and for an empty value alike, so both give the same non-null empty
    // string.
    const int length = PQgetlength(m_block, m_row, column);
    return length == 0 ? QString(QLatin1String("")) : QString::fromUtf8(PQgetvalue(m_block, m_row, column), length);
}

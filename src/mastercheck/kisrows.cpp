/*
 * Runs a statement on the hospital system and copies its whole result as text into one flat cell
 * list, which the caller then walks with a row position. Rows::open first looks in the optional
 * Vorrat, then sends the statement through raw ODBC when the connection exposes a QODBC handle, or
 * through the generic Query otherwise. Calls that may wait run inside an Aufsicht::Lauf, which
 * reports why a call was stopped. A stop by "Abbrechen" comes back to open as Angehalten, and open
 * then either ends the work or reads again from nothing.
 */
#include "mastercheck/kisrows.h"

#include "mastercheck/kis.h"

#include "platform/database.h"
#include "platform/query.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sql.h>
#include <sqlext.h>

#include <vector>

namespace kis {
namespace {

// Both the number of rows asked for per fetch and the number of rows the column buffers are sized
// for, so a rowset must not exceed it.
constexpr SQLULEN BlockRows = 1024;
// Bounds the memory of a bound column: 1024 rows of 4001 two-byte characters are about 8 MB.
constexpr SQLULEN MaxChars = 4000;

// Owns one ODBC statement handle and turns failed driver calls into exceptions. It cannot be
// copied, as two owners would free the same handle twice.
class Statement {
public:
    Statement(SQLHDBC connection, Aufsicht *aufsicht) : m_aufsicht(aufsicht)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle)))
            throw DbError(QStringLiteral("Die Abfrage konnte nicht angelegt werden."));
        // A lock held in the hospital system ends the statement after the time limit instead of holding the run.
        if (m_aufsicht)
            SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(SQLULEN(m_aufsicht->zeitlimit())), 0);
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // A driver call that may wait (execution, fetch), watched while it runs; throws unless it succeeded.
    template <class Call> SQLRETURN watched(const Call &call, const QString &sql)
    {
        SQLRETURN rc;
        Aufsicht::Grund grund;
        {
            // The reason has to be asked while the Lauf exists. The inner block then ends the
            // supervision before failed() reads the diagnostics.
            Aufsicht::Lauf lauf(m_aufsicht, handle, nullptr);
            rc = call();
            grund = lauf.grund();
        }
        // SQL_NO_DATA is no error here: it is handed back, and the fetch loop takes it as the end
        // of the rows.
        if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc))
            failed(grund, sql);
        return rc;
    }

    // Throws the driver's message unless rc succeeded.
    void check(SQLRETURN rc, const QString &sql) const
    {
        if (!SQL_SUCCEEDED(rc))
            failed(Aufsicht::Grund::Keiner, sql);
    }

    SQLHSTMT handle = nullptr;

private:
    // Joins the texts of the diagnostic records, but passes on only the SQLSTATE of the first, by
    // which the supervision recognises a time limit the driver kept itself.
    [[noreturn]] void failed(Aufsicht::Grund grund, const QString &sql) const
    {
        QStringList texts;
        QString firstState;
        // Five characters of SQLSTATE and the terminating zero.
        SQLWCHAR state[6];
        SQLWCHAR text[1024];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        for (SQLSMALLINT i = 1; SQLGetDiagRecW(SQL_HANDLE_STMT, handle, i, state, &native, text,
                                               SQLSMALLINT(std::size(text)), &length) == SQL_SUCCESS;
             ++i) {
            if (i == 1)
                firstState = QString::fromUtf16(reinterpret_cast<const char16_t *>(state), 5);
            texts << QString::fromUtf16(reinterpret_cast<const char16_t *>(text),
                                        std::min<qsizetype>(length, qsizetype(std::size(text)) - 1));
        }
        // fehler() does not return, so the plain DbError below is reached only without
        // supervision.
        if (m_aufsicht)
            m_aufsicht->fehler(grund, firstState, texts.join(QLatin1Char(' ')), sql);
        throw DbError(texts.join(QLatin1Char(' ')) + QStringLiteral("\n") + sql);
    }

    Aufsicht *m_aufsicht;
};

// Null means that the connection is not QODBC or hands out its handle in another form; open() then
// takes the generic path.
SQLHDBC odbcHandle(const QSqlDatabase &database)
{
    const QSqlDriver *driver = database.driver();
    if (!driver || database.driverName() != QLatin1String("QODBC"))
        return nullptr;
    // The driver hands out its connection handle as a plain pointer.
    const QVariant h = driver->handle();
    // The cast below reads the variant's raw storage, so the stored type must be known to be a
    // pointer first.
    if (!h.isValid() || (qstrcmp(h.typeName(), "SQLHANDLE") != 0 && qstrcmp(h.typeName(), "void*") != 0))
        return nullptr;
    return *static_cast<SQLHDBC const *>(h.data());
}

} // namespace

void Rows::setNames(const QStringList &names)
{
    m_names = names;
    m_index.clear();
    // With duplicate column names the first one wins: "ID" and "id" both lead to column 0, and the
    // second column can be reached only by its number.
    for (int i = 0; i < names.size(); ++i)
        if (!m_index.contains(names[i].toLower()))
            m_index.insert(names[i].toLower(), i);
}

QString Vorrat::key(const QString &sql, const QVariantList &values)
{
    // A number and the text of its digits are bound differently: both name their kind.
    QString k = sql;
    // The int 5 adds "int:5" and the text "5" adds "QString:5", each after a separator character,
    // so the two never share an entry.
    for (const QVariant &v : values)
        k += QLatin1Char('\x1f') + QString::fromLatin1(v.typeName()) + QLatin1Char(':') + v.toString();
    return k;
}

// The result belongs to the Vorrat and may go when the same statement is added again; open()
// copies from it at once.
const Rows *Vorrat::find(const QString &sql, const QVariantList &values) const
{
    const auto it = m_rows.constFind(key(sql, values));
    return it == m_rows.constEnd() ? nullptr : it.value().get();
}

void Vorrat::add(const QString &sql, const QVariantList &values, const Rows &rows)
{
    m_rows.insert(key(sql, values), std::make_shared<const Rows>(rows));
}

void Rows::open(const QString &sql, const QVariantList &values)
{
    m_pos = 0;
    if (m_vorrat) {
        // The rows are copied but not the stored position, so reading starts at row 0 whatever the
        // position was when they were kept.
        if (const Rows *gelesen = m_vorrat->find(sql, values)) {
            m_names = gelesen->m_names;
            m_index = gelesen->m_index;
            m_cells = gelesen->m_cells;
            m_count = gelesen->m_count;
            return;
        }
    }
    m_names.clear();
    m_index.clear();
    m_cells.clear();
    m_count = 0;
    const QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    // Held as a shared pointer so that the supervision outlives every attempt of the loop; the
    // readers get only the plain pointer.
    const std::shared_ptr<Aufsicht> aufsicht = Aufsicht::von(m_connection);
    for (;;) {
        try {
            if (odbcHandle(database))
                openOdbc(sql, values, aufsicht.get());
            else
                openOther(sql, values, aufsicht.get());
            // Reached only after a complete read, so a stopped or failed statement leaves nothing
            // in the Vorrat.
            if (m_vorrat)
                m_vorrat->add(sql, values, *this);
            return;
        } catch (const Aufsicht::Angehalten &) {
            // "Abbrechen" stopped the statement: the work ends, or the statement runs again from its start.
            m_names.clear();
            // Both readers append to the cells, so rows left from the stopped attempt would appear
            // twice after the next one.
            m_index.clear();
            m_cells.clear();
            m_count = 0;
            if (!aufsicht || aufsicht->beenden())
                throw Abgebrochen{};
        }
    }
}

void Rows::openOther(const QString &sql, const QVariantList &values, Aufsicht *aufsicht)
{
    Query q(m_connection);
    {
        Aufsicht::Lauf lauf(aufsicht, nullptr, db::sqliteHandle(q.database()));
        try {
            q.open(sql, values);
        } catch (const DbError &e) {
            if (!aufsicht)
                throw;
            // The test copy's wait for a lock has ended at the time limit.
            const Aufsicht::Grund grund = lauf.grund() == Aufsicht::Grund::Keiner && e.kind() == DbError::Kind::Locked
                                              ? Aufsicht::Grund::Zeitlimit
                                              : lauf.grund();
            // Neither stopped nor waiting for a lock: the original error goes on unchanged.
            if (grund == Aufsicht::Grund::Keiner)
                throw;
            aufsicht->fehler(grund, QString(), e.text(), sql);
        }
    }
    setNames(q.fieldNames());
    const int columns = int(m_names.size());
    for (q.first(); !q.eof(); q.next()) {
        for (int c = 0; c < columns; ++c)
            m_cells << q.field(c);
        ++m_count;
    }
}

void Rows::openOdbc(const QString &sql, const QVariantList &values, Aufsicht *aufsicht)
{
    Statement st(odbcHandle(QSqlDatabase::database(m_connection, false)), aufsicht);

    SQLULEN fetched = 0;
    SQLSetStmtAttr(st.handle, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    // The driver may refuse blocks or put a smaller size in place of 1024, so the size in force is
    // read back; after a refusal one row is fetched at a time.
    const bool block =
        SQL_SUCCEEDED(SQLSetStmtAttr(st.handle, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(BlockRows), 0));
    SQLULEN rowset = BlockRows;
    if (block)
        SQLGetStmtAttr(st.handle, SQL_ATTR_ROW_ARRAY_SIZE, &rowset, 0, nullptr);
    else
        rowset = 1;
    st.check(SQLSetStmtAttr(st.handle, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), sql);

    // Parameters: they must stay where they are until the statement has run.
    std::vector<QString> texts(size_t(values.size()));
    // The vectors get their full size before the first bind, because the driver keeps the
    // addresses of their elements and growth would move them.
    std::vector<SQLBIGINT> numbers(size_t(values.size()));
    std::vector<SQLLEN> lengths(size_t(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        const auto n = SQLUSMALLINT(i + 1);
        const size_t k = size_t(i);
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
            numbers[k] = v.toLongLong();
            lengths[k] = 0;
            st.check(SQLBindParameter(st.handle, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &numbers[k], 0,
                                      &lengths[k]),
                     sql);
        } else {
            texts[k] = v.toString();
            texts[k].detach();
            // ODBC counts this length in bytes: "ABC" gives 6.
            lengths[k] = SQLLEN(texts[k].size()) * SQLLEN(sizeof(SQLWCHAR));
            // Empty text is declared with column size 1, as a size of 0 may be refused; its length
            // stays 0, so it arrives as empty text and not as NULL.
            st.check(SQLBindParameter(st.handle, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                      SQLULEN(std::max<qsizetype>(texts[k].size(), 1)), 0,
                                      const_cast<ushort *>(texts[k].utf16()), lengths[k], &lengths[k]),
                     sql);
        }
    }
    st.watched(
        [&] {
            return SQLExecDirectW(st.handle, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(sql.utf16())),
                                  SQL_NTS);
        },
        sql);

    SQLSMALLINT columns = 0;
    st.check(SQLNumResultCols(st.handle, &columns), sql);
    // A statement without a result set ends here, with no names and no rows.
    if (columns <= 0)
        return;
    struct Column {
        SQLULEN width = 0; // characters without the terminating zero
        std::vector<SQLWCHAR> buffer;
        std::vector<SQLLEN> indicator;
    };
    std::vector<Column> cols{size_t(columns)};
    QStringList names;
    for (SQLSMALLINT c = 0; c < columns; ++c) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        st.check(SQLDescribeColW(st.handle, SQLUSMALLINT(c + 1), name, SQLSMALLINT(std::size(name)), &nameLength, &type,
                                 &size, &digits, &nullable),
                 sql);
        names << QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                                    std::min<qsizetype>(nameLength, qsizetype(std::size(name)) - 1));
        Column &col = cols[size_t(c)];
        // Numbers are read as their text; an unknown or very long width is cut at MaxChars.
        col.width = size == 0 || size > MaxChars ? MaxChars : std::max<SQLULEN>(size, 24);
        col.buffer.resize(BlockRows * (col.width + 1));
        col.indicator.resize(BlockRows);
    }
    setNames(names);

    for (SQLSMALLINT c = 0; c < columns; ++c) {
        Column &col = cols[size_t(c)];
        // The byte length given here is also the distance from one row's value to the next in the
        // buffer, so it must match the r * (width + 1) used when reading.
        st.check(SQLBindCol(st.handle, SQLUSMALLINT(c + 1), SQL_C_WCHAR, col.buffer.data(),
                            SQLLEN((col.width + 1) * sizeof(SQLWCHAR)), col.indicator.data()),
                 sql);
    }
    for (;;) {
        fetched = 0;
        const SQLRETURN rc = st.watched([&] { return SQLFetch(st.handle); }, sql);
        if (rc == SQL_NO_DATA)
            break;
        const SQLULEN got = std::min(fetched, rowset);
        for (SQLULEN r = 0; r < got; ++r) {
            for (const Column &col : cols) {
                const SQLLEN ind = col.indicator[r];
                // NULL and empty text both become an empty field, so callers cannot tell them
                // apart.
                if (ind == SQL_NULL_DATA || ind <= 0) {
                    m_cells << QString();
                    continue;
                }
                // For a cut value the indicator can hold the full length: 10000 bytes are 5000
                // characters, of which only the 4000 in the buffer may be read.
                const qsizetype chars =
                    std::min<qsizetype>(qsizetype(ind / SQLLEN(sizeof(SQLWCHAR))), qsizetype(col.width));
                m_cells << QString::fromUtf16(
                    reinterpret_cast<const char16_t *>(col.buffer.data() + r * (col.width + 1)), chars);
            }
            ++m_count;
        }
    }
}

// An unknown column name gives an empty text and no error, just like a NULL.
QString Rows::field(const QString &name) const
{
    auto it = m_index.constFind(name.toLower());
    return it == m_index.constEnd() ? QString() : field(it.value());
}

QString Rows::field(int column) const
{
    // moveTo() and next() do not check the position, so rows before the start or past the end are
    // caught here.
    if (m_pos < 0 || m_pos >= m_count || column < 0 || column >= m_names.size())
        return QString();
    // Cells lie row after row: with 3 columns, row 2 and column 1 give cell 2 * 3 + 1 = 7.
    return m_cells.at(qsizetype(m_pos) * m_names.size() + column);
}

} // namespace kis

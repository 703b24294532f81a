/*
 * Builds the SQL fragments that differ between the two engines, reads their catalogues and runs
 * DDL. The constructor settles the engine once from the driver's name, and the other methods
 * branch on that flag. Fragment methods only return text for the caller to put into a statement,
 * with expressions taken over as given. DDL methods check names with requireSafe first, because an
 * identifier cannot be bound like a value, and then execute on the named connection.
 */
#include "platform/dialect.h"

#include "platform/database.h"
#include "platform/query.h"

#include <QSqlDriver>
#include <QSqlRecord>

namespace {
void requireSafe(const QString &name)
{
    if (!tabledef::isSafeIdentifier(name))
        throw DbError(QStringLiteral("Ungültiger Name: „%1“").arg(name));
}
} // namespace

// The connection must already be registered under this name, though it need not be open. An
// unknown name has no driver name and would be handled as SQLite.
Dialect::Dialect(const QString &connectionName) : m_connection(connectionName)
{
    m_postgres = database().driverName() == QLatin1String("QPSQL");
}

QString Dialect::fold(const QString &expr) const
{
    // What lower() does to umlauts depends on the server's locale, so translate replaces them
    // first, position by position: "MÜLLER" becomes "MüLLER", then "müller".
    if (m_postgres)
        return QStringLiteral("lower(translate(%1, 'ÄÖÜ', 'äöü'))").arg(expr);
    // qfold is not built into SQLite; it has to be registered on the connection before a statement
    // uses it.
    return QStringLiteral("qfold(%1)").arg(expr);
}

QString Dialect::likeCI(const QString &expr) const
{
    // PostgreSQL takes a backslash as LIKE's escape character unless told otherwise; SQLite has none. Only "%"
    // and "_" are wildcards on both.
    return fold(expr) + QStringLiteral(" LIKE ") + fold(QStringLiteral("?")) +
           (m_postgres ? QStringLiteral(" ESCAPE ''") : QString());
}

QString Dialect::withoutControlCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Removes the characters without putting a space in their place: "ab", tab, "c" becomes "abc".
    // Surrogate halves have a category of their own, so characters stored as pairs stay whole.
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control)
            out += c;
    return out;
}

// Appends exactly one value for the one "?" in the returned text. With several conditions, call in
// the order in which the fragments stand in the statement, or the values reach the wrong
// placeholders.
QString Dialect::likeCI(const QString &expr, const QString &pattern, QVariantList &values) const
{
    // A NUL would end the pattern early on SQLite (the rest of the term is lost) and is refused by PostgreSQL.
    values << withoutControlCharacters(pattern);
    if (m_postgres)
        return likeCI(expr);
    return QStringLiteral("qlike(%1, ?)").arg(expr);
}

QString Dialect::equalsCI(const QString &expr) const
{
    return fold(expr) + QStringLiteral(" = ") + fold(QStringLiteral("?"));
}

QString Dialect::dateTimeText(const QString &expr) const
{
    // Both formats give the same text, with leading zeros and a 24-hour clock. It begins with the
    // day, so it suits matching but does not sort by time.
    if (m_postgres)
        return QStringLiteral("to_char(%1, 'DD.MM.YYYY HH24:MI:SS')").arg(expr);
    // arg replaces only "%" followed by a digit, so the format's %d, %m and the rest survive.
    return QStringLiteral("strftime('%d.%m.%Y %H:%M:%S', %1)").arg(expr);
}

QString Dialect::dateTimeAsWritten(const QString &expr) const
{
    if (m_postgres)
        return QStringLiteral("to_char(%1, 'YYYY-MM-DD HH24:MI:SS.MS')").arg(expr);
    return expr;
}

QString Dialect::limit(int n) const
{
    // The leading space lets the caller append this directly. Keep n at zero or above: SQLite
    // reads a negative limit as no limit, PostgreSQL refuses it.
    return QStringLiteral(" LIMIT %1").arg(n);
}

QString Dialect::byteOrder() const
{
    // By bytes "Z" comes before "a", and umlauts come after "z". The text belongs directly after
    // the expression, before any DESC.
    return m_postgres ? QStringLiteral(" COLLATE \"C\"") : QString();
}

QString Dialect::storedOrder() const
{
    // The name is unqualified, so in a join the caller has to put the table in front.
    return m_postgres ? QStringLiteral("ctid") : QStringLiteral("rowid");
}

QString Dialect::concat(const QStringList &exprs) const
{
    // On both engines one NULL operand makes the whole result NULL; columns that may be NULL need
    // a COALESCE from the caller.
    return exprs.join(QStringLiteral(" || "));
}

QStringList Dialect::tables() const
{
    if (!m_postgres) {
        // The driver's own list comes back empty when the catalogue cannot be read (a lock held by another
        // program): taken for the truth, every table would count as missing.
        QSqlQuery q(database());
        // Temporary tables have a catalogue of their own, hence the union. SQLite's internal
        // sqlite_sequence is listed too once an AUTOINCREMENT column exists.
        db::run(q,
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' UNION ALL "
                               "SELECT name FROM sqlite_temp_master WHERE type = 'table'"),
                {});
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        // next() returns false at the end of the rows and also on an error, so the query is handed
        // over for checking before the list is returned.
        db::rowsEnded(q, q.lastQuery());
        return out;
    }
    return database().tables(QSql::Tables);
}

bool Dialect::tableExists(const QString &table) const
{
    // DDL here writes names unquoted, which PostgreSQL stores in lower case: "Kunden" is listed as
    // "kunden", so an exact comparison would miss it.
    const QStringList all = tables();
    for (const QString &t : all)
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList Dialect::columns(const QString &table) const
{
    // The driver is asked with the catalogue's spelling. A name that matches no table is passed on
    // as given.
    QString actual = table;
    for (const QString &t : tables())
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            actual = t;
    const QSqlRecord rec = database().record(actual);
    QStringList out;
    for (int i = 0; i < rec.count(); ++i)
        out << rec.fieldName(i);
    return out;
}

bool Dialect::columnExists(const QString &table, const QString &column) const
{
    // Reads the catalogue on each call; to test many columns, fetch columns() once.
    for (const QString &c : columns(table))
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString Dialect::sqlType(const ColumnSpec &column) const
{
    const QString t = column.type.trimmed().toLower();
    if (!tabledef::isKnownType(t))
        throw DbError(QStringLiteral("Unbekannter Spaltentyp: „%1“").arg(column.type));
    // The type text already carries PRIMARY KEY, so a table can have only one such column.
    if (tabledef::isAutoNumber(t))
        return m_postgres ? QStringLiteral("SERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    // Codes such as "03" must keep their leading zero: every text type stays TEXT.
    static const QStringList textTypes = {QStringLiteral("varchar"), QStringLiteral("char"), QStringLiteral("text"),
                                          QStringLiteral("memo"), QStringLiteral("longtext")};
    if (textTypes.contains(t))
        return QStringLiteral("TEXT");
    // The narrower types are widened, so the database does not enforce the range of a "byte".
    static const QStringList intTypes = {QStringLiteral("integer"), QStringLiteral("int"), QStringLiteral("long"),
                                         QStringLiteral("smallint"), QStringLiteral("byte")};
    if (intTypes.contains(t))
        return QStringLiteral("INTEGER");
    if (t == QLatin1String("datetime") || t == QLatin1String("date"))
        return m_postgres ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME");
    // SQLite holds 0 or 1 here, PostgreSQL a true boolean that cannot be compared with the number
    // 1.
    if (t == QLatin1String("bit") || t == QLatin1String("yesno"))
        return m_postgres ? QStringLiteral("BOOLEAN") : QStringLiteral("INTEGER");
    // Takes every known type not handled above, so a type newly added to tabledef needs its own
    // branch unless it is a floating-point number.
    return m_postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
}

// Only builds the text: table kunde with nr integer and name varchar gives "CREATE TABLE kunde (nr
// INTEGER, name TEXT)". A bad name or type throws before createTable has sent anything.
QString Dialect::createTableSql(const TableSpec &table) const
{
    requireSafe(table.name);
    if (table.columns.isEmpty())
        throw DbError(QStringLiteral("Tabelle „%1“ ohne Spalten").arg(table.name));
    QStringList cols;
    for (const ColumnSpec &c : table.columns) {
        requireSafe(c.name);
        cols << c.name + QLatin1Char(' ') + sqlType(c);
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, cols.join(QStringLiteral(", ")));
}

void Dialect::createTable(const TableSpec &table) const
{
    db::exec(m_connection, createTableSql(table));
}

void Dialect::dropTable(const QString &table) const
{
    requireSafe(table);
    db::exec(m_connection, QStringLiteral("DROP TABLE %1").arg(table));
}

void Dialect::addColumn(const QString &table, const ColumnSpec &column) const
{
    requireSafe(table);
    requireSafe(column.name);
    db::exec(m_connection, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column.name, sqlType(column)));
}

void Dialect::dropColumn(const QString &table, const QString &column) const
{
    requireSafe(table);
    requireSafe(column);
    // SQLite refuses to drop a column that an index uses; PostgreSQL drops the index with it.
    db::exec(m_connection, QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, column));
}

void Dialect::createIndex(const QString &table, const QString &indexName, const QStringList &columns) const
{
    // Index "name" of table "kunde" becomes "kunde_name", and indexes() lists it under that full
    // name.
    requireSafe(table);
    requireSafe(indexName);
    // Index names are scoped to the whole database on both engines: prefix the table's name.
    createNamedIndex(table + QLatin1Char('_') + indexName, table, columns);
}

void Dialect::createNamedIndex(const QString &indexName, const QString &table, const QStringList &columns) const
{
    requireSafe(table);
    requireSafe(indexName);
    for (const QString &c : columns)
        requireSafe(c);
    db::exec(m_connection,
             QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(indexName, table, columns.join(QStringLiteral(", "))));
}

QStringList Dialect::indexes() const
{
    Query q(m_connection);
    // PostgreSQL is limited to the current schema. SQLite's list also holds the indexes it creates
    // itself for UNIQUE constraints.
    q.open(m_postgres ? QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()")
                      : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out << q.field(0);
    return out;
}

int Dialect::countRows(const QString &selectSql, const QVariantList &values) const
{
    Query q(m_connection);
    // selectSql is a complete SELECT without a closing semicolon; a LIMIT inside it caps the
    // count. PostgreSQL traditionally demands the alias for a subquery in FROM.
    q.open(QStringLiteral("SELECT COUNT(*) FROM (%1) AS counted").arg(selectSql), values);
    return q.value(0).toInt();
}

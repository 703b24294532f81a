#include "platform/suchindex.h"

#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/tabledef.h"

#include <QHash>
#include <QMutex>
#include <QSqlDatabase>

#include <sqlite3.h>

namespace suchindex {
namespace {

const QHash<QString, QStringList> &registry()
{
    static const QHash<QString, QStringList> r = {
        {QStringLiteral("v5_institutionen"), {QStringLiteral("ik"), QStringLiteral("kurzname")}},
        {QStringLiteral("v5_institutionsanschrift"), {QStringLiteral("plz"), QStringLiteral("ort")}},
        {QStringLiteral("v5_institutionsansprechpartner"),
         {QStringLiteral("name"), QStringLiteral("telefon"), QStringLiteral("telefax"),
          QStringLiteral("arbeitsgebiet")}},
        {QStringLiteral("v5_institutionsname"),
         {QStringLiteral("name1"), QStringLiteral("name2"), QStringLiteral("name3"), QStringLiteral("name4")}},
        {QStringLiteral("v5_institutionsgeschaeftsstellen"),
         {QStringLiteral("hauptik"), QStringLiteral("geschaeftsik"), QStringLiteral("plz"), QStringLiteral("ort"),
          QStringLiteral("telefon"), QStringLiteral("fax"), QStringLiteral("email"), QStringLiteral("name1"),
          QStringLiteral("name2"), QStringLiteral("name3"), QStringLiteral("name4")}},
        {QStringLiteral("v5_krankenhaus"), {QStringLiteral("ik"), QStringLiteral("kurzname")}},
        {QStringLiteral("v5_krankenhausanschrift"), {QStringLiteral("plz"), QStringLiteral("ort")}},
        {QStringLiteral("v5_krankenhausname"),
         {QStringLiteral("name1"), QStringLiteral("name2"), QStringLiteral("name3"), QStringLiteral("name4")}},
        {QStringLiteral("v5_kbvstamm"),
         {QStringLiteral("vknr"), QStringLiteral("kassenname"), QStringLiteral("plz"), QStringLiteral("ort")}},
        {QStringLiteral("v5_arzt"),
         {QStringLiteral("enr"), QStringLiteral("fachbereich"), QStringLiteral("landkreis"), QStringLiteral("nachname"),
          QStringLiteral("vorname"), QStringLiteral("plz"), QStringLiteral("anr"), QStringLiteral("ort"),
          QStringLiteral("teilnahmeform")}},
    };
    return r;
}

// The index of a column on PostgreSQL.
QString pgIndex(const QString &table, const QString &column)
{
    return table + QStringLiteral("_sx_") + column;
}

QStringList triggers(const QString &table)
{
    const QString n = name(table);
    return {n + QStringLiteral("_ai"), n + QStringLiteral("_ad"), n + QStringLiteral("_au")};
}

// The wanted columns when the table has all of them, else none.
QStringList present(const Dialect &d, const QString &table, const QStringList &wanted)
{
    if (wanted.isEmpty() || !d.tableExists(table))
        return {};
    const QStringList have = d.columns(table);
    for (const QString &c : wanted) {
        bool found = false;
        for (const QString &h : have)
            found = found || h.compare(c, Qt::CaseInsensitive) == 0;
        if (!found)
            return {};
    }
    return wanted;
}

QString joined(const QStringList &columns, const QString &prefix, bool folded)
{
    QStringList out;
    for (const QString &c : columns)
        out << (folded ? QStringLiteral("qfold(%1%2)").arg(prefix, c) : prefix + c);
    return out.join(QStringLiteral(", "));
}

// The triggers that keep the FTS5 table of `table` in step with it.
void createTriggers(const QString &connection, const QString &table, const QStringList &columns)
{
    const QString n = name(table);
    // A contentless table forgets a row only when told the values it was given.
    const QString remove =
        QStringLiteral("INSERT INTO %1 (%1, rowid, %2) VALUES ('delete', old.rowid, %3);")
            .arg(n, columns.join(QStringLiteral(", ")), joined(columns, QStringLiteral("old."), true));
    const QString add = QStringLiteral("INSERT INTO %1 (rowid, %2) VALUES (new.rowid, %3);")
                            .arg(n, columns.join(QStringLiteral(", ")), joined(columns, QStringLiteral("new."), true));
    const QStringList t = triggers(table);
    db::exec(connection, QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END").arg(t[0], table, add));
    db::exec(connection, QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END").arg(t[1], table, remove));
    // Any update: one that sets the rowid (an INTEGER PRIMARY KEY) moves the row as well.
    db::exec(connection, QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE ON %2 WHEN %3 BEGIN %4 %5 END")
                             .arg(
                                 t[2], table,
                                 [&columns] {
                                     QStringList changed{QStringLiteral("old.rowid IS NOT new.rowid")};
                                     for (const QString &c : columns)
                                         changed << QStringLiteral("old.%1 IS NOT new.%1").arg(c);
                                     return changed.join(QStringLiteral(" OR "));
                                 }(),
                                 remove, add));
}

void dropTriggers(const QString &connection, const QString &table)
{
    for (const QString &t : triggers(table))
        db::exec(connection, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t));
}

void buildSqlite(const QString &connection, const QString &table, const QStringList &columns)
{
    const QString n = name(table);
    dropTriggers(connection, table);
    db::exec(connection, QStringLiteral("DROP TABLE IF EXISTS %1").arg(n));
    // Contentless: the search reads only rowids from it and tests the table's own values; the folded text is
    // already lower case, so the tokenizer need not fold again. Without the positions of the trigrams (only the
    // column that holds them) the index is a fraction of the size and is built in a fraction of the time; the
    // rows it names hold every trigram of the term, and the search's own test sorts out those that do not hold
    // them in a row.
    db::exec(connection, QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, content='', detail='column', "
                                        "tokenize='trigram case_sensitive 1')")
                             .arg(n, columns.join(QStringLiteral(", "))));
    db::exec(connection, QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT rowid, %3 FROM %4")
                             .arg(n, columns.join(QStringLiteral(", ")), joined(columns, QString(), true), table));
    createTriggers(connection, table, columns);
}

void buildPostgres(const QString &connection, const QString &table, const QStringList &columns)
{
    const Dialect d(connection);
    // The Debian server ships pg_trgm; a trusted extension, created by the owner of the database when missing.
    Query q(connection);
    q.open(QStringLiteral("SELECT COUNT(*) FROM pg_extension WHERE extname = 'pg_trgm'"));
    if (q.value(0).toInt() == 0)
        db::exec(connection, QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"));
    for (const QString &c : columns)
        db::exec(connection, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 USING gin (%3 gin_trgm_ops)")
                                 .arg(pgIndex(table, c), table, d.fold(c)));
}

QString folded(const QString &text)
{
    // The same folding as qfold() and the PostgreSQL expression for the letters of German text.
    return text.toLower();
}

} // namespace

const QStringList &tabellen()
{
    static const QStringList t = [] {
        QStringList k = registry().keys();
        k.sort();
        return k;
    }();
    return t;
}

QStringList spalten(const QString &table)
{
    return registry().value(table.toLower());
}

QString name(const QString &table)
{
    return table.toLower() + QStringLiteral("_suchindex");
}

bool aktualisieren(const QString &connection, const QString &table, const QString &on)
{
    const Dialect d(connection);
    const QString t = table.toLower();
    const QString target = on.isEmpty() ? t : on.toLower();
    const QStringList columns = spalten(t);
    // The columns must be there (a table of another program may lack them).
    if (columns.isEmpty() || present(d, target, columns) != columns)
        return false;
    if (d.isPostgres())
        buildPostgres(connection, target, columns);
    else
        buildSqlite(connection, target, columns);
    return true;
}

void umbenennen(const QString &connection, const QString &from, const QString &to)
{
    const Dialect d(connection);
    const QString f = from.toLower();
    const QString t = to.toLower();
    const QStringList columns = spalten(t);
    if (d.isPostgres()) {
        for (const QString &c : columns) {
            db::exec(connection, QStringLiteral("DROP INDEX IF EXISTS %1").arg(pgIndex(t, c)));
            db::exec(connection, QStringLiteral("ALTER INDEX %1 RENAME TO %2").arg(pgIndex(f, c), pgIndex(t, c)));
        }
        return;
    }
    dropTriggers(connection, f);
    db::exec(connection, QStringLiteral("DROP TABLE IF EXISTS %1").arg(name(t)));
    db::exec(connection, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(name(f), name(t)));
    createTriggers(connection, t, columns);
}

void entfernen(const QString &connection, const QString &table)
{
    if (Dialect(connection).isPostgres())
        return;
    dropTriggers(connection, table.toLower());
    db::exec(connection, QStringLiteral("DROP TABLE IF EXISTS %1").arg(name(table)));
}

namespace {

// The index and its triggers as SQLite's schema lists them. The triggers must be those of this table: a table
// renamed takes its triggers along.
bool sqliteVorhanden(const QString &connection, const QString &t)
{
    QVariantList values;
    QStringList marks;
    for (const QString &n : triggers(t)) {
        values << n;
        marks << QStringLiteral("?");
    }
    values << t << name(t);
    Query q(connection);
    q.open(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE (type = 'trigger' AND name IN (%1) AND "
                          "lower(tbl_name) = ?) OR (type = 'table' AND name = ?)")
               .arg(marks.join(QStringLiteral(", "))),
           values);
    return q.value(0).toInt() == int(marks.size()) + 1;
}

// What sqliteVorhanden found per connection, valid while the connection is the one opened then and the schema
// version is the same: SQLite counts it up whenever any program creates or drops a table or trigger.
struct Gemerkt {
    quint64 openSerial = 0;
    qint64 schemaVersion = -1;
    QHash<QString, bool> tabellen;
};
QMutex g_gemerktMutex;
QHash<QString, Gemerkt> g_gemerkt;

} // namespace

bool vorhanden(const QString &connection, const QString &table)
{
    const QString t = table.toLower();
    const QStringList columns = spalten(t);
    if (columns.isEmpty())
        return false;
    if (!Dialect(connection).isPostgres()) {
        // Inside a transaction the version may still be rolled back to one another program then takes for a
        // schema of its own: only what was seen outside one is remembered.
        sqlite3 *handle = db::sqliteHandle(QSqlDatabase::database(connection, false));
        if (!handle || !sqlite3_get_autocommit(handle))
            return sqliteVorhanden(connection, t);
        // Every search asks, and the schema changes seldom: the version is read, the schema only when it moved.
        Query v(connection);
        v.open(QStringLiteral("PRAGMA schema_version"));
        const quint64 serial = db::openSerial(connection);
        const qint64 version = v.value(0).toLongLong();
        {
            QMutexLocker lock(&g_gemerktMutex);
            const auto it = g_gemerkt.constFind(connection);
            if (it != g_gemerkt.constEnd() && it->openSerial == serial && it->schemaVersion == version &&
                it->tabellen.contains(t))
                return it->tabellen.value(t);
        }
        const bool da = sqliteVorhanden(connection, t);
        QMutexLocker lock(&g_gemerktMutex);
        Gemerkt &g = g_gemerkt[connection];
        if (g.openSerial != serial || g.schemaVersion != version)
            g = {serial, version, {}};
        g.tabellen.insert(t, da);
        return da;
    }
    QVariantList values;
    QStringList marks;
    for (const QString &c : columns) {
        values << pgIndex(t, c);
        marks << QStringLiteral("?");
    }
    values << t;
    Query q(connection);
    q.open(QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND indexname IN (%1) "
                          "AND tablename = ?")
               .arg(marks.join(QStringLiteral(", "))),
           values);
    return q.value(0).toInt() == int(marks.size());
}

bool stimmig(const QString &connection, const QString &table)
{
    const Dialect d(connection);
    if (d.isPostgres())
        return true;
    const QString t = table.toLower();
    Query q(connection);
    // The FTS5 table keeps a row of sizes per indexed row under its rowid: counted faster than the index itself.
    q.open(QStringLiteral("SELECT (SELECT COUNT(*) FROM %1) = (SELECT COUNT(*) FROM %2_docsize) AND "
                          "coalesce((SELECT MAX(rowid) FROM %1), 0) = coalesce((SELECT MAX(id) FROM %2_docsize), 0)")
               .arg(t, name(t)));
    return q.value(0).toInt() == 1;
}

QStringList ergaenzen(const QString &connection)
{
    QStringList built;
    for (const QString &t : tabellen())
        if ((!vorhanden(connection, t) || !stimmig(connection, t)) && aktualisieren(connection, t))
            built << t;
    return built;
}

Stapel::Stapel(const QString &connection, const QString &table) : m_connection(connection), m_table(table.toLower())
{
    if (Dialect(connection).isPostgres() || !vorhanden(connection, m_table))
        return;
    m_columns = spalten(m_table);
    // An index whose rows are no longer the table's cannot be kept by rowid: it is built anew at the end.
    m_neuBauen = !stimmig(connection, m_table);
    dropTriggers(connection, m_table);
}

void Stapel::herausnehmen(const QString &condition, const QVariantList &values)
{
    if (m_columns.isEmpty() || m_neuBauen)
        return;
    // A contentless table forgets a row only when told the values it was given.
    db::exec(m_connection,
             QStringLiteral("INSERT INTO %1 (%1, rowid, %2) SELECT 'delete', rowid, %3 FROM %4 WHERE %5")
                 .arg(name(m_table), m_columns.join(QStringLiteral(", ")), joined(m_columns, QString(), true), m_table,
                      condition),
             values);
}

void Stapel::aufnehmen(const QString &condition, const QVariantList &values)
{
    if (m_columns.isEmpty() || m_neuBauen)
        return;
    db::exec(m_connection,
             QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT rowid, %3 FROM %4 WHERE %5")
                 .arg(name(m_table), m_columns.join(QStringLiteral(", ")), joined(m_columns, QString(), true), m_table,
                      condition),
             values);
}

void Stapel::fertig()
{
    if (m_columns.isEmpty())
        return;
    if (m_neuBauen)
        aktualisieren(m_connection, m_table);
    else
        createTriggers(m_connection, m_table, m_columns);
    m_columns.clear();
}

QStringList fragmente(const QString &pattern)
{
    QStringList out;
    const QString f = folded(pattern);
    QString part;
    const auto flush = [&] {
        if (part.toUcs4().size() >= 3)
            out << part;
        part.clear();
    };
    for (const QChar c : f) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_'))
            flush();
        else
            part += c;
    }
    flush();
    return out;
}

QString abfrage(const QStringList &columns, const QStringList &patterns)
{
    if (columns.isEmpty() || patterns.isEmpty())
        return {};
    QStringList perPattern;
    for (const QString &p : patterns) {
        const QStringList parts = fragmente(p);
        if (parts.isEmpty())
            return {};
        // Each trigram of each fragment on its own: the index knows no positions.
        QStringList tokens;
        for (const QString &part : parts) {
            const QList<uint> points = part.toUcs4();
            for (qsizetype i = 0; i + 3 <= points.size(); ++i) {
                QString token = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i), 3);
                token = QLatin1Char('"') + token.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
                if (!tokens.contains(token))
                    tokens << token;
            }
        }
        perPattern
            << QStringLiteral("{%1} : (%2)").arg(columns.join(QLatin1Char(' ')), tokens.join(QStringLiteral(" AND ")));
    }
    return perPattern.join(QStringLiteral(" OR "));
}

} // namespace suchindex

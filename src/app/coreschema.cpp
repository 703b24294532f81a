#include "app/coreschema.h"

#include "app/identifikationdaten.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/statementstore.h"

#include <QFile>
#include <QSet>

// The statement file lives in a static library: register its resource explicitly.
static void initDataResource()
{
    Q_INIT_RESOURCE(data);
}

namespace coreschema {
namespace {

ColumnSpec text(const QString &name)
{
    return {name, QStringLiteral("varchar"), QStringLiteral("255")};
}
ColumnSpec counter()
{
    return {QStringLiteral("id"), QStringLiteral("identity"), QString()};
}

TableSpec make(const QString &name, const QStringList &textColumns, bool withId)
{
    TableSpec t{name, {}};
    if (withId)
        t.columns << counter();
    for (const QString &c : textColumns)
        t.columns << text(c);
    return t;
}

} // namespace

QList<TableSpec> tables()
{
    QList<TableSpec> out;
    out << make(QStringLiteral("v5_einstellungen"), {QStringLiteral("schluessel"), QStringLiteral("wert")}, false);
    out << make(QStringLiteral("v5_version"), {QStringLiteral("tbversion"), QStringLiteral("dbversion")}, false);
    out << TableSpec{QStringLiteral("v5_sqlstatements"),
                     {{QStringLiteral("nummer"), QStringLiteral("integer"), QString()},
                      {QStringLiteral("befehl"), QStringLiteral("memo"), QString()}}};
    out << make(QStringLiteral("v5_aktuellebenutzer"),
                {QStringLiteral("rechnerguid"), QStringLiteral("benutzername"), QStringLiteral("rechnername"),
                 QStringLiteral("startdatum"), QStringLiteral("startzeit"), QStringLiteral("sitzung"),
                 QStringLiteral("lebenszeichen")},
                true);
    out << make(QStringLiteral("v5_benutzerhistory"),
                {QStringLiteral("rechnerguid"), QStringLiteral("rechnername"), QStringLiteral("authentifikation"),
                 QStringLiteral("startdatum"), QStringLiteral("startzeit"), QStringLiteral("endedatum"),
                 QStringLiteral("endezeit")},
                true);
    out << make(QStringLiteral("v5_gruppenverwaltung"),
                {QStringLiteral("gruppenname"), QStringLiteral("adressen"), QStringLiteral("icdops"),
                 QStringLiteral("service"), QStringLiteral("ktr"), QStringLiteral("ecat")},
                true);
    out << make(QStringLiteral("v5_benutzerverwaltung"),
                {QStringLiteral("benutzername"), QStringLiteral("passwort"), QStringLiteral("gruppe"),
                 QStringLiteral("aktiviert"), QStringLiteral("letzterlogin")},
                true);
    out << make(QStringLiteral("v5_benutzerik"),
                {QStringLiteral("ik"), QStringLiteral("bundesland"), QStringLiteral("kvnummer"),
                 QStringLiteral("kvldst"), QStringLiteral("neustrukturierung")},
                false);
    out << make(QStringLiteral("v5_informationen"),
                {QStringLiteral("ik"), QStringLiteral("bezeichnung"), QStringLiteral("strasse"), QStringLiteral("plz"),
                 QStringLiteral("ort"), QStringLiteral("telefon"), QStringLiteral("email"), QStringLiteral("homepage"),
                 QStringLiteral("bundesland"), QStringLiteral("kv"), QStringLiteral("abr"), QStringLiteral("art")},
                false);
    out << make(QStringLiteral("v5_fehlerberichte"),
                {QStringLiteral("rechnerguid"), QStringLiteral("rechnername"), QStringLiteral("datum"),
                 QStringLiteral("zeit"), QStringLiteral("fehlernummer"), QStringLiteral("relevantedaten")},
                false);
    out << make(QStringLiteral("v5_suchhistory"),
                {QStringLiteral("bereich"), QStringLiteral("begriff"), QStringLiteral("vkg"), QStringLiteral("vik"),
                 QStringLiteral("hkt"), QStringLiteral("log"), QStringLiteral("phy"), QStringLiteral("ges"),
                 QStringLiteral("nv"), QStringLiteral("verband"), QStringLiteral("v2011"), QStringLiteral("v2012")},
                true);
    // Site identification: the KVs with their billing offices, and the KV district of each postcode.
    out << make(QStringLiteral("v5_kv"),
                {QStringLiteral("kvbezeichnung"), QStringLiteral("kvldst"), QStringLiteral("kvabrst")}, true);
    out << make(QStringLiteral("v5_plzkv"), {QStringLiteral("plz"), QStringLiteral("kvnummer")}, false);
    return out;
}

QMap<int, QString> statementTexts()
{
    initDataResource();
    QFile f(QStringLiteral(":/data/statements.sql"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return statementstore::parse(QString::fromUtf8(f.readAll()));
}

QList<TableSpec> directoryTables()
{
    initDataResource();
    QFile f(QStringLiteral(":/data/schema/directory.v50"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return tabledef::parse(QString::fromLatin1(f.readAll()));
}

QList<TableSpec> catalogueTables(int year)
{
    initDataResource();
    QFile f(QStringLiteral(":/data/schema/catalogue.v50"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromLatin1(f.readAll());
    text.replace(QLatin1String("{YEAR}"), QString::number(year).rightJustified(4, QLatin1Char('0')));
    text.replace(QLatin1String("{PREV}"), QString::number(year - 1).rightJustified(4, QLatin1Char('0')));
    QList<TableSpec> out = tabledef::parse(text);
    // Up to 2011 the OPS classification columns carried the suffix of the official edition.
    if (year <= 2011) {
        for (TableSpec &t : out) {
            if (!t.name.startsWith(QLatin1String("v5_OpsCodes")))
                continue;
            for (ColumnSpec &c : t.columns)
                if (c.name == QLatin1String("Ort") || c.name == QLatin1String("Art"))
                    c.name += QLatin1String("Amtl");
        }
    }
    return out;
}

void createDirectoryIndexes(const QString &connectionName, const QString &table)
{
    struct Index {
        const char *table;
        QStringList columns;
    };
    const QStringList itv = {QStringLiteral("ik"), QStringLiteral("teilprojekt"), QStringLiteral("verband")};
    static const QList<Index> indexes = {
        {"v5_institutionen", itv},
        {"v5_institutionsanschrift", itv},
        {"v5_institutionsansprechpartner", itv},
        {"v5_institutionsdfue", itv},
        {"v5_institutionsname", itv},
        {"v5_institutionstelefon", itv},
        {"v5_institutionsuebermittlungsmedium", itv},
        {"v5_institutionsverknuepfungen", itv + QStringList{QStringLiteral("vkgpartnerik")}},
        {"v5_krankenhaus", {QStringLiteral("ik")}},
        {"v5_krankenhausanschrift", {QStringLiteral("ik")}},
        {"v5_krankenhausname", {QStringLiteral("ik")}},
        {"v5_arzt", {QStringLiteral("enr"), QStringLiteral("anr"), QStringLiteral("bundesland")}},
        {"v5_arztfachgebiete", {QStringLiteral("anr"), QStringLiteral("bundesland")}},
        {"v5_arztleistungen", {QStringLiteral("anr"), QStringLiteral("bundesland")}},
        {"v5_arztoeffnungszeiten", {QStringLiteral("anr"), QStringLiteral("bundesland")}},
        {"v5_arztfachgebietestamm", {QStringLiteral("abkuerzung"), QStringLiteral("bundesland")}},
        {"v5_arzttexte", {QStringLiteral("enr"), QStringLiteral("bundesland")}},
    };
    const Dialect dialect(connectionName);
    for (const Index &ix : indexes) {
        if (table != QLatin1String(ix.table))
            continue;
        for (int i = 0; i < ix.columns.size(); ++i)
            dialect.createIndex(table, i == 0 ? QStringLiteral("NewIndex") : QStringLiteral("NewIndex%1").arg(i),
                                {ix.columns[i]});
    }
}

void ensureDirectoryTables(const QString &connectionName)
{
    const Dialect dialect(connectionName);
    db::Transaction tx(connectionName);
    for (const TableSpec &t : directoryTables()) {
        if (dialect.tableExists(t.name))
            continue;
        dialect.createTable(t);
        createDirectoryIndexes(connectionName, t.name);
    }
    tx.commit();
}

namespace {

// The table as earlier versions built it in: the built-in one without KV Nordbaden's billing office 56. Its order
// carries the grouping of the offices, so the row cannot be appended: such a table is written anew. A table that
// differs in any other way was changed on purpose and stays.
bool kvTableLacksOffice56(const QString &connectionName)
{
    QList<identifikationdaten::KvRow> old = identifikationdaten::kvTableContent();
    old.removeIf([](const identifikationdaten::KvRow &r) { return r.kvabrst == QLatin1String("56"); });
    Query q(connectionName);
    q.open(QStringLiteral("SELECT kvbezeichnung, kvldst, kvabrst FROM v5_kv ORDER BY id"));
    qsizetype i = 0;
    for (q.first(); !q.eof(); q.next(), ++i) {
        if (i >= old.size() || q.field(QStringLiteral("kvbezeichnung")) != old[i].kvbezeichnung ||
            q.field(QStringLiteral("kvldst")) != old[i].kvldst || q.field(QStringLiteral("kvabrst")) != old[i].kvabrst)
            return false;
    }
    return i == old.size();
}

// Whether the check has anything to write: a table or a stored statement missing, the KV table to be written
// anew. Asked without a transaction, so that a database that has everything is not locked at every start: a
// write transaction would wait for the readers of other workstations to commit.
bool etwasFehlt(const QString &connectionName)
{
    const Dialect dialect(connectionName);
    for (const TableSpec &t : tables())
        if (!dialect.tableExists(t.name))
            return true;
    Query q(connectionName);
    q.open(QStringLiteral("SELECT nummer FROM v5_sqlstatements"));
    QSet<int> da;
    for (q.first(); !q.eof(); q.next())
        da.insert(q.value(0).toInt());
    const QMap<int, QString> texte = statementTexts();
    for (auto it = texte.cbegin(); it != texte.cend(); ++it)
        if (!da.contains(it.key()))
            return true;
    return dialect.countRows(QStringLiteral("SELECT * FROM v5_kv")) == 0 || kvTableLacksOffice56(connectionName);
}

} // namespace

// The key of the server's lock that orders the schema checks of programs starting at once.
constexpr qint64 SchemaLock = 0x5155454E44414C; // "QUENDAL"

bool ensure(const QString &connectionName, const QString &programVersion)
{
    const Dialect dialect(connectionName);
    if (!etwasFehlt(connectionName))
        return false;
    // What it writes, the check writes in a transaction that takes the write lock before it reads: while another
    // program writes, it waits like every other writer, where a transaction that has read is refused at once when
    // it comes to write. Two first starts at once queue up the same way, and the second finds what the first made.
    db::Transaction tx(connectionName, db::Transaction::Lock::Write);
    if (dialect.isPostgres())
        db::exec(connectionName, QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {SchemaLock});
    const bool empty = dialect.tables().isEmpty();
    for (const TableSpec &t : tables())
        if (!dialect.tableExists(t.name))
            dialect.createTable(t);
    // The version row belongs to a database created now; an existing database whose version table is empty keeps
    // it so (the version labels keep their captions).
    if (empty)
        db::exec(connectionName, QStringLiteral("INSERT INTO v5_version (tbversion, dbversion) VALUES (?, ?)"),
                 {programVersion, QStringLiteral("6.00.00")});
    statementstore::installMissing(connectionName, statementTexts());
    const bool noKvs = dialect.countRows(QStringLiteral("SELECT * FROM v5_kv")) == 0;
    if (noKvs || kvTableLacksOffice56(connectionName)) {
        db::exec(connectionName, QStringLiteral("DELETE FROM v5_kv"));
        for (const identifikationdaten::KvRow &r : identifikationdaten::kvTableContent())
            db::exec(connectionName,
                     QStringLiteral("INSERT INTO v5_kv (kvbezeichnung, kvldst, kvabrst) VALUES (?, ?, ?)"),
                     {r.kvbezeichnung, r.kvldst, r.kvabrst});
    }
    tx.commit();
    return empty;
}

} // namespace coreschema

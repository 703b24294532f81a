/*
 * Brings an existing database up to the structure the program expects: adds missing columns, drops
 * outdated columns and catalogue tables, completes the search indexes and aligns one code column.
 * Every step first looks at what is there, so a repeated start finds nothing left to do and an
 * interrupted one is continued. stufeNachVerbindung runs the steps in order and merges their
 * results; legruppenSetzen is not among them and needs its own call. Failures come in two kinds: a
 * column that cannot be added sets ok to false with a message for the user, while other database
 * errors caught here are only noted in skipped.
 */
#include "app/schemaupkeep.h"

#include "platform/database.h"
#include "platform/dbtext.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/suchindex.h"

#include <QSqlDatabase>

namespace {

// Splits at commas without trimming, so a blank inside a list would become part of a table name
// and that table would not be found.
QStringList g(const char *list)
{
    return QString::fromLatin1(list).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool containsCI(const QStringList &names, const QString &name)
{
    for (const QString &n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Gives the spelling the database itself uses, so that the SQL also fits where names are
// case-sensitive. A name that is not in the list comes back as it was passed.
QString actualName(const QStringList &names, const QString &name)
{
    for (const QString &n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return name;
}

} // namespace

const QStringList &SchemaUpkeep::obsoleteTables()
{
    static const QStringList list =
        g("v5_icdgruppen2007,v5_icdinfotexte2007,v5_icdkapitel2007,v5_icdmorbiditaet2007,v5_icdmortalitaet2007,"
          "v5_icdstamm,v5_icdthesaurus2007,v5_icdumsteiger2007,v5_opsinfotexte2006,"
          "v5_opsinfotexte2007,v5_opsthesaurus2007,v5_opsumsteiger2007,v5_IcdAlphabetisch2009,"
          "v5_icdGruppen2009,v5_icdICD10V20082009,v5_icdICD10V20092009,v5_Icdinfotexte2009,v5_icdKapitel2009,"
          "v5_icdKodes2009,v5_icdMorbL2009,v5_icdMortL12009,v5_icdMortL1Grp2009,v5_icdMortL22009,v5_icdMortL32009,"
          "v5_icdMortL3Grp2009,v5_icdMortL42009,v5_icdUMSTEIGER2009,v5_OpsAlphabetisch2009,v5_OPSALT2009,"
          "v5_OpsCodes2009,v5_OpsDreisteller2009,v5_OpsGruppen2009,v5_OpsInfotexte2009,v5_OpsKapitel2009,"
          "v5_OPSNEU2009,v5_OpsUmsteigerAmtlich2009");
    return list;
}

// None of these names is in the two drop lists. Names are compared whole, so the obsolete
// v5_icdstamm does not take v5_icdstamm2006 with it.
const QStringList &SchemaUpkeep::auditCatalogueTables()
{
    static const QStringList list = g("v5_icdstamm2006,v5_icdstamm2007,v5_opsstamm2007");
    return list;
}

const QStringList &SchemaUpkeep::tables2011()
{
    static const QStringList list =
        g("v5_icdKodes2011,v5_icdMortL42011,v5_icdMortL32011,v5_icdMortL3Grp2011,v5_icdMortL22011,v5_icdMortL12011,"
          "v5_icdMortL1Grp2011,v5_icdMorbL2011,v5_icdGruppen2011,v5_icdKapitel2011,v5_IcdAlphabetisch2011,"
          "v5_icdInfotexte2011,v5_icdUMSTEIGER2011,v5_ICD10V20102011,v5_ICD10V20112011,v5_OpsAlphabetisch2011,"
          "v5_OpsCodes2011,v5_OpsDreisteller2011,v5_OpsGruppen2011,v5_OpsKapitel2011,v5_OpsInfotexte2011,"
          "v5_OpsUmsteiger2011,v5_OPSALT2011,v5_OPSNEU2011");
    return list;
}

SchemaUpkeep::SchemaUpkeep(const QString &connectionName) : m_connection(connectionName) {}

QStringList SchemaUpkeep::presentTables() const
{
    // The false keeps Qt from opening the connection during the lookup; a closed one is opened
    // explicitly before the tables are listed.
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (!database.isOpen())
        database.open();
    return Dialect(m_connection).tables();
}

// False means only that adding the column failed, and then r carries the message. True also covers
// the cases with nothing to do: the table is absent or the column exists.
bool SchemaUpkeep::addMissing(Result &r, const QString &table, const QString &column, const QString &type,
                              const QString &length)
{
    const Dialect d(m_connection);
    // A table that is not there yet arrives with an update package; the next start completes it.
    if (!d.tableExists(table) || d.columnExists(table, column))
        return true;
    const QString actual = actualName(d.tables(), table);
    try {
        d.addColumn(actual, {column, type, length});
        r.executed << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(actual, column);
        return true;
    } catch (const DbError &e) {
        r.ok = false;
        r.message = QStringLiteral("Die Spalte „%1“ konnte der Tabelle „%2“ nicht hinzugefügt werden. "
                                   "Möglicherweise wird die Tabelle an einem anderen Arbeitsplatz verwendet. Bitte "
                                   "starten Sie das Programm erneut, wenn die anderen Arbeitsplätze es beendet haben."
                                   "\n\n%3")
                        .arg(column, actual, dbtext::satz(e.text()));
        return false;
    }
}

void SchemaUpkeep::dropColumnIfPresent(Result &r, const QString &table, const QString &column)
{
    const Dialect d(m_connection);
    if (!d.tableExists(table) || !d.columnExists(table, column))
        return;
    const QString actual = actualName(d.tables(), table);
    const QString actualColumn = actualName(d.columns(actual), column);
    const QString sql = QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(actual, actualColumn);
    try {
        d.dropColumn(actual, actualColumn);
        r.executed << sql;
    } catch (const DbError &e) {
        r.skipped << sql + QStringLiteral(": ") + e.text();
    }
}

// Works on the caller's snapshot of table names instead of asking the database for each one. The
// try sits inside the loop, so one table that cannot be dropped does not keep the rest.
void SchemaUpkeep::dropTables(Result &r, const QStringList &tables, const QStringList &present)
{
    const Dialect d(m_connection);
    for (const QString &t : tables) {
        if (!containsCI(present, t))
            continue;
        const QString actual = actualName(present, t);
        const QString sql = QStringLiteral("DROP TABLE %1").arg(actual);
        try {
            d.dropTable(actual);
            r.executed << sql;
        } catch (const DbError &e) {
            r.skipped << sql + QStringLiteral(": ") + e.text();
        }
    }
}

SchemaUpkeep::Result SchemaUpkeep::spaltenErgaenzen()
{
    db::LockTimeout wait(m_connection, m_lockTimeoutMs);
    Result r;
    const QString arzt = QStringLiteral("v5_arzt");
    // The first failure ends the step, but columns already added stay. If nbsnr2 fails, the next
    // start finds lanr, bsnr and nbsnr1 in place and goes on with nbsnr2.
    for (const char *c : {"lanr", "bsnr", "nbsnr1", "nbsnr2", "nbsnr3", "nbsnr4"})
        if (!addMissing(r, arzt, QString::fromLatin1(c), QStringLiteral("varchar"), QStringLiteral("255")))
            return r;
    const QString historie = QStringLiteral("v5_suchhistory");
    for (const char *c : {"v2012", "v2011"})
        if (!addMissing(r, historie, QString::fromLatin1(c), QStringLiteral("text"), QStringLiteral("4")))
            return r;
    for (const char *c : {"v2005", "v2007", "v2009"})
        dropColumnIfPresent(r, historie, QString::fromLatin1(c));
    // The result is not tested here, so the two columns below are still tried after a failure.
    // r.ok stays false all the same, and the caller learns of it.
    addMissing(r, QStringLiteral("v5_amig"), QStringLiteral("physkurzbezeichnung105"), QStringLiteral("text"),
               QStringLiteral("255"));
    // What tells the updater whether a running program's row is still alive.
    for (const char *c : {"sitzung", "lebenszeichen"})
        if (!addMissing(r, QStringLiteral("v5_aktuellebenutzer"), QString::fromLatin1(c), QStringLiteral("varchar"),
                        QStringLiteral("255")))
            return r;
    return r;
}

// The newer year is asked first and wins when both catalogues are present. Only the Kodes table is
// looked at, in any spelling of its case.
SchemaUpkeep::Katalogjahr SchemaUpkeep::katalogjahr() const
{
    const QStringList present = presentTables();
    if (containsCI(present, QStringLiteral("v5_IcdKodes2012")))
        return Katalogjahr::Jahr2012;
    if (containsCI(present, QStringLiteral("v5_IcdKodes2011")))
        return Katalogjahr::Jahr2011;
    return Katalogjahr::Keines;
}

SchemaUpkeep::Result SchemaUpkeep::AlteKatalogtabellenLoeschen()
{
    db::LockTimeout wait(m_connection, m_lockTimeoutMs);
    Result r;
    const QStringList present = presentTables();
    dropTables(r, obsoleteTables(), present);
    // The 2011 catalogue goes only once the 2012 one is there. Without this condition a database
    // still on 2011 would lose the catalogue that katalogjahr reports for it.
    if (containsCI(present, QStringLiteral("v5_icdKodes2012")))
        dropTables(r, tables2011(), present);
    return r;
}

SchemaUpkeep::Result SchemaUpkeep::praxisartErgaenzen()
{
    db::LockTimeout wait(m_connection, m_lockTimeoutMs);
    Result r;
    addMissing(r, QStringLiteral("v5_arzt"), QStringLiteral("praxisart"), QStringLiteral("text"),
               QStringLiteral("255"));
    return r;
}

// Stops at the first step whose result is not ok and returns what was gathered so far. If the
// first step fails, *year is not written, so the caller should give it a value beforehand.
SchemaUpkeep::Result SchemaUpkeep::stufeNachVerbindung(Katalogjahr *year)
{
    Result all;
    // Lists are appended, but ok and message change only on failure, so a later good step cannot
    // cover an earlier error. The return value tells whether to go on.
    const auto merge = [&all](const Result &r) {
        all.executed << r.executed;
        all.skipped << r.skipped;
        if (!r.ok) {
            all.ok = false;
            all.message = r.message;
        }
        return r.ok;
    };
    if (!merge(spaltenErgaenzen()))
        return all;
    if (year)
        *year = katalogjahr();
    if (!merge(AlteKatalogtabellenLoeschen()))
        return all;
    if (!merge(praxisartErgaenzen()))
        return all;
    // Nothing follows that could be held back, and suchindexErgaenzen reports its caught errors
    // through skipped, so the return value is not needed.
    merge(suchindexErgaenzen());
    return all;
}

SchemaUpkeep::Result SchemaUpkeep::suchindexErgaenzen()
{
    db::LockTimeout wait(m_connection, m_lockTimeoutMs);
    Result r;
    for (const QString &table : suchindex::tabellen()) {
        const QString step = QStringLiteral("Suchindex %1").arg(table);
        try {
            // An index that exists but no longer matches its table is brought up to date too.
            // Testing before the transaction spares a write lock when all is in order.
            if (suchindex::vorhanden(m_connection, table) && suchindex::stimmig(m_connection, table))
                continue;
            // The build reads the table's columns before it writes: the write lock first, so that another
            // workstation writing is waited for (up to the upkeep's lock time) instead of refused at once.
            db::Transaction transaction(m_connection, db::Transaction::Lock::Write);
            // On false the loop moves on without a commit and without an entry in executed.
            if (!suchindex::aktualisieren(m_connection, table))
                continue;
            transaction.commit();
            r.executed << step;
        } catch (const DbError &e) {
            r.skipped << step + QStringLiteral(": ") + e.text();
        }
    }
    return r;
}

// Sets legruppe to the row's own teilprojekt for the codes 3 to 6. A row with teilprojekt "3" and
// an empty or different legruppe gets "3"; rows with other codes are not touched. Each code has
// its own try, so a failure with one does not stop the next.
SchemaUpkeep::Result SchemaUpkeep::legruppenSetzen()
{
    db::LockTimeout wait(m_connection, m_lockTimeoutMs);
    Result r;
    if (!Dialect(m_connection).tableExists(QStringLiteral("v5_institutionsverknuepfungen")))
        return r;
    for (const char *code : {"3", "4", "5", "6"}) {
        const QString c = QString::fromLatin1(code);
        const QString sql =
            QStringLiteral("UPDATE v5_institutionsverknuepfungen SET legruppe = ? WHERE teilprojekt = ?");
        try {
            // Only rows whose code differs are written, so a second start changes nothing.
            Query q(m_connection);
            // NULL needs a test of its own, because in SQL a comparison of NULL with <> is not
            // true and such rows would be passed over. The three values are the new code, the
            // teilprojekt and the code compared against.
            q.exec(sql + QStringLiteral(" AND (legruppe IS NULL OR legruppe <> ?)"), {c, c, c});
            if (q.rowsAffected() > 0)
                r.executed << QStringLiteral("UPDATE v5_institutionsverknuepfungen SET legruppe = '%1' WHERE "
                                             "teilprojekt = '%1' (%2)")
                                  .arg(c)
                                  .arg(q.rowsAffected());
        } catch (const DbError &e) {
            // The rows keep their code until the next start; the program can go on.
            r.skipped << QStringLiteral("UPDATE v5_institutionsverknuepfungen SET legruppe = '%1' WHERE teilprojekt = "
                                        "'%1': %2")
                             .arg(c, dbtext::satz(e.text()));
        }
    }
    return r;
}

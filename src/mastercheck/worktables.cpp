/*
 * Keeps the column lists of the work tables in one place and derives the rest from them. ensure()
 * walks the list from tables() to create what is missing or add columns to what is there, and
 * present() compares the same list with the database by name. empty() works from a shorter list of
 * its own, so a new table that readers refill has to be entered there too. A column added to a
 * list here reaches existing databases at the next ensure().
 */
#include "mastercheck/worktables.h"

#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"

namespace worktables {
namespace {

// Four tables share this list: v5_boss_stamm, v5_boss_vergleich, v5_boss_korrektur and
// v5_boss_druck. A column added here appears in all of them.
QStringList stammColumns()
{
    return {QStringLiteral("status"),  QStringLiteral("hktr"),        QStringLiteral("name1"),
            QStringLiteral("name2"),   QStringLiteral("anschrift"),   QStringLiteral("plz"),
            QStringLiteral("ort"),     QStringLiteral("kname"),       QStringLiteral("ktnr"),
            QStringLiteral("ik"),      QStringLiteral("verweishkt"),  QStringLiteral("verweisdav"),
            QStringLiteral("haus"),    QStringLiteral("ktart"),       QStringLiteral("institutionsart"),
            QStringLiteral("tstatus"), QStringLiteral("teilprojekt"), QStringLiteral("teilnehmer301")};
}

// Also the front part of v5_ktr_adresskorrekturRollback, which appends three columns of its own,
// so both tables change together. Only the o_ side has an ik column.
QStringList adresskorrekturColumns()
{
    return {QStringLiteral("hktr"),          QStringLiteral("o_ik"),        QStringLiteral("o_bezeichnung"),
            QStringLiteral("o_anschrift"),   QStringLiteral("o_plz"),       QStringLiteral("o_ort"),
            QStringLiteral("t_bezeichnung"), QStringLiteral("t_anschrift"), QStringLiteral("t_plz"),
            QStringLiteral("t_ort"),         QStringLiteral("teilprojekt")};
}

QStringList ketteColumns()
{
    QStringList c = {QStringLiteral("vhktr"), QStringLiteral("hhktr"), QStringLiteral("ohktr"),
                     QStringLiteral("phktr")};
    // Both loops below run over these names: the first adds the plain column, the second four
    // detail columns behind it, so ovik also gives ovik_bezeichnung, ovik_anschrift, ovik_plz and
    // ovik_ort. With the four columns above and the two at the end that makes 4 + 8 + 32 + 2 = 46.
    const char *links[] = {"ovik", "ohkt", "olog", "ophy", "tvik", "thkt", "tlog", "tphy"};
    for (const char *l : links)
        c << QLatin1String(l);
    for (const char *l : links)
        for (const char *part : {"_bezeichnung", "_anschrift", "_plz", "_ort"})
            c << QLatin1String(l) + QLatin1String(part);
    c << QStringLiteral("teilprojekt") << QStringLiteral("tstatus");
    return c;
}

QStringList verknuepfungColumns()
{
    QStringList c;
    // Two sides with the same six fields, q_hktr to q_ort and then z_hktr to z_ort, and two
    // columns of the link itself: 14 in all. The index list names q_hktr literally, so a changed
    // prefix has to be changed there as well.
    for (const char *side : {"q_", "z_"})
        for (const char *part : {"hktr", "ik", "bezeichnung", "anschrift", "plz", "ort"})
            c << QLatin1String(side) + QLatin1String(part);
    c << QStringLiteral("teilprojekt") << QStringLiteral("status");
    return c;
}

// One single-column index; ensure() finds the entries of a table by comparing the table name.
struct Index {
    const char *table;
    const char *name;
    const char *column;
};
// The per-row lookups of the readers and tests go by these columns.
constexpr Index indexes[] = {
    {"v5_boss_stamm", "ix_boss_stamm_hktr", "hktr"},
    {"v5_boss_stamm", "ix_boss_stamm_ik", "ik"},
    {"v5_sap_temp", "ix_sap_temp_gpart", "gpart"},
    {"v5_ktr_verknuepfung", "ix_ktr_verknuepfung_q_hktr", "q_hktr"},
};

} // namespace

const QList<Table> &tables()
{
    // Built at the first call and kept until the program ends, so callers may hold the reference.
    static const QList<Table> all = {
        {QStringLiteral("v5_boss_stamm"), stammColumns()},
        {QStringLiteral("v5_sap_temp"),
         {QStringLiteral("name1"), QStringLiteral("stras"), QStringLiteral("pstlz"), QStringLiteral("ort"),
          QStringLiteral("gpart"), QStringLiteral("inst"), QStringLiteral("spvon"), QStringLiteral("spbis")}},
        {QStringLiteral("v5_ktr_verknuepfung"), verknuepfungColumns()},
        {QStringLiteral("v5_ktr_kette"), ketteColumns()},
        {QStringLiteral("v5_ktr_fehler"), {QStringLiteral("abk"), QStringLiteral("bezeichnung")}},
        {QStringLiteral("v5_ktr_adresskorrektur"), adresskorrekturColumns()},
        // kis_vorher: every hospital-system field a correction wrote, as it stood before, so its undo restores
        // fields the list does not show (a second name line, a post-office box) as well. ausstehend: the run's mark
        // while the hospital system has not yet committed the correction, '' after.
        {QStringLiteral("v5_ktr_adresskorrekturRollback"), adresskorrekturColumns() << QStringLiteral("chgdat")
                                                                                    << QStringLiteral("kis_vorher")
                                                                                    << QStringLiteral("ausstehend")},
        // Emptied with the others; nothing writes them.
        {QStringLiteral("v5_boss_vergleich"), stammColumns()},
        {QStringLiteral("v5_boss_korrektur"), stammColumns()},
        {QStringLiteral("v5_boss_druck"), stammColumns()},
    };
    return all;
}

void ensure(const QString &connectionName)
{
    const Dialect dialect(connectionName);
    // Tables, added columns, indexes and the three fixed rows go through one transaction, which is
    // committed only after the last table is done.
    db::Transaction tx(connectionName);
    const QString id = dialect.sqlType({QStringLiteral("id"), QStringLiteral("identity"), QString()});
    for (const Table &t : tables()) {
        if (dialect.tableExists(t.name)) {
            // A table of an earlier version gets the columns added since. The start-up passes here every time: the
            // columns are read once per table.
            const QStringList have = dialect.columns(t.name);
            // Compared without regard to case, because PostgreSQL folds unquoted names to lower
            // case. The default is needed together with NOT NULL: rows already in the table must
            // get a value for the new column, here the empty text.
            for (const QString &c : t.columns)
                if (!have.contains(c, Qt::CaseInsensitive))
                    db::exec(connectionName,
                             QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT NOT NULL DEFAULT ''").arg(t.name, c));
            // An existing table is finished here. Indexes and the rows of v5_ktr_fehler come only
            // with a new table, so an entry added to the index list does not reach tables that are
            // already there.
            continue;
        }
        // The counter is not part of the lists in tables(), so it is put in front here, with the
        // type the dialect gives for an identity column.
        QStringList cols{QStringLiteral("id ") + id};
        for (const QString &c : t.columns)
            cols << c + QStringLiteral(" TEXT NOT NULL DEFAULT ''");
        db::exec(connectionName, QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, cols.join(QStringLiteral(", "))));
        for (const Index &ix : indexes)
            if (t.name == QLatin1String(ix.table))
                dialect.createIndex(t.name, QLatin1String(ix.name), {QLatin1String(ix.column)});
        // Runs only right after the table was created, so a later start does not insert the rows a
        // second time. The texts contain umlauts and are therefore read as UTF-8.
        if (t.name == QLatin1String("v5_ktr_fehler"))
            for (const auto &[abk, text] : {std::pair{"H", "Hauptkostenträger fehlerhaft"},
                                            std::pair{"L", "Logische Datenannahmestelle fehlerhaft"},
                                            std::pair{"P", "Physikalische Datenannahmestelle fehlerhaft"}})
                db::exec(connectionName, QStringLiteral("INSERT INTO v5_ktr_fehler (abk, bezeichnung) VALUES (?, ?)"),
                         {QString::fromUtf8(abk), QString::fromUtf8(text)});
    }
    tx.commit();
}

bool present(const QString &connectionName)
{
    const Dialect dialect(connectionName);
    // The names are read once and compared without case: PostgreSQL reports
    // v5_ktr_adresskorrekturRollback in lower case. Only names count here; a table that still
    // lacks a newer column is taken as present.
    const QStringList existing = dialect.tables();
    for (const Table &t : tables()) {
        bool found = false;
        for (const QString &e : existing)
            found = found || e.compare(t.name, Qt::CaseInsensitive) == 0;
        if (!found)
            return false;
    }
    return true;
}

// The rollback table is left out because it holds the former values an undo needs, and
// v5_ktr_fehler because its rows are fixed.
QStringList emptiedByReaders()
{
    return {QStringLiteral("v5_boss_vergleich"),     QStringLiteral("v5_boss_stamm"),
            QStringLiteral("v5_boss_korrektur"),     QStringLiteral("v5_boss_druck"),
            QStringLiteral("v5_ktr_kette"),          QStringLiteral("v5_ktr_verknuepfung"),
            QStringLiteral("v5_ktr_adresskorrektur")};
}

// Deletes the rows and leaves tables and indexes in place. No transaction is opened here, so the
// deletions belong to the one the caller has open, if there is one.
void empty(const QString &connectionName, bool withSapTemp)
{
    QStringList names = emptiedByReaders();
    if (withSapTemp)
        names << QStringLiteral("v5_sap_temp");
    for (const QString &t : names)
        db::exec(connectionName, QStringLiteral("DELETE FROM ") + t);
}

// Compares text, not a number: " 000000 " counts as none after trimming, while "0000" or "0" is
// taken as a real number of a cost bearer.
bool ohneHauptkostentraeger(const QString &verweishkt)
{
    const QString t = verweishkt.trimmed();
    return t.isEmpty() || t == QLatin1String("000000") || t == QLatin1String("000000000");
}

// Blanks around the number are accepted, so " 12 " gives 12. A decimal such as "1.5" or a number
// beyond the range of int throws too, and the message shows the text untrimmed.
int institutionsart(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw DbError(QStringLiteral("„%1“ ist kein gültiger ganzzahliger Wert.").arg(text));
    return v;
}

} // namespace worktables

// The print entries on real databases (SQLite and PostgreSQL): which rows each report gets for everything and for
// a selection, which entries print nothing, and every report written as a PDF with its document properties.
// With QUENDAL_REPORT_DIR set, the PDFs are kept there to be looked at.
#include "app/coreschema.h"
#include "exports/ansisavefile.h"
#include "exports/druck.h"
#include "exports/druckmenues.h"
#include "exports/report.h"
#include "pdfseiten.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "smalldisk.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using druck::Art;
using druck::Sicht;

namespace {
// The connection name that the helpers, the macro and the tests share. OPEN_FRESH_DATABASE opens
// it and cleanup() closes it, so two tests never hold it at the same time.
const QString C = QStringLiteral("prn");

void insert(const QString &table, const QVariantMap &row)
{
    testdb::insertRow(C, table, row);
}

// Looks up the database's own id for a row, as text, because the print entries take ids as text.
// Only the value is bound; table and key are put into the statement as they stand, so pass fixed
// identifiers. With several matches the first one counts, so the key should be unique in the
// fixture.
QString idOf(const QString &table, const QString &key, const QString &value)
{
    Query q(C);
    q.open(QStringLiteral("SELECT id FROM %1 WHERE %2 = ?").arg(table, key), {value});
    return q.field(0);
}

// Writes the rows that the expected lists in the tests are counted from. The gaps in them are
// deliberate: a missing name, a missing house address or a missing list row decides which report
// leaves a record out. Adding or completing a row here changes those expectations.
void fill()
{
    coreschema::ensureDirectoryTables(C);
    // The association is fixed to "AOK". grosseAuswahl() relies on this: it inserts its own
    // institutions under "BKK" and reads back just those.
    auto inst = [](const char *ik, const char *tp, const char *kurz, int erw) {
        insert(QStringLiteral("v5_institutionen"), {{"ik", ik},
                                                    {"teilprojekt", tp},
                                                    {"verband", "AOK"},
                                                    {"kurzname", kurz},
                                                    {"erw_institutionsart", erw},
                                                    {"gueltigab", "01.01.2010"},
                                                    {"bankbezeichnung", "Sparkasse KölnBonn"},
                                                    {"bankleitzahl", "37050198"},
                                                    {"kontonummer", "1234567"}});
    };
    // An address belongs to its institution by IK, sub-project and association together, so these
    // three must match the values given to inst. In this data kind "1" is a street address and
    // kind "2" a post office box.
    auto adr = [](const char *ik, const char *tp, const char *art, const char *strasse, const char *plz,
                  const char *ort, const char *postfach = "") {
        insert(QStringLiteral("v5_institutionsanschrift"), {{"ik", ik},
                                                            {"teilprojekt", tp},
                                                            {"verband", "AOK"},
                                                            {"anschriftsart", art},
                                                            {"strasse", strasse},
                                                            {"plz", plz},
                                                            {"ort", ort},
                                                            {"postfach", postfach}});
    };
    // Two institutions in sub-project 4 and one in 5, so that a print for K301 can be told from
    // one for K302. They are inserted in IK order, while the tests expect 102000002 before
    // 101000001, which is the alphabetical order of the short names.
    inst("101000001", "4", "AOK Rheinland/Hamburg", 2);
    inst("102000002", "4", "AOK Datenannahme \"Nord\"", 12);
    // Kind 0 gets no text in the table of kinds, and this institution has no name row either. The
    // details for K302 still have to contain it.
    inst("103000003", "5", "AOK Sonstige", 0);
    adr("101000001", "4", "1", "Kasernenstr. 61", "40213", "Düsseldorf");
    // The second address of the same institution: the list prints two rows for 101000001, the
    // details one row with this box in ans2_postfach.
    adr("101000001", "4", "2", "", "40001", "Düsseldorf", "101010");
    adr("102000002", "4", "1", "Domplatz 1", "50667", "Köln");
    adr("103000003", "5", "1", "Ring 3", "10115", "Berlin");
    insert(QStringLiteral("v5_institutionsname"), {{"ik", "101000001"},
                                                   {"teilprojekt", "4"},
                                                   {"verband", "AOK"},
                                                   {"name1", "AOK Rheinland/Hamburg"},
                                                   {"name2", "Die Gesundheitskasse"}});
    insert(QStringLiteral("v5_instart_institutionen"), {{"institutionsart", 2}, {"bezeichnung", "Hauptkostenträger"}});
    insert(QStringLiteral("v5_instart_institutionen"),
           {{"institutionsart", 12}, {"bezeichnung", "logische und physische Datenannahmestelle"}});

    auto kh = [](const char *ik, const char *kurz, const char *art) {
        insert(QStringLiteral("v5_krankenhaus"), {{"ik", ik},
                                                  {"kurzname", kurz},
                                                  {"institutionsart", art},
                                                  {"gueltigab", "01.01.2011"},
                                                  {"telefon", "0221 4780"}});
    };
    // Just the first hospital gets everything the details ask for. 261000002 has a house address
    // but no name row, 261000003 has a name but only a post office box. All three belong in the
    // list.
    kh("261000001", "St. Elisabeth Krankenhaus", "01");
    kh("261000002", "Klinik ohne Namen", "01");
    kh("261000003", "Reha nur Postfach", "02");
    insert(QStringLiteral("v5_krankenhausanschrift"), {{"ik", "261000001"},
                                                       {"anschriftsart", "1"},
                                                       {"strasse", "Werthmannstr. 1"},
                                                       {"plz", "50935"},
                                                       {"ort", "Köln"}});
    insert(QStringLiteral("v5_krankenhausanschrift"),
           {{"ik", "261000002"}, {"anschriftsart", "1"}, {"strasse", "Weg 2"}, {"plz", "53111"}, {"ort", "Bonn"}});
    insert(QStringLiteral("v5_krankenhausanschrift"),
           {{"ik", "261000003"}, {"anschriftsart", "2"}, {"postfach", "4711"}, {"plz", "52001"}, {"ort", "Aachen"}});
    insert(QStringLiteral("v5_krankenhausname"),
           {{"ik", "261000001"}, {"name1", "St. Elisabeth Krankenhaus"}, {"name2", "Köln-Hohenlind"}});
    insert(QStringLiteral("v5_krankenhausname"), {{"ik", "261000003"}, {"name1", "Reha-Klinik"}});
    insert(QStringLiteral("v5_instart_krankenhaus"), {{"institutionsart", "01"}, {"bezeichnung", "Krankenhaus"}});
    insert(QStringLiteral("v5_instart_krankenhaus"), {{"institutionsart", "02"}, {"bezeichnung", "Rehabilitation"}});

    insert(QStringLiteral("v5_kbvstamm"), {{"vknr", "38101"},
                                           {"kassenname", "AOK Rheinland/Hamburg"},
                                           {"strasse", "Kasernenstr. 61"},
                                           {"plz", "40213"},
                                           {"ort", "Düsseldorf"},
                                           {"erstesquartal", "12010"},
                                           {"letztesquartal", "42099"}});
    // Leaves out the street and the quarters that the first row has, so the KBV reports also meet
    // a record with empty fields.
    insert(QStringLiteral("v5_kbvstamm"), {{"vknr", "38102"},
                                           {"kassenname", "BKK Mitte"},
                                           {"plz", "04109"},
                                           {"ort", "Leipzig"},
                                           {"postfach", "1234"},
                                           {"postfachplz", "04001"},
                                           {"postfachort", "Leipzig"}});
    insert(QStringLiteral("v5_arzt"), {{"enr", "E1"},
                                       {"anr", "A1"},
                                       {"titel", "Dr. med."},
                                       {"vorname", "Jürgen"},
                                       {"nachname", "Müller"},
                                       {"fachbereich", "Innere Medizin"},
                                       {"strasse", "Hohe Str. 5"},
                                       {"plz", "50667"},
                                       {"ort", "Köln"},
                                       {"telefon1", "0221 123456"},
                                       {"lanr", "123456701"},
                                       {"bsnr", "380000100"}});
    // A sparse record beside the full one: no title, street, telephone or physician numbers.
    // Selections go by anr, here "A2", not by enr.
    insert(QStringLiteral("v5_arzt"), {{"enr", "E2"},
                                       {"anr", "A2"},
                                       {"vorname", "Eva"},
                                       {"nachname", "Schmidt"},
                                       {"fachbereich", "Allgemeinmedizin"},
                                       {"plz", "53111"},
                                       {"ort", "Bonn"}});

    const Dialect d(C);
    // The catalogue tables exist per year, with the year at the end of the name. Those already
    // present are skipped, since creating a table twice would fail. This has to come before the
    // first insert into a table of 2012.
    for (const TableSpec &t : coreschema::catalogueTables(2012))
        if (!d.tableExists(t.name))
            d.createTable(t);
    insert(QStringLiteral("v5_IcdKodes2012"), {{"Code", "I10"},
                                               {"NormCode", "I10"},
                                               {"CodeOhnePunkt", "I10"},
                                               {"Titel", "Essentielle (primäre) Hypertonie"},
                                               {"KapNr", "09"},
                                               {"GrVon", "I10"},
                                               {"MortL1Code", "1-059"},
                                               {"MortL2Code", "2-040"},
                                               {"MortL3Code", "3-052"},
                                               {"MortL4Code", "4-050"},
                                               {"MorbLCode", "5-060"},
                                               {"SexCode", "9"},
                                               {"AltUntNeu", "9999"},
                                               {"AltObNeu", "9999"}});
    // The subdivided code. Its class title in the detail print is the title of the row "I10"
    // above, so both rows are needed for that check.
    insert(QStringLiteral("v5_IcdKodes2012"), {{"Code", "I10.0"},
                                               {"NormCode", "I100"},
                                               {"CodeOhnePunkt", "I100"},
                                               {"Titel", "Benigne essentielle Hypertonie"},
                                               {"KapNr", "09"},
                                               {"GrVon", "I10"},
                                               {"MortL1Code", "1-059"},
                                               {"MortL2Code", "2-040"},
                                               {"MortL3Code", "3-052"},
                                               {"MortL4Code", "4-050"},
                                               {"MorbLCode", "5-060"}});
    // No row in the mortality list 1: the detail print finds nothing for it.
    insert(QStringLiteral("v5_IcdKodes2012"), {{"Code", "A00"},
                                               {"NormCode", "A00"},
                                               {"CodeOhnePunkt", "A00"},
                                               {"Titel", "Cholera"},
                                               {"KapNr", "09"},
                                               {"GrVon", "I10"},
                                               {"MortL1Code", "fehlt"},
                                               {"MortL2Code", "2-040"},
                                               {"MortL3Code", "3-052"},
                                               {"MortL4Code", "4-050"},
                                               {"MorbLCode", "5-060"}});
    // A00 points to this chapter and group as well, although it is cholera. That way the missing
    // row in mortality list 1 is the one lookup that fails for it.
    insert(QStringLiteral("v5_icdKapitel2012"), {{"KapNr", "09"}, {"KapTi", "Krankheiten des Kreislaufsystems"}});
    insert(QStringLiteral("v5_icdGruppen2012"),
           {{"GrVon", "I10"}, {"GrBis", "I15"}, {"KapNr", "09"}, {"GrTi", "Hypertonie [Hochdruckkrankheit]"}});
    insert(QStringLiteral("v5_icdMortL1Grp2012"), {{"MortL1GrpCode", "1-05"}, {"MortL1GrpTi", "Kreislauf"}});
    // The name is v5_icdMortL1 followed by the year 2012, not a list number 12012. The same holds
    // for the lists 2 to 4 below.
    insert(QStringLiteral("v5_icdMortL12012"),
           {{"MortL1Code", "1-059"}, {"MortL1GrpCode", "1-05"}, {"MortL1Ti", "Hypertonie"}});
    insert(QStringLiteral("v5_icdMortL22012"), {{"MortL2Code", "2-040"}, {"MortL2Ti", "Hypertonie"}});
    insert(QStringLiteral("v5_icdMortL3Grp2012"), {{"MortL3GrpCode", "3-05"}, {"MortL3GrpTi", "Kreislauf"}});
    insert(QStringLiteral("v5_icdMortL32012"),
           {{"MortL3Code", "3-052"}, {"MortL3GrpCode", "3-05"}, {"MortL3Ti", "Hypertonie"}});
    insert(QStringLiteral("v5_icdMortL42012"), {{"MortL4Code", "4-050"}, {"MortL4Ti", "Hypertonie"}});
    insert(QStringLiteral("v5_icdMorbL2012"), {{"MorbLCode", "5-060"}, {"MorbLTi", "Hypertonie"}});
    insert(QStringLiteral("v5_OpsCodes2012"), {{"Code", "5-470.0"}, {"Titel", "Appendektomie: Offen chirurgisch"}});
    insert(QStringLiteral("v5_OpsCodes2012"),
           {{"Code", "1-632.0"}, {"Titel", "Diagnostische Ösophagogastroduodenoskopie"}});
}

// The values of one column of the order's rows.
QStringList spalte(const druck::Auftrag &a, const char *name)
{
    // Reads the order just as a report would. A column may come with a table prefix, so just the
    // part after the last dot is compared ("k.ik" counts as "ik"), and without regard to case,
    // because the two databases do not spell result columns alike. A name that matches no column
    // gives an empty list, which looks the same as no rows.
    const report::Daten d = report::lesen(C, a);
    QStringList out;
    for (const QStringList &z : d.zeilen)
        for (int i = 0; i < d.spalten.size(); ++i)
            if (d.spalten[i].section(QLatin1Char('.'), -1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                out << z[i];
                // One value per row, even if a join delivers two columns of the same name;
                // otherwise the list would be longer than the number of rows.
                break;
            }
    return out;
}

} // namespace

// A macro and not a function, because the backend and the location are declared as locals of the
// test itself. It expands to several statements, so use it once per test and never as the body of
// an if without braces. The rows are filled in last, as they need the open connection.
#define OPEN_FRESH_DATABASE(dir)                                                                                       \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, dir, location);                                                                              \
    db::open(location, C);                                                                                             \
    fill();

// The tests depend on nothing but the global backend column: each one that needs a database opens
// a new one and fills it, so they can run singly and in any order.
class TestDruck : public QObject {
    Q_OBJECT
private slots:
    // Global data: Qt Test runs each test function once per row of this table. A function with
    // rows of its own, such as druckInDatei(), runs for each combination of both.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Runs after each test row, also when a check has returned early, which frees the connection
    // name for the next open. It runs as well after the test that opens no database, so closing a
    // name that is not open has to be harmless.
    void cleanup() { db::close(C); }

    // The third argument tells everything (false) from a selection (true), the fourth holds the
    // selected rows. An order only describes the print; spalte() runs it and shows which rows come
    // out, in which order.
    void adressen()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        const QString a = idOf(QStringLiteral("v5_institutionen"), QStringLiteral("ik"), QStringLiteral("101000001"));
        // One row per address row of each institution of the sub-project.
        auto all = druck::adressen(Kategorie::K301, Art::Liste, false);
        QCOMPARE(all->report, QStringLiteral("adressenliste"));
        // 101000001 stands here twice because of its street and its box address; 102000002 has one
        // address.
        QCOMPARE(spalte(*all, "ik"), (QStringList{"102000002", "101000001", "101000001"}));
        // A row showing a partner's IK prints the institution of its row, in the list as in the details.
        const QList<druck::Zeile> partner{{QStringLiteral("999999999"), a}};
        auto liste = druck::adressen(Kategorie::K301, Art::Liste, true, partner);
        // The order carries the id and not the IK shown in the row. 999999999 is no institution's
        // IK, so a selection by IK would print nothing.
        QCOMPARE(liste->auswahl, QList<QStringList>{{a}});
        QCOMPARE(spalte(*liste, "ik"), (QStringList{"101000001", "101000001"}));
        auto details = druck::adressen(Kategorie::K301, Art::Detail, true, partner);
        QCOMPARE(details->report, QStringLiteral("adressendetails"));
        // The details put both addresses into one row, so a single value is expected where the
        // list gives two rows.
        QCOMPARE(spalte(*details, "ans2_postfach"), QStringList{"101010"});
        QCOMPARE(spalte(*details, "instart_bezeichnung"), QStringList{"Hauptkostenträger"});
        // Each institution once, however many addresses it has. 102000002 has neither a second
        // address nor a name row and must not drop out because of that.
        QCOMPARE(spalte(*druck::adressen(Kategorie::K301, Art::Detail, false), "ik"),
                 (QStringList{"102000002", "101000001"}));
        QCOMPARE(spalte(*druck::adressen(Kategorie::K302, Art::Detail, false), "ik"), QStringList{"103000003"});
        // A branch office prints its head office: its own id is no institution's, and here it is the id of another.
        const QString b = idOf(QStringLiteral("v5_institutionen"), QStringLiteral("ik"), QStringLiteral("102000002"));
        const QList<druck::Zeile> filiale{{QStringLiteral("101000001"), b, true}};
        // The third member marks a branch office, and then the IK decides. If the id were used,
        // 102000002 would be printed here.
        QCOMPARE(spalte(*druck::adressen(Kategorie::K301, Art::Liste, true, filiale), "ik"),
                 (QStringList{"101000001", "101000001"}));
        QCOMPARE(spalte(*druck::adressen(Kategorie::K301, Art::Detail, true, filiale), "ik"), QStringList{"101000001"});
        // One entry finds the institution by IK, the other by id. Both mean 101000001, which is
        // printed once and not twice.
        QCOMPARE(spalte(*druck::adressen(Kategorie::K301, Art::Detail, true, filiale + partner), "ik"),
                 QStringList{"101000001"});
        // No selection: nothing is printed.
        QVERIFY(!druck::adressen(Kategorie::K301, Art::Liste, true));
        QVERIFY(!druck::adressen(Kategorie::KH, Art::Detail, true));

        // Hospitals: the details only of those with a house address, a name and a kind text.
        QCOMPARE(spalte(*druck::adressen(Kategorie::KH, Art::Liste, false), "ik"),
                 (QStringList{"261000002", "261000003", "261000001"}));
        // The other two drop out: 261000002 for want of a name row, 261000003 for want of a house
        // address.
        QCOMPARE(spalte(*druck::adressen(Kategorie::KH, Art::Detail, false), "ik"), QStringList{"261000001"});
        // Hospitals are chosen by IK; the "x" in place of the id shows that the second member
        // plays no part.
        QCOMPARE(spalte(*druck::adressen(Kategorie::KH, Art::Liste, true, {{"261000003", "x"}}), "ort"),
                 QStringList{"Aachen"});
        // KBV by VKNR, physicians by number; a quote in a key is only a value.
        QCOMPARE(
            spalte(*druck::adressen(Kategorie::KBV, Art::Detail, true, {{"38102", ""}, {"3\"8", ""}}), "kassenname"),
            QStringList{"BKK Mitte"});
        QCOMPARE(spalte(*druck::adressen(Kategorie::Arzt, Art::Liste, false), "anr"), (QStringList{"A1", "A2"}));
        QCOMPARE(spalte(*druck::adressen(Kategorie::Arzt, Art::Detail, true, {{"A2", ""}}), "nachname"),
                 QStringList{"Schmidt"});
    }

    // A selection as large as the lists allow prints: more rows than a statement could name one by one (SQLite
    // refuses an expression deeper than a thousand), in every kind of selection, each row once; a key that is no
    // row's prints nothing.
    void grosseAuswahl()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        // Well above the depth of a thousand at which SQLite gives up, so a selection joined with
        // OR row by row would fail here.
        const int n = 2500;
        {
            // 2500 rounds of five inserts in one transaction; committing 12,500 rows one at a time
            // would be far slower. The block ends before the rows are read back.
            db::Transaction tx(C);
            for (int i = 0; i < n; ++i) {
                // Six digits, so the keys run from 100000 to 102499. They cannot meet the
                // nine-digit IKs or the five-digit VKNRs of fill(), and their order as text is
                // also their order as numbers.
                const QString k = QString::number(100000 + i);
                insert(QStringLiteral("v5_arzt"), {{"anr", k}, {"nachname", "Arzt"}});
                insert(QStringLiteral("v5_kbvstamm"), {{"vknr", k}, {"kassenname", "Kasse"}});
                insert(QStringLiteral("v5_institutionen"), {{"ik", k}, {"teilprojekt", "4"}, {"verband", "BKK"}});
                // Exactly one address each, as the list prints a row per address and the count has
                // to come out as n.
                insert(QStringLiteral("v5_institutionsanschrift"),
                       {{"ik", k}, {"teilprojekt", "4"}, {"verband", "BKK"}, {"anschriftsart", "1"}});
                // The prefix "9-" keeps these codes apart from the two procedures of fill().
                insert(QStringLiteral("v5_OpsCodes2012"), {{"Code", "9-" + k}, {"Titel", "Prozedur"}});
            }
            tx.commit();
        }
        QList<druck::Zeile> zeilen, filialen;
        QStringList codes, ids;
        Query q(C);
        q.open(QStringLiteral("SELECT ik, id FROM v5_institutionen WHERE verband = 'BKK' ORDER BY ik"));
        for (q.first(); !q.eof(); q.next()) {
            zeilen << druck::Zeile{q.field(0), q.field(1)};
            // A branch office goes by its head office's IK.
            filialen << druck::Zeile{q.field(0), QStringLiteral("0"), true};
            // The same number was used for the institution and the procedure, so the code can be
            // built from the IK without a second query.
            codes << QStringLiteral("9-") + q.field(0);
            ids << q.field(1);
        }
        // Makes sure the selection really has the intended size before the prints are counted
        // against it.
        QCOMPARE(zeilen.size(), n);
        // Keys that name no row: text where a number is due, a quote.
        zeilen << druck::Zeile{QStringLiteral("x\"y"), QStringLiteral("keine Zahl")};
        auto anzahl = [](const std::optional<druck::Auftrag> &a) { return int(report::lesen(C, *a).zeilen.size()); };
        QCOMPARE(anzahl(druck::adressen(Kategorie::Arzt, Art::Liste, true, zeilen)), n);
        QCOMPARE(anzahl(druck::adressen(Kategorie::KBV, Art::Detail, true, zeilen)), n);
        QCOMPARE(anzahl(druck::adressen(Kategorie::K301, Art::Liste, true, zeilen)), n);
        // Each institution is selected twice, once by its id and once as a branch office by its
        // IK: 5001 entries, yet 2500 rows.
        QCOMPARE(anzahl(druck::adressen(Kategorie::K301, Art::Detail, true, zeilen + filialen)), n);
        QCOMPARE(anzahl(druck::katalog(Sicht::OPSAlphabetisch, 2012, Art::Liste, true, codes)), n);
        QCOMPARE(anzahl(druck::baum(QStringLiteral("4"), Art::Liste, true, ids)), n);
        // The next print starts afresh.
        QCOMPARE(anzahl(druck::adressen(Kategorie::Arzt, Art::Liste, true, zeilen.mid(0, 3))), 3);
    }

    void katalogUndBaum()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        // The rows went in as I10, I10.0, A00, so this order comes from the query and not from the
        // insertion.
        QCOMPARE(spalte(*druck::katalog(Sicht::ICDAlphabetisch, 2012, Art::Liste, false), "code"),
                 (QStringList{"A00", "I10", "I10.0"}));
        QCOMPARE(spalte(*druck::katalog(Sicht::OPSAlphabetisch, 2012, Art::Liste, true, {"5-470.0"}), "titel"),
                 QStringList{"Appendektomie: Offen chirurgisch"});
        auto detail = druck::katalog(Sicht::ICDAlphabetisch, 2012, Art::Detail, true, {"I10.0", "A00"});
        QCOMPARE(detail->report, QStringLiteral("icdDetail"));
        // The key without a row in a list table is left out; the class title comes from the three-digit key.
        QCOMPARE(spalte(*detail, "code"), QStringList{"I10.0"});
        QCOMPARE(spalte(*detail, "klassentitel"), QStringList{"Essentielle (primäre) Hypertonie"});
        // Reached in two steps: code I10.0 names list entry 1-059, and that entry names group 1-05
        // with the title "Kreislauf".
        QCOMPARE(spalte(*detail, "MortL1GrpTi"), QStringList{"Kreislauf"});
        // Three ways to get no order at all: procedures have no detail print, the systematic view
        // has no list, and an empty selection must not turn into a print of everything.
        QVERIFY(!druck::katalog(Sicht::OPSAlphabetisch, 2012, Art::Detail, true, {"5-470.0"}));
        QVERIFY(!druck::katalog(Sicht::Systematisch, 2012, Art::Liste, false));
        QVERIFY(!druck::katalog(Sicht::ICDAlphabetisch, 2012, Art::Liste, true, {}));

        const QString b = idOf(QStringLiteral("v5_institutionen"), QStringLiteral("ik"), QStringLiteral("102000002"));
        QCOMPARE(spalte(*druck::baum(QStringLiteral("4"), Art::Liste, true, {b}), "ik"), QStringList{"102000002"});
        // The tree has no detail report of its own; it uses the one of the address lists.
        QCOMPARE(druck::baum(QStringLiteral("4"), Art::Detail, false)->report, QStringLiteral("adressendetails"));
        QVERIFY(!druck::baum(QStringLiteral("3"), Art::Detail, false));
        // The selected id exists, so it is the sub-project alone that prevents the print.
        QVERIFY(!druck::baum(QStringLiteral("6"), Art::Liste, true, {b}));
    }

    // Every report of the print entries as a PDF with its title, creator and subject.
    void alleBerichteAlsPdf()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        // Without the variable the files go into the temporary folder and vanish with it. With it,
        // the file names are the report names, so the run on the next backend overwrites the files
        // of the one before.
        const QString ziel = qEnvironmentVariableIsSet("QUENDAL_REPORT_DIR")
                                 ? qEnvironmentVariable("QUENDAL_REPORT_DIR")
                                 : dir.filePath(QStringLiteral("pdf"));
        QDir().mkpath(ziel);
        // One order for each report name expected below. The ICD details need a selection of codes
        // that have a row in every list table, hence I10 and I10.0 and not A00.
        const QList<std::optional<druck::Auftrag>> auftraege{
            druck::adressen(Kategorie::K301, Art::Liste, false),
            druck::adressen(Kategorie::K301, Art::Detail, false),
            druck::adressen(Kategorie::KBV, Art::Liste, false),
            druck::adressen(Kategorie::KBV, Art::Detail, false),
            druck::adressen(Kategorie::KH, Art::Liste, false),
            druck::adressen(Kategorie::KH, Art::Detail, false),
            druck::adressen(Kategorie::Arzt, Art::Liste, false),
            druck::adressen(Kategorie::Arzt, Art::Detail, false),
            druck::katalog(Sicht::ICDAlphabetisch, 2012, Art::Liste, false),
            druck::katalog(Sicht::OPSAlphabetisch, 2012, Art::Liste, false),
            druck::katalog(Sicht::ICDAlphabetisch, 2012, Art::Detail, true, {"I10", "I10.0"}),
        };
        QStringList names;
        for (const auto &a : auftraege) {
            // The test for a value comes first, because reading the name of an empty order would
            // be undefined.
            QVERIFY(a && report::vorhanden(a->report));
            names << a->report;
            const QString path = QDir(ziel).filePath(a->report + QStringLiteral(".pdf"));
            report::pdf(*a, report::lesen(C, *a), path);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY(bytes.startsWith("%PDF-"));
            // Title, creator and subject, in the document information the file names last.
            const QByteArray info = bytes.mid(bytes.lastIndexOf(" 0 obj"));
            // A text in the PDF information is compared as it is written there: hexadecimal UTF-16
            // with the byte order mark FEFF in front, four capital digits per unit. "Kö" becomes
            // <FEFF004B00F6>. The padding matters: without it "ö" would give just F6.
            auto hex = [](const QString &s) {
                QByteArray out = "<FEFF";
                for (QChar c : s)
                    out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
                return out + '>';
            };
            QVERIFY2(info.contains("/Title " + hex(a->title)), qPrintable(a->report));
            QVERIFY(info.contains("/Subject " + hex(a->subject)));
            QVERIFY(info.contains("/Creator " + hex(QStringLiteral("Trusvik-Quendal"))));
        }
        // Sorted, so the comparison does not depend on the order of the list above. A report that
        // appears twice or not at all still shows.
        names.sort();
        QCOMPARE(names, (QStringList{"adressendetails", "adressendetailsarzt", "adressendetailskbv", "adressenliste",
                                     "adressenlistearzt", "adressenlistekbv", "detailsKH", "icdDetail", "icdliste",
                                     "listeKH", "opsliste"}));
        // A long list goes on over pages, each with its number and the column heads again; every page is told.
        for (int i = 0; i < 160; ++i)
            insert(QStringLiteral("v5_OpsCodes2012"), {{"Code", QStringLiteral("9-%1").arg(i, 3, 10, QLatin1Char('0'))},
                                                       {"Titel", QStringLiteral("Prozedur Nummer %1").arg(i)}});
        const auto lang = druck::katalog(Sicht::OPSAlphabetisch, 2012, Art::Liste, false);
        QList<int> gemeldet;
        report::pdf(*lang, report::lesen(C, *lang), QDir(ziel).filePath(QStringLiteral("opsliste-lang.pdf")),
                    [&gemeldet](int seite) { gemeldet << seite; });
        // The check below would also pass with no page reported, or with one; at least three make
        // sure the list really breaks over pages.
        QVERIFY(gemeldet.size() >= 3);
        // Page numbers start at 1 and go up without a gap or a repeat.
        for (int i = 0; i < gemeldet.size(); ++i)
            QCOMPARE(gemeldet[i], i + 1);

        // An unknown report is an error, not an empty page.
        QVERIFY_THROWS_EXCEPTION(ExportError, report::pdf({QStringLiteral("gibtesnicht"), {}, {}, {}, {}}, {},
                                                          QDir(ziel).filePath(QStringLiteral("gibtesnicht.pdf"))));
    }

    // "Print to File" in the print dialog: the printer writes a PDF. On a full disk the print is refused in the
    // disk's own words and the file of the print before stays as it was; with room the file has every page, on
    // the paper the dialog chose.
    void druckInDatei_data()
    {
        QTest::addColumn<bool>("voll");
        QTest::newRow("Platte voll") << true;
        QTest::newRow("Platz genug") << false;
    }
    void druckInDatei()
    {
        // On a full disk the old file has to survive, so its content is compared at the end; with
        // room the finished PDF is taken apart page by page.
        QFETCH(bool, voll);
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        // A file system of its own with 4 MiB, so that it can be filled without touching the real
        // disk. Where it cannot be mounted the test is skipped, and cleanup() still closes the
        // database.
        smalldisk::SmallDisk platte(4 * 1024 * 1024);
        if (!platte.mounted())
            QSKIP("no small disk of our own here (mounting needs root)");
        // Codes 9-000 to 9-159, padded to three digits so that they sort by number. Together with
        // the two of fill() this makes 162 rows, enough for several pages.
        for (int i = 0; i < 160; ++i)
            insert(QStringLiteral("v5_OpsCodes2012"), {{"Code", QStringLiteral("9-%1").arg(i, 3, 10, QLatin1Char('0'))},
                                                       {"Titel", QStringLiteral("Prozedur Nummer %1").arg(i)}});
        const auto lang = druck::katalog(Sicht::OPSAlphabetisch, 2012, Art::Liste, false);
        report::Druck druck(*lang, report::Zeilen::lesen(C, *lang));
        const QString path = platte.filePath(QStringLiteral("opsliste.pdf"));
        const QByteArray alt = "%PDF- der Druck davor";
        {
            // The block closes the file, so the old content is on the disk before the disk is
            // filled up.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(alt), alt.size());
        }
        // Has to follow the writing of the old file, which needs room itself.
        if (voll)
            platte.fillUpTo(8 * 1024);

        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        // The layout brings a page size of its own, so it is set first. The other way round it
        // would undo the A5 that stands for the choice made in the dialog.
        printer.setPageLayout(report::seite(lang->report));
        printer.setPageSize(QPageSize(QPageSize::A5));
        QList<int> gemeldet;
        int seiten = 0;
        QString fehler;
        try {
            // Progress is also reported for steps that are not counted pages; those are passed
            // over, so the list can be compared with the returned number of pages. Returning true
            // lets the print go on.
            seiten = druckmenues::drucken(druck, printer, [&gemeldet](const report::Fortschritt &f) {
                if (f.gezaehlt)
                    gemeldet << f.seite;
                return true;
            });
        } catch (const ExportError &e) {
            // When the print throws, the assignment to seiten never happens, so it keeps the 0
            // checked below.
            fehler = QString::fromUtf8(e.what());
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray inhalt = f.readAll();
        // Checked in both cases: neither a refused print nor a finished one may leave a second,
        // half-written file beside the target.
        QCOMPARE(platte.files(), QStringList{"opsliste.pdf"});
        if (voll) {
            QCOMPARE(fehler, ansisavefile::writeFailure(path, ENOSPC));
            QCOMPARE(seiten, 0);
            QCOMPARE(inhalt, alt);
            return;
        }
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler));
        QVERIFY(seiten >= 3);
        QCOMPARE(gemeldet.size(), seiten);
        QVERIFY(inhalt.startsWith("%PDF-"));
        // The end marker shows that the file was written to its end; the line break that may
        // follow it is trimmed off.
        QVERIFY(inhalt.trimmed().endsWith("%%EOF"));
        // Every page on the dialog's A5, in points.
        const QRegularExpression mediaBox(QStringLiteral(R"(/MediaBox \[0 0 ([\d.]+) ([\d.]+)\])"));
        int boxen = 0;
        // Latin-1 maps each byte to one character, so the binary parts of the PDF cannot upset the
        // search.
        for (auto it = mediaBox.globalMatch(QString::fromLatin1(inhalt)); it.hasNext(); ++boxen) {
            const QRegularExpressionMatch m = it.next();
            // The file gives the size with decimals, the page size in whole points, so both sides
            // are rounded first: A5 is 148 by 210 mm, about 419.5 by 595.3 points, compared as 420
            // by 595.
            QCOMPARE(QSize(qRound(m.captured(1).toDouble()), qRound(m.captured(2).toDouble())),
                     QPageSize(QPageSize::A5).sizePoints());
        }
        // One box per page. This also catches a pattern that finds nothing, in which case the loop
        // above would have checked nothing.
        QCOMPARE(boxen, seiten);
        if (pdfseiten::da()) {
            const QStringList text = pdfseiten::seiten(path);
            QCOMPARE(text.size(), seiten);
            // A single arg() fills both places, as both are %1: with three pages the last one must
            // read "Seite 3 von 3".
            QVERIFY(text.last().contains(QStringLiteral("Seite %1 von %1").arg(seiten)));
        }
    }

    // A print killed while its pages are made for a printer leaves its files in the temporary folder (the rows, the
    // PDF for the printer): the next print removes them, and leaves alone those of a print that still runs.
    void getoeteteDruckeHinterlassenNichts()
    {
        // This test opens no database, so a second backend would only repeat it.
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("no database: once is enough");
        QTemporaryDir temp;
        // Reads the folder anew on each call. It is a folder made for this test, so files of other
        // prints on the machine do not count.
        const auto druckdateien = [&temp] {
            return QDir(temp.path()).entryList({QStringLiteral("quendal-druck*")}, QDir::Files | QDir::Hidden);
        };
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child takes its temporary folder from TMPDIR, so its files land where druckdateien()
        // looks. The offscreen platform lets it run without a display.
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess getoetet;
        getoetet.setProcessEnvironment(env);
        getoetet.start(QStringLiteral(DRUCK_ABBRUCH), {QStringLiteral("abbruch")});
        QVERIFY(getoetet.waitForFinished(120000));
        // The helper must have been killed. If it had ended by itself it could have tidied up, and
        // the two files expected next would prove nothing.
        QCOMPARE(getoetet.exitStatus(), QProcess::CrashExit);
        const QStringList liegen = druckdateien();
        QCOMPARE(liegen.size(), 2);

        QProcess laeuft;
        laeuft.setProcessEnvironment(env);
        laeuft.start(QStringLiteral(DRUCK_ABBRUCH), {QStringLiteral("halten")});
        // Closing its input is the sign for the second helper to finish. The guard also gives it
        // when a check returns early; declared after the process, it runs before the process
        // object is destroyed.
        const auto ende = qScopeGuard([&laeuft] {
            laeuft.closeWriteChannel();
            laeuft.waitForFinished(120000);
        });
        QVERIFY(laeuft.waitForStarted());
        // Also stops waiting when the helper has ended, so a failed start shows at once in the
        // next check instead of after two minutes.
        QTRY_VERIFY_WITH_TIMEOUT(laeuft.canReadLine() || laeuft.state() == QProcess::NotRunning, 120000);
        QCOMPARE(laeuft.readLine().trimmed(), QByteArray("bereit"));
        // What the running print owns: the files lying there now without those of the killed one.
        // removeOne() does nothing for a name already gone, so it does not matter whether the
        // second print has removed the old files by now.
        QStringList seine = druckdateien();
        for (const QString &n : liegen)
            seine.removeOne(n);
        QCOMPARE(seine.size(), 2);

        // A variable that is not set gives a null array, an empty one does not. The guard below
        // needs this difference to restore the environment exactly for the tests that follow.
        const QByteArray tmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        const auto zurueck = qScopeGuard([&tmpdir] {
            if (tmpdir.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", tmpdir);
        });
        const auto a = druck::adressen(Kategorie::Arzt, Art::Liste, false);
        // Rows made by hand, because there is no connection to read from; the order itself can be
        // built without one.
        report::Daten d{{QStringLiteral("anr"), QStringLiteral("nachname")},
                        {{QStringLiteral("1"), QStringLiteral("A")}}};
        {
            // Making the rows creates this print's file and is the moment when the files of the
            // killed print have to go. The object must live through the checks below, as its file
            // goes with it at the end of the block.
            const auto zeilen = report::Zeilen::aus(*a, d);
            QStringList jetzt = druckdateien();
            for (const QString &n : std::as_const(seine))
                QVERIFY2(jetzt.removeOne(n), qPrintable(n));
            // After the two files of the running print are taken out, one is left. If the killed
            // print's files were still there, it would be three.
            QCOMPARE(jetzt.size(), 1); // this print's own
            // The name carries the process id, which ties the file to this process and not to one
            // of the helpers.
            QVERIFY2(
                jetzt.first().startsWith(QStringLiteral("quendal-druck-%1-").arg(QCoreApplication::applicationPid())),
                qPrintable(jetzt.first()));
        }
        laeuft.closeWriteChannel();
        QVERIFY(laeuft.waitForFinished(120000));
        QCOMPARE(laeuft.exitStatus(), QProcess::NormalExit);
        QCOMPARE(laeuft.exitCode(), 0);
        // Both prints have ended in good order, each taking its own files along, so the folder is
        // empty again.
        QCOMPARE(druckdateien(), QStringList());
    }
};

int main(int argc, char **argv)
{
    // Laying out pages and writing PDFs needs fonts, which a QCoreApplication does not provide.
    // The application object has to exist before the tests run and outlive them.
    QGuiApplication app(argc, argv);
    TestDruck t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_druck.moc"

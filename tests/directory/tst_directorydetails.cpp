// The directory's readers without a window: the result filter, the list's sort order, the details of physicians,
// KBV entries, hospitals and institution-tree nodes, and the rows a followed link lists, on SQLite and PostgreSQL.
#include "app/coreschema.h"
#include "app/deencrypt.h"
#include "app/maindata.h"
#include "directory/adressenfilter.h"
#include "directory/kategoriedetails.h"
#include "directory/kostentraegerdetails.h"
#include "directory/verweisziel.h"
#include "fixture.h"
#include "platform/database.h"
#include "platform/query.h"
#include "testdb.h"

#include <QTest>

#include <memory>
#include <tuple>

using fixture::insert;

namespace {

// Fills AdressenTreeData by position, so the argument order has to follow the struct's field
// order. Validity and row id default to null strings for callers that don't need them.
AdressenTreeData zeile(const QString &ik, const QString &kurz, const QString &plz, const QString &ort,
                       const QString &anschrift, const QString &von = {}, const QString &bis = {},
                       const QString &id = {})
{
    return {ik, kurz, plz, ort, anschrift, von, bis, id};
}

// Plants one physician with everything attached and one with only a name. Hours, specialities and
// services hang on anr, but the texts hang on enr, so a reader asked for "A100" must go through
// v5_arzt to reach the texts of "E100".
void arzt(const QString &c)
{
    insert(c, "v5_arzt",
           {{"enr", "E100"},
            {"anr", "A100"},
            {"titel", "Dr. med."},
            {"vorname", "Eva"},
            {"nachname", "Roth"},
            {"strasse", "Ring 2"},
            {"plz", "50667"},
            {"ort", "Köln"},
            {"telefon1", "0221-1"},
            {"telefax1", "0221-9"},
            {"lanr", "123456701"},
            {"bsnr", "381234500"},
            {"teilnahmeform", "Vertragsarzt"},
            {"arzttyp", "Hausarzt"},
            {"praxisart", "Einzelpraxis"}});
    insert(c, "v5_arzt", {{"enr", "E200"}, {"anr", "A200"}, {"vorname", "Udo"}, {"nachname", "Ohne"}});
    // The day codes differ in letter case on purpose: physician() expects "MO" and "Mo" to be
    // merged into Monday, while "xx" and "mO" must leave no trace. The times "800" and "930" lack
    // a leading zero and must come out as 08.00 and 09.30.
    for (const auto &[tag, von, bis] :
         {std::tuple{"MO", "800", "1200"}, std::tuple{"Mo", "1400", "1800"}, std::tuple{"DI", "930", "1230"},
          std::tuple{"xx", "0700", "0800"}, std::tuple{"mO", "0600", "0700"}})
        insert(c, "v5_arztoeffnungszeiten", {{"anr", "A100"}, {"tag", tag}, {"von", von}, {"bis", bis}});
    // Only "ALL" gets a name here. The rows below then cover three cases: a code with a name, a
    // code without one ("ZZZ"), and a code whose schwerpunkt is filled ("INN").
    insert(c, "v5_arztfachgebietestamm", {{"abkuerzung", "ALL"}, {"bezeichnung", "Allgemeinmedizin"}});
    insert(c, "v5_arztfachgebiete", {{"anr", "A100"}, {"abkuerzung", "ALL"}, {"schwerpunkt", ""}});
    insert(c, "v5_arztfachgebiete", {{"anr", "A100"}, {"abkuerzung", "ZZZ"}});
    insert(c, "v5_arztfachgebiete", {{"anr", "A100"}, {"abkuerzung", "INN"}, {"schwerpunkt", "Kardiologie"}});
    insert(c, "v5_arztleistungen", {{"anr", "A100"}, {"bezeichnung", "Akupunktur"}});
    insert(c, "v5_arzttexte", {{"enr", "E100"}, {"bezeichnung", "Erste Zeile"}});
    insert(c, "v5_arzttexte", {{"enr", "E100"}, {"bezeichnung", "Zweite Zeile"}});
    // Belongs to the other physician, so it shows up in the A100 result if the texts are read
    // without the enr condition.
    insert(c, "v5_arzttexte", {{"enr", "E200"}, {"bezeichnung", "fremd"}});
}

// Plants three KBV entries: 38101 with all details and a successor, 38102 as that successor, and
// 38103 whose successor number is nothing but blanks.
void kbv(const QString &c)
{
    insert(c, "v5_kbvstamm",
           {{"vknr", "38101"},
            {"kassenname", "AOK Test"},
            {"strasse", "Weg 1"},
            {"plz", "50667"},
            {"ort", "Köln"},
            {"postfach", "1234"},
            {"postfachplz", "50668"},
            {"postfachort", "Köln"},
            {"erstesquartal", "12010"},
            {"letztesquartal", "42099"},
            {"internet", "www.aok.example"},
            {"email", "a@aok.example"},
            {"folgevknr", "38102"}});
    insert(c, "v5_kbvstamm", {{"vknr", "38102"}, {"kassenname", "AOK Folge"}, {"folgevknr", ""}});
    // Five blanks are neither NULL nor an empty string, yet kbvEntry() expects no successor from
    // them.
    insert(c, "v5_kbvstamm", {{"vknr", "38103"}, {"kassenname", "Leer"}, {"folgevknr", "     "}});
    insert(c, "v5_kbvsuchnamen", {{"vknr", "38101"}, {"ort", "Köln"}});
    // Two seven-digit numbers that are treated differently: kbvEntry() expects "0012345"
    // unchanged, but "1234567" extended to "101234567".
    insert(c, "v5_kbvik", {{"vknr", "38101"}, {"ik", "0012345"}, {"erstesquartal", "12010"}});
    insert(c, "v5_kbvik", {{"vknr", "38101"}, {"ik", "1234567"}, {"erstesquartal", "12011"}});
    // 0 and 9 have a text, 12 has none. The row for 12 must still be listed, with an empty text.
    for (int bereich : {0, 9, 12})
        insert(c, "v5_kbvkt", {{"vknr", "38101"}, {"abrechnungsbereich", bereich}, {"kassenname", "AOK"}});
}

// Plants a hospital with three addresses and a four-part name, and a second one that consists of
// its own row alone.
void krankenhaus(const QString &c)
{
    insert(c, "v5_krankenhaus",
           {{"ik", "260100001"},
            {"kurzname", "Klinik"},
            {"institutionsart", "10"},
            {"gueltigab", "01.01.2000"},
            {"gueltigbis", "31.12.2099"},
            {"internet", "www.klinik.example"},
            {"telefon", "0221-100"}});
    // The value of anschriftsart decides where an address ends up in the details: 1 is the street
    // address, 2 the post-office box and 3 the grosskundenOrt field.
    insert(
        c, "v5_krankenhausanschrift",
        {{"ik", "260100001"}, {"anschriftsart", "1"}, {"strasse", "Hauptstr. 1"}, {"plz", "50667"}, {"ort", "Köln"}});
    insert(c, "v5_krankenhausanschrift",
           {{"ik", "260100001"}, {"anschriftsart", "2"}, {"postfach", "4711"}, {"plz", "50668"}, {"ort", "Köln"}});
    insert(c, "v5_krankenhausanschrift",
           {{"ik", "260100001"}, {"anschriftsart", "3"}, {"plz", "50669"}, {"ort", "Köln"}});
    insert(c, "v5_krankenhausname",
           {{"ik", "260100001"}, {"name1", "Klinik"}, {"name2", "am"}, {"name3", "Rhein"}, {"name4", "West"}});
    // Kind 17 has no text; the hospital has neither address nor name rows.
    insert(c, "v5_krankenhaus",
           {{"ik", "260100002"},
            {"kurzname", "Nur Stammsatz"},
            {"institutionsart", "17"},
            {"gueltigab", "01.01.2005"},
            {"telefon", ""}});
}

// Adds an institution with fixed kind and validity. The id is left to the table, so a test that
// needs it has to query it, as treeNode() does. Calling it twice with the same ik and tp adds two
// rows, which the link targets below rely on.
void inst(const QString &c, const QString &ik, const QString &tp, const QString &kurz)
{
    insert(c, "v5_institutionen",
           {{"ik", ik},
            {"teilprojekt", tp},
            {"kurzname", kurz},
            {"erw_institutionsart", 2},
            {"gueltigab", "01.01.2010"},
            {"gueltigbis", "31.12.2099"}});
}

// Plants one institution with two partners for treeNode(), then the targets for followLink(). The
// two groups use separate number ranges, 1091... and 1092..., so neither disturbs the other's
// results.
void baumUndVerweise(const QString &c)
{
    inst(c, "109100001", "4", "Baumkasse");
    insert(c, "v5_institutionsname",
           {{"ik", "109100001"}, {"teilprojekt", "4"}, {"name1", "Kasse"}, {"name3", "Nord"}}); // name2, name4 NULL
    // This partner sits in section 5 although the link to it is stored under section 4. Its name
    // is found only if the lookup by ik ignores the section.
    inst(c, "109100002", "5", "Partner 302");
    inst(c, "109100003", "4", "Partner 301");
    // The two links differ in partner and datenart only. "07" has no text in section 4 while "08"
    // has one, so treeNode() sees both an empty and a filled description.
    insert(c, "v5_institutionsverknuepfungen",
           {{"ik", "109100001"},
            {"vkgart", "01"},
            {"vkgpartnerik", "109100002"},
            {"datenart", "07"},
            {"uemart", "1"},
            {"teilprojekt", "4"}});
    insert(c, "v5_institutionsverknuepfungen",
           {{"ik", "109100001"},
            {"vkgart", "01"},
            {"vkgpartnerik", "109100003"},
            {"datenart", "08"},
            {"uemart", "1"},
            {"teilprojekt", "4"}});

    // Link targets: two §302 rows; a §301 row with only a post-office box; branch offices only; nothing.
    inst(c, "109200001", "5", "Erste 302");
    inst(c, "109200001", "5", "Zweite 302");
    insert(c, "v5_institutionsanschrift",
           {{"ik", "109200001"},
            {"teilprojekt", "5"},
            {"anschriftsart", "1"},
            {"strasse", "Allee 5"},
            {"plz", "10115"},
            {"ort", "Berlin"}});
    // Has an address of kind 2 but none of kind 1, which forces the fallback from street to
    // post-office box.
    inst(c, "109200002", "4", "Nur Postfach");
    insert(c, "v5_institutionsanschrift",
           {{"ik", "109200002"},
            {"teilprojekt", "4"},
            {"anschriftsart", "2"},
            {"postfach", "PF 12"},
            {"plz", "20095"},
            {"ort", "Hamburg"}});
    // Covers four states of the section column: empty string, "4", "5" and NULL. A QVariant
    // holding a QString counts as not null here, so the first row is named "Stelle " with nothing
    // after it, and only the last becomes "Stelle null". The expected rows in followLink_data()
    // depend on that difference.
    for (const QVariant &tp :
         {QVariant(QString()), QVariant(QStringLiteral("4")), QVariant(QStringLiteral("5")), QVariant()})
        insert(c, "v5_institutionsgeschaeftsstellen",
               {{"hauptik", "109000000"},
                {"geschaeftsik", "109200003"},
                {"name1", QStringLiteral("Stelle ") + (tp.isNull() ? QStringLiteral("null") : tp.toString())},
                {"plz", "01067"},
                {"ort", "Dresden"},
                {"strasse", "Gasse"},
                {"gueltigbis", "31.12.2099"},
                {"teilprojekt", tp}});
}

// Reduces each row to "short name|address", so one list comparison checks content, number and
// order. A row without an address ends in the bar, as in "AOK Folge|".
QStringList namen(const QList<verweisziel::Zeile> &rows)
{
    QStringList out;
    for (const verweisziel::Zeile &z : rows)
        out << z.node.FKurzname + QLatin1Char('|') + z.node.FAnschrift;
    return out;
}

} // namespace

// Qt Test runs each test slot once per backend and, within that, once per data row, with init()
// before and cleanup() after each run. Every run therefore starts from newly planted data, and no
// slot may count on what another one left behind.
class TestDirectoryDetails : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before m_de, which is built from it, so it is also destroyed after m_de.
    MainFields m_main;
    std::unique_ptr<Tumod_DeEncrypt> m_de;

private slots:
    // With "alle" set, all terms must occur in a row, otherwise one is enough. The terms may be
    // spread over different fields.
    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("alle");
        QTest::addColumn<QString>("shown"); // short names of the rows that stay visible
        QTest::newRow("empty box") << "" << false << "AOK Köln|BKK Bonn|aok klein";
        // Blanks yield no terms. "All of none" holds for each row, so everything stays visible,
        // whereas "one of none" in the next case holds for no row.
        QTest::newRow("blanks only, alle") << "   " << true << "AOK Köln|BKK Bonn|aok klein";
        QTest::newRow("blanks only, one") << "   " << false << "";
        QTest::newRow("letter case counts") << "aok" << false << "aok klein";
        QTest::newRow("either term") << "Köln Bonn" << false << "AOK Köln|BKK Bonn";
        // "AOK" is found in the short name and "50667" in the postal code of the same row.
        QTest::newRow("both terms, any fields") << "AOK 50667" << true << "AOK Köln";
        QTest::newRow("both terms missing one") << "AOK Bonn" << true << "";
        // The quotes keep the blank inside one term. As two separate terms, "Ring" alone would
        // already bring in AOK Köln, which lies at "Ring 1".
        QTest::newRow("quoted with blank") << "\"Ring 5\"" << false << "BKK Bonn";
        QTest::newRow("quoted, no such sequence") << "\"Ring 9\"" << false << "";
        // Each row ends its validity in 2099 and the first has the id 777, so any hit here means
        // that those fields were searched.
        QTest::newRow("validity and id are not searched") << "2099 777" << false << "";
        QTest::newRow("tab separates") << "Köln\tBonn" << false << "AOK Köln|BKK Bonn";
    }
    // Applies the filter to three fixed rows and joins the short names of those that pass, in
    // their original order.
    void filter()
    {
        QFETCH(QString, text);
        QFETCH(bool, alle);
        QFETCH(QString, shown);
        const QList<AdressenTreeData> rows = {
            zeile("101000001", "AOK Köln", "50667", "Köln", "Ring 1", "01.01.2010", "31.12.2099", "777"),
            zeile("102000002", "BKK Bonn", "53111", "Bonn", "Ring 5", "01.01.2010", "31.12.2099", "778"),
            zeile("103000003", "aok klein", "10115", "Berlin", "Weg", "01.01.2010", "31.12.2099", "779")};
        QStringList out;
        // The empty box is decided here, before the filter is called, so the "empty box" case says
        // nothing about how the filter itself treats an empty text.
        for (const AdressenTreeData &r : rows)
            if (text.isEmpty() || adressenfilter::adressDataIncludesSearchValue(
                                      r, text, alle ? adressenfilter::AlleBegriffe : adressenfilter::EinBegriff))
                out << r.FKurzname;
        QCOMPARE(out.join(QLatin1Char('|')), shown);
    }

    void terms()
    {
        // Runs of blanks separate terms, a doubled quote inside quotes stands for one quote
        // character, and a quote left open takes the rest of the text as its term.
        QCOMPARE(adressenfilter::begriffe(QStringLiteral("  a  \"b c\"  \"x\"\"y\" \"offen")),
                 QStringList({"a", "b c", "x\"y", "offen"}));
        // An empty pair of quotes gives no term, and the control character separates just as a
        // blank does.
        QCOMPARE(adressenfilter::begriffe(QStringLiteral("\"\" \x01 ")), QStringList());
    }

    // The column numbers select a field: 1 is the short name, 5 and 6 are start and end of
    // validity, 7 is the row id. The result is the expected sign for a against b.
    void sortOrder_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        // The validity columns sort in time, whatever the day and month say.
        QTest::newRow("date by year") << 6 << "01.01.2012"
                                      << "31.12.2010" << 1;
        QTest::newRow("date by month") << 5 << "01.12.2007"
                                       << "01.11.1996" << 1;
        QTest::newRow("same date") << 5 << "01.10.1996"
                                   << "01.10.1996" << 0;
        QTest::newRow("open validity first") << 6 << ""
                                             << "31.12.2010" << -1;
        // The first digit is the quarter and the rest the year, so the fourth quarter of 2011
        // precedes the first of 2012, although 42011 is greater both as a number and as text.
        QTest::newRow("quarter by year") << 5 << "42011"
                                         << "12012" << -1;
        QTest::newRow("quarter in the year") << 6 << "22012"
                                             << "12012" << 1;
        QTest::newRow("date before other text") << 5 << "01.01.2012"
                                                << "Allgemeinmedizin" << -1;
        QTest::newRow("speciality as text") << 5 << "Innere Medizin"
                                            << "Chirurgie" << 1;
        // February has no 31st day, so the value falls back to text and sorts after a real date.
        QTest::newRow("not a date is text") << 6 << "31.02.2010"
                                            << "01.01.2000" << 1;
        // Sorting ignores letter case, unlike the filter, where "aok" does not find "AOK Köln".
        QTest::newRow("lower case beside capitals") << 1 << "aok"
                                                    << "AOK" << 0;
        // Ä follows Z as it does by character code. A comparison by German dictionary rules would
        // place it near A and turn the sign.
        QTest::newRow("umlaut after Z") << 1 << "Ärztekasse"
                                        << "Zahnkasse" << 1;
        QTest::newRow("shorter first") << 1 << "AOK"
                                       << "AOK Nord" << -1;
        QTest::newRow("row id never sorts") << 7 << "1"
                                            << "2" << 0;
        QTest::newRow("no column") << -1 << "a"
                                   << "b" << 0;
    }
    // Checks each pair in both directions, so that swapping the rows flips the sign, as a sort
    // needs for a consistent order.
    void sortOrder()
    {
        QFETCH(int, column);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        AdressenTreeData x, y;
        // Puts the same pair of values into all four fields. For column 7 or -1 the rows thus
        // differ everywhere the test could look, and a result of 0 shows that no field was used in
        // place of the missing one.
        for (QString AdressenTreeData::*f : {&AdressenTreeData::FKurzname, &AdressenTreeData::FGueltigvon,
                                             &AdressenTreeData::FGueltigbis, &AdressenTreeData::FID}) {
            x.*f = a;
            y.*f = b;
        }
        // Compares exact values, so compareNodes() has to return -1, 0 or 1 and not just any
        // number of the right sign.
        QCOMPARE(adressenfilter::compareNodes(x, y, column), result);
        QCOMPARE(adressenfilter::compareNodes(y, x, column), -result);
    }

    // Global data: the rows added here repeat the whole class for each backend, and init() picks
    // up the current one with QFETCH_GLOBAL.
    void initTestCase_data() { testdb::addBackendColumn(), testdb::addBackendRows(); }
    // Order matters: the connection must be open before the tables can be created, and the tables
    // must exist before the fixtures insert into them. This also runs for the slots that never
    // touch the database, such as filter().
    void init()
    {
        QFETCH_GLOBAL(QString, backend);
        TESTDB_FRESH(backend, m_dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        coreschema::ensureDirectoryTables(conn::Main);
        db::Transaction tx(conn::Main);
        arzt(conn::Main);
        kbv(conn::Main);
        krankenhaus(conn::Main);
        baumUndVerweise(conn::Main);
        tx.commit();
        m_de = std::make_unique<Tumod_DeEncrypt>(m_main);
    }
    // Releases m_de before the connection is closed, the reverse of the order in init(). Qt Test
    // calls this after a failed run as well, so the next init() can open the database again.
    void cleanup()
    {
        m_de.reset();
        appdb::closeMain();
    }

    void physician()
    {
        // The lookup key is the anr. QVERIFY leaves the slot when the result is empty, so the
        // accesses through d below are reached only with a value.
        const std::optional<ArztDetail> d = kategoriedetails::arzt(conn::Main, QStringLiteral("A100"));
        QVERIFY(d);
        // The title "Dr. med." is stored for this physician but is not part of the name label.
        QCOMPARE(d->labels.value("lbl_ArztName"), QStringLiteral("Eva Roth"));
        QCOMPARE(d->labels.value("lbl_ArztOrt"), QStringLiteral("50667 Köln"));
        QCOMPARE(d->labels.value("lbl_ArztANR"), QStringLiteral("A100"));
        // Two Monday periods (capitals and capital initial), a three-digit time; other codes are no day.
        QCOMPARE(d->labels.value("lbl_ArztMontag"), QStringLiteral("08.00 - 12.00   14.00 - 18.00"));
        QCOMPARE(d->labels.value("lbl_ArztDienstag"), QStringLiteral("09.30 - 12.30"));
        QCOMPARE(d->labels.value("lbl_ArztMittwoch"), QString());
        QStringList fach;
        for (const FachgebieteTreeData &f : d->fachgebiete)
            fach << f.FFachgebiete;
        // A known code gives name and code, an unknown one only the code in brackets, and a filled
        // schwerpunkt replaces both: "INN" appears just as "Kardiologie".
        QCOMPARE(fach, QStringList({"Allgemeinmedizin(ALL)", "(ZZZ)", "Kardiologie"}));
        QCOMPARE(d->leistungen.size(), 1);
        QCOMPARE(d->texte, QStringList({"Erste Zeile", "Zweite Zeile"}));

        const std::optional<ArztDetail> ohne = kategoriedetails::arzt(conn::Main, QStringLiteral("A200"));
        QVERIFY(ohne);
        QCOMPARE(ohne->labels.value("lbl_ArztName"), QStringLiteral("Udo Ohne"));
        QCOMPARE(ohne->labels.value("lbl_ArztMontag"), QString());
        QCOMPARE(ohne->texte, QStringList({"fremd"}));
        // An unknown number gives an empty optional, which callers can tell apart from a physician
        // without details such as A200.
        QVERIFY(!kategoriedetails::arzt(conn::Main, QStringLiteral("A999")));
    }

    void kbvEntry()
    {
        const std::optional<KbvDetail> d = kategoriedetails::kbv(conn::Main, QStringLiteral("38101"));
        QVERIFY(d);
        QCOMPARE(d->kassenname, QStringLiteral("AOK Test"));
        QCOMPARE(d->hausOrt, QStringLiteral("50667 Köln"));
        QCOMPARE(d->postfachOrt, QStringLiteral("50668 Köln"));
        // The successor appears as a link row with its number and the fixed wording
        // "Folgekostenträger".
        QCOMPARE(d->folge.size(), 1);
        QCOMPARE(d->folge[0].FVerweiseAn, QStringLiteral("38102"));
        QCOMPARE(d->folge[0].FAls, QStringLiteral("Folgekostenträger"));
        QStringList iks, bereiche;
        for (const IKTreeData &i : d->iks)
            iks << i.FIK;
        for (const AbrechnungsbereichTreeData &b : d->abrechnungsbereiche)
            bereiche << b.FAbrechnungsbereich;
        // The prefix "10" is put before "1234567" to make nine digits, while the number starting
        // with "00" keeps its seven.
        QCOMPARE(iks, QStringList({"0012345", "101234567"}));
        QCOMPARE(bereiche, QStringList({"Primärabrechnung", "Schwangerschaftsabbruch", ""}));
        QCOMPARE(d->suchorte.size(), 1);
        QVERIFY(kategoriedetails::kbv(conn::Main, QStringLiteral("38103"))->folge.isEmpty());
        QVERIFY(!kategoriedetails::kbv(conn::Main, QStringLiteral("99999")));
    }

    void hospital()
    {
        const std::optional<KrankenhausDetail> d =
            kategoriedetails::krankenhaus(conn::Main, QStringLiteral("260100001"));
        QVERIFY(d);
        QCOMPARE(d->hausStrasse, QStringLiteral("Hauptstr. 1"));
        QCOMPARE(d->postfach, QStringLiteral("4711")); // a bare number, as stored
        QCOMPARE(d->postfachOrt, QStringLiteral("50668 Köln"));
        QCOMPARE(d->grosskundenOrt, QStringLiteral("50669 Köln"));
        QCOMPARE(d->bezeichnung, QStringLiteral("Klinik am Rhein West"));
        QCOMPARE(d->art, QStringLiteral("Krankenhaus nach § 107 (1) SGB V"));
        // No contact person is planted. The single entry comes from the telephone number in the
        // hospital's own row and is labelled "Zentrale"; the second hospital has an empty number
        // and so gets no entry.
        QCOMPARE(d->ansprechpartner.size(), 1);
        QCOMPARE(d->ansprechpartner[0].FAnsprechpartner, QStringLiteral("Zentrale"));
        QCOMPARE(d->ansprechpartner[0].FTelefon, QStringLiteral("0221-100"));

        // Without address and name rows the hospital still shows what its own row holds.
        const std::optional<KrankenhausDetail> nur =
            kategoriedetails::krankenhaus(conn::Main, QStringLiteral("260100002"));
        QVERIFY(nur);
        QCOMPARE(nur->ik, QStringLiteral("260100002"));
        QCOMPARE(nur->gueltigab, QStringLiteral("01.01.2005"));
        QCOMPARE(nur->art, QString());
        QCOMPARE(nur->bezeichnung, QString());
        QVERIFY(nur->ansprechpartner.isEmpty());
    }

    // Opens the details of one tree node in section 4, with a default OwnSite.
    void treeNode()
    {
        Query q(conn::Main);
        // The id is assigned on insert and may differ between runs and backends, so it is looked
        // up before the node is built.
        q.open(QStringLiteral("SELECT id FROM v5_institutionen WHERE ik = ?"), {QStringLiteral("109100001")});
        const BaumstrukturTreeData node{QStringLiteral("[109100001] Baumkasse"), q.field(QStringLiteral("id"))};
        const std::optional<KostentraegerDetail> d =
            kostentraegerdetails::baumknoten(conn::Main, OwnSite{}, QStringLiteral("4"), node);
        QVERIFY(d);
        QCOMPARE(d->vkartenIK, QStringLiteral("109100001"));
        QCOMPARE(d->bezeichnung, QStringLiteral("Kasse Nord")); // NULL lines skipped, no double blank
        // Both links are expected in the order in which baumUndVerweise() inserted them, since the
        // checks below address them by index.
        QCOMPARE(d->verweise.size(), 2);
        QCOMPARE(d->verweise[0].FEinrichtung, QStringLiteral("Partner 302")); // any section
        QCOMPARE(d->verweise[0].FInFormVon, QString());                       // "07" in §301
        QCOMPARE(d->verweise[1].FInFormVon, QStringLiteral("Digitalisierte Daten nach §301"));
    }

    // Each case names the category the link is followed in, the target number, the expected rows,
    // and whether those rows are branch offices.
    void followLink_data()
    {
        QTest::addColumn<int>("kategorie");
        QTest::addColumn<QString>("ziel");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("geschaeftsstellen");
        // "Zweite 302" has the same number and section but must not be listed.
        QTest::newRow("first of two §302 rows, street address")
            << int(Kategorie::K302) << "109200001" << QStringList{"Erste 302|Allee 5"} << false;
        QTest::newRow("no street address: the post-office box")
            << int(Kategorie::K301) << "109200002" << QStringList{"Nur Postfach|PF 12"} << false;
        // The office stored under section 5 drops out. Offices with an empty or NULL section
        // belong to any section and stay.
        QTest::newRow("§301: branch offices without a section or of §301")
            << int(Kategorie::K301) << "109200003"
            << QStringList{"Stelle |Gasse", "Stelle 4|Gasse", "Stelle null|Gasse"} << true;
        // §300 matches neither "4" nor "5", so only the two offices without a section are left.
        QTest::newRow("§300: branch offices without a section only")
            << int(Kategorie::K300) << "109200003" << QStringList{"Stelle |Gasse", "Stelle null|Gasse"} << true;
        QTest::newRow("found nowhere") << int(Kategorie::K301) << "999999999" << QStringList{} << false;
        // For KBV the target is a vknr and not an ik. The entry 38102 has no street, hence the
        // empty part after the bar.
        QTest::newRow("KBV follow-on") << int(Kategorie::KBV) << "38102" << QStringList{"AOK Folge|"} << false;
        // The number exists as a hospital, so the empty list comes from the category and not from
        // a missing row.
        QTest::newRow("hospitals have no links") << int(Kategorie::KH) << "260100001" << QStringList{} << false;
    }
    void followLink()
    {
        QFETCH(int, kategorie);
        QFETCH(QString, ziel);
        QFETCH(QStringList, rows);
        QFETCH(bool, geschaeftsstellen);
        int schritt = 0;
        const QList<verweisziel::Zeile> out =
            verweisziel::zeilen(conn::Main, *m_de, Kategorie(kategorie), ziel, schritt);
        // The list is compared first because the loop below checks nothing when no rows come back.
        QCOMPARE(namen(out), rows);
        for (const verweisziel::Zeile &z : out)
            QCOMPARE(z.art == AdressenArt::Geschaeftsstelle, geschaeftsstellen);
    }
};

// Provides a main() with a QCoreApplication and no GUI, so the test runs without a display. The
// moc include after it is needed because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestDirectoryDetails)
#include "tst_directorydetails.moc"

// The tests and chains of the master check on the work tables and a small directory of either engine: the address
// test with its letters, corrections and chain rows; the link test against the own site; the chains of both sides
// with their status letters, one error per row.
#include "app/coreschema.h"
#include "exports/report.h"
#include "fakejobcontext.h"
#include "mastercheck/checklog.h"
#include "mastercheck/fehlerlisten.h"
#include "mastercheck/steps.h"
#include "mastercheck/worktables.h"
#include "pdfseiten.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pruefung;

namespace {
// Name of the connection that all helpers and steps use; SETUP opens it and cleanup() closes it.
const QString L = QStringLiteral("local");

void ins(const QString &table, const QVariantMap &row)
{
    testdb::insertRow(L, table, row);
}

// Gives one text per row with the fields joined by a bar. A field without content leaves nothing
// between its bars, so C1|| is C1 followed by two empty fields.
QStringList rows(const QString &sql, const QVariantList &values = {})
{
    return testdb::rowTexts(L, sql, values);
}

// The kind is a sum of bits, as the cases below use it: 1 VIK, 2 main cost bearer, 4 logical
// office, 8 physical office, 64 closed. It is a QVariant so that a test can pass an empty one and
// store an institution without a kind.
void institution(const QString &ik, const QString &tp, const QVariant &art, const QString &kurzname)
{
    ins(QStringLiteral("v5_institutionen"),
        {{"ik", ik}, {"teilprojekt", tp}, {"erw_institutionsart", art}, {"kurzname", kurzname}});
}

// Kind "1" is a street address and "2" a post box in these tests; the field that does not apply is
// passed as empty text.
void anschrift(const QString &ik, const QString &tp, const QString &art, const QString &strasse,
               const QString &postfach, const QString &plz, const QString &ort)
{
    ins(QStringLiteral("v5_institutionsanschrift"), {{"ik", ik},
                                                     {"teilprojekt", tp},
                                                     {"anschriftsart", art},
                                                     {"strasse", strasse},
                                                     {"postfach", postfach},
                                                     {"plz", plz},
                                                     {"ort", ort}});
}

void vkg(const QString &ik, const QString &art, const QString &partner, const QString &tp,
         const QVariantMap &extra = {})
{
    QVariantMap r{{"ik", ik}, {"vkgart", art}, {"vkgpartnerik", partner}, {"teilprojekt", tp}};
    // Values in extra replace those set above under the same key, and its other keys become
    // further columns of the row.
    r.insert(extra);
    ins(QStringLiteral("v5_institutionsverknuepfungen"), r);
}

// The q_ columns are the hospital's own side of the link, z_ik the target it points to. The name
// is made from the number: A becomes "Name A".
void link(const QString &hktr, const QString &ik, const QString &anschrift, const QString &plz, const QString &ort,
          const QString &tp = QStringLiteral("4"), const QString &status = QString(), const QString &zIk = QString())
{
    ins(QStringLiteral("v5_ktr_verknuepfung"), {{"q_hktr", hktr},
                                                {"q_ik", ik},
                                                {"q_bezeichnung", QStringLiteral("Name ") + hktr},
                                                {"q_anschrift", anschrift},
                                                {"q_plz", plz},
                                                {"q_ort", ort},
                                                {"teilprojekt", tp},
                                                {"status", status},
                                                {"z_ik", zIk}});
}

// The sub-project is 4 unless extra says otherwise. The name follows the number, so L1 is called
// "K L1", which is the target name that ketten() writes into its link.
void stamm(const QString &hktr, const QString &ik, const QVariantMap &extra = {})
{
    QVariantMap r{{"hktr", hktr}, {"ik", ik}, {"teilprojekt", "4"}, {"kname", QStringLiteral("K ") + hktr}};
    r.insert(extra);
    ins(QStringLiteral("v5_boss_stamm"), r);
}

// What a test keeps from step to step: the temporary directory with its files, the job context
// that collects the messages and the input of the run. The steps of one test share these and the
// connection L, so the tables one step fills are what the next one reads.
struct Harness {
    QTemporaryDir dir;
    FakeJobContext ctx;
    RunInput in;
    kis::Connection none; // the steps here read no hospital system

    // True when the step ended without setting KTRFehler. The Env is built anew for each call
    // around the shared context and input.
    bool step(const StepDef &def)
    {
        Env env(ctx, L, none, in);
        runStep(env, def);
        return !env.KTRFehler;
    }
};

// A macro and not a function, because it declares backend and location in the test itself; a test
// using it cannot have variables of these names. The program folder is turned to the temporary
// directory, where files such as the log then go, and the tables are created once the connection
// is open. The last four values describe the own site, and linkTest() depends on them: state 05,
// provider kind 12 and IK 260910011 decide which links of the directory apply.
#define SETUP(h)                                                                                                       \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, (h).dir, location);                                                                          \
    paths::setProgramFolder((h).dir.path());                                                                           \
    db::open(location, L);                                                                                             \
    worktables::ensure(L);                                                                                             \
    coreschema::ensureDirectoryTables(L);                                                                              \
    (h).in.lokalIK = QStringLiteral("260910011");                                                                      \
    (h).in.bundesland = QStringLiteral("05");                                                                          \
    (h).in.kvBezirk = QStringLiteral("20");                                                                            \
    (h).in.leistungserbringerArt = QStringLiteral("12");

} // namespace

// Runs each test once per backend row and, where a test has data of its own, once per combination
// of the two. Each run that touches the database starts with SETUP on a fresh one, so no test
// depends on rows left by another.
class TestKetten : public QObject {
    Q_OBJECT
private slots:
    // Data of initTestCase is global in Qt Test: the backend column is what QFETCH_GLOBAL reads in
    // the tests and in SETUP.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Qt Test calls this after each data row, also after a failed or skipped one, so the next
    // SETUP can open L again. By then the Harness is gone and with it the directory the program
    // folder pointed to, which is why the folder is reset.
    void cleanup()
    {
        db::close(L);
        paths::setProgramFolder(QString());
    }

    // The number is what follows the word with blanks and punctuation taken out: "Postfach 12 34"
    // gives 1234. An address without the word gives empty text, which stands for "no post box".
    void postfachNummer_data()
    {
        QTest::addColumn<QString>("anschrift");
        QTest::addColumn<QString>("nummer");
        QTest::newRow("blanks inside") << "Postfach 12 34"
                                       << "1234";
        QTest::newRow("colon") << "Postfach:4711"
                               << "4711";
        QTest::newRow("written together keeps its first digit") << "Postfach4711"
                                                                << "4711";
        QTest::newRow("case and surrounding blanks") << "  POSTFACH. 99 "
                                                     << "99";
        QTest::newRow("no box") << "Hauptstr. 1"
                                << "";
    }
    void postfachNummer()
    {
        QFETCH_GLOBAL(QString, backend);
        // The function works on text alone, so one backend is enough and the other would repeat
        // the same check.
        if (backend != QLatin1String("sqlite"))
            QSKIP("no database involved");
        QFETCH(QString, anschrift);
        QFETCH(QString, nummer);
        QCOMPARE(pruefung::postfachNummer(anschrift), nummer);
    }

    // The two systems differ in two points: the letter C for a street that is not found, and the
    // main cost bearer taken into the chain.
    void adressTest_data()
    {
        QTest::addColumn<int>("kis");
        QTest::newRow("BOSS") << int(BOSS);
        QTest::newRow("SAP") << int(SAP);
    }
    // Runs the address test over eight links and checks the four things it leaves behind: the
    // letters, the corrections, the kinds in the hospital's master rows and the new chain rows.
    // Results are read in the order of id, which is the order of insertion, so moving a link()
    // call also moves the expected texts.
    void adressTest()
    {
        Harness h;
        SETUP(h);
        QFETCH(int, kis);
        h.in.kis = kis;
        // A: street agrees in any letter case, kind 3 (VIK and main cost bearer).
        institution("100000001", "4", 3, "Kurz A");
        anschrift("100000001", "4", "1", "Hauptstr. 1", "", "10115", "Berlin");
        // B: street differs, kind 2.
        institution("100000002", "4", 2, "Kurz B");
        anschrift("100000002", "4", "1", "Weg 2", "", "20000", "Hamburg");
        // C: box only, kind 1.
        institution("100000003", "4", 1, "Kurz C");
        anschrift("100000003", "4", "2", "", "4711", "30000", "Hannover");
        // D: street only, asked for a box.
        institution("100000004", "4", 5, "Kurz D");
        anschrift("100000004", "4", "1", "Ring 4", "", "40000", "Essen");
        // E: no address; F: an address in the other sub-project only.
        institution("100000005", "4", 1, "Kurz E");
        anschrift("100000006", "5", "1", "Allee 6", "", "60000", "Mainz");

        link("A", "100000001", "HAUPTSTR. 1", "10115", "berlin");
        // Starts with the letter A to show that a new letter is appended: the expected status is
        // AD, not D.
        link("B", "100000002", "Weg 3", "20000", "Hamburg", "4", "A");
        link("C1", "100000003", "Gasse 1", "30000", "Hannover");
        // Same institution as C1, but asked by its box. The number taken from the text, 4711,
        // equals the directory's, so this link agrees while C1 does not.
        link("C2", "100000003", "Postfach4711", "30000", "Hannover");
        link("D", "100000004", "Postfach 12 34", "40000", "Essen");
        // E1 and E2 point to the same institution without an address and differ only in asking for
        // a box or a street. That splits the result: E1 gets C in both systems, E2 only in an SAP
        // run.
        link("E1", "100000005", "Postfach 1", "50000", "Ulm");
        link("E2", "100000005", "Gasse 5", "50000", "Ulm");
        link("F", "100000006", "Allee 6", "60000", "Mainz");
        // Master rows start without a kind and with six zeros as the main cost bearer, so whatever
        // kind shows up below was written by the step.
        for (const char *k : {"A", "B", "C1", "C2", "D", "E1", "E2", "F"})
            stamm(QLatin1String(k), QString(), {{"verweishkt", QStringLiteral("000000")}});
        // Gives C2 alone a real main cost bearer, so that one chain of a Boss run has something to
        // carry over.
        db::exec(L, QStringLiteral("UPDATE v5_boss_stamm SET verweishkt = '200000009' WHERE hktr = 'C2'"));

        QVERIFY(h.step(KTR_Adressen_testen()));
        // C1, E2 and F ask for a street that the directory does not hold for sub-project 4. An SAP
        // run marks them with C, a Boss run leaves them without a letter.
        const QString c = kis == SAP ? QStringLiteral("C") : QString();
        QCOMPARE(rows(QStringLiteral("SELECT q_hktr, status FROM v5_ktr_verknuepfung ORDER BY id")),
                 (QStringList{"A|", "B|AD", "C1|" + c, "C2|", "D|D", "E1|C", "E2|" + c, "F|" + c}));
        // Only the links that received a D get a correction: the o_ column keeps the hospital's
        // text, the t_ columns hold the directory's address. For D that is the street Ring 4 in
        // place of the box asked for.
        QCOMPARE(rows(QStringLiteral("SELECT hktr, o_anschrift, t_bezeichnung, t_anschrift, t_plz, t_ort, teilprojekt "
                                     "FROM v5_ktr_adresskorrektur ORDER BY id")),
                 (QStringList{"B|Weg 3|Kurz B|Weg 2|20000|Hamburg|4", "D|Postfach 12 34|Kurz D|Ring 4|40000|Essen|4"}));
        // The kind is copied where an address was found to compare with, even if it differed. The
        // mark i goes to kinds that contain the VIK bit: 3, 1 and 5 have it, B with 2 does not.
        // C1, E1, E2 and F stay empty.
        QCOMPARE(rows(QStringLiteral("SELECT hktr, institutionsart, tstatus FROM v5_boss_stamm ORDER BY id")),
                 (QStringList{"A|3|i", "B|2|", "C1||", "C2|1|i", "D|5|i", "E1||", "E2||", "F||"}));
        // One chain per VIK; in a Boss run the VIKs' main cost bearers, six zeros being none.
        const QString hkt = kis == BOSS ? QStringLiteral("200000009|C2") : QStringLiteral("|");
        QCOMPARE(rows(QStringLiteral("SELECT vhktr, ovik, ovik_anschrift, ohkt, hhktr, teilprojekt FROM v5_ktr_kette "
                                     "ORDER BY id")),
                 (QStringList{"A|100000001|HAUPTSTR. 1|||4", "C2|100000003|Postfach4711|" + hkt + "|4",
                              "D|100000004|Postfach 12 34|||4"}));
    }

    // The status column holds the letters before the step, expected those after it. An address
    // error D does not stop the link test, so D becomes DG, whereas A and C do and stay as they
    // were.
    void linkTest_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariantMap>("directoryLink"); // empty: none
        QTest::addColumn<QString>("expected");
        // Has to hold at least one key, since linkTest() takes an empty map as "write no link". An
        // empty federal state restricts nothing.
        const QVariantMap plain{{"lebld", ""}};
        QTest::newRow("no directory link") << "" << QVariantMap() << "G";
        QTest::newRow("any link confirms") << "" << plain << "";
        QTest::newRow("address differs and no link") << "D" << QVariantMap() << "DG";
        QTest::newRow("target missing: skipped") << "A" << QVariantMap() << "A";
        QTest::newRow("IK unknown: skipped") << "DC" << QVariantMap() << "DC";
        QTest::newRow("another federal state") << "" << QVariantMap{{"lebld", "03"}} << "G";
        QTest::newRow("all federal states") << "" << QVariantMap{{"lebld", "99"}} << "";
        // An empty QVariant is stored as NULL. A link without a district must still confirm; in
        // SQL a comparison with NULL is never true, so a plain comparison of districts would lose
        // this row.
        QTest::newRow("own federal state, NULL district")
            << "" << QVariantMap{{"lebld", "05"}, {"lebzk", QVariant()}} << "";
        // The own site has provider kind 12: a link for group 10 covers it, one for 11 belongs to
        // another provider and does not confirm.
        QTest::newRow("provider group 10") << "" << QVariantMap{{"acode", "10"}} << "";
        QTest::newRow("another provider 11") << "" << QVariantMap{{"acode", "11"}} << "G";
        QTest::newRow("reserved for another IK") << "" << QVariantMap{{"abik", "999999999"}} << "G";
        QTest::newRow("reserved for us") << "" << QVariantMap{{"abik", "260910011"}} << "";
    }
    // One link from the hospital to the target 300000003, tested against at most one directory
    // link of sub-project 4. The same link in sub-project 5 stands there in every case; were the
    // sub-project not compared, the rows expecting G without a directory link would come out
    // empty.
    void linkTest()
    {
        Harness h;
        SETUP(h);
        QFETCH(QString, status);
        QFETCH(QVariantMap, directoryLink);
        QFETCH(QString, expected);
        link("1", "100000001", "", "", "", "4", status, "300000003");
        if (!directoryLink.isEmpty())
            vkg("100000001", "03", "300000003", "4", directoryLink);
        // A link of the other sub-project never confirms.
        vkg("100000001", "03", "300000003", "5");
        // A missing confirmation shows as a letter in the status, not as a failed step, so step()
        // returns true in all cases.
        QVERIFY(h.step(KTR_Verknuepfungen_testen()));
        QCOMPARE(rows(QStringLiteral("SELECT status FROM v5_ktr_verknuepfung")), QStringList{expected});
    }

    // Takes the chain steps through one small world in the order of a run. The o side of a chain
    // is what the hospital system says, the t side what the directory says; the status letters
    // then come from comparing the two, and at the end each letter gets a row of its own.
    void ketten()
    {
        Harness h;
        SETUP(h);
        h.in.kis = SAP;
        // Hospital system: VIK V1 sends to L1, whose office P1 is the physical one; H1 (kind 6) is a main cost
        // bearer in no chain; H4 (kind 6) has no office; H2 (kind 4) and H3 (not in the exchange) get no chain.
        stamm("V1", "101", {{"institutionsart", "1"}, {"tstatus", "i"}, {"teilnehmer301", "J"}});
        stamm("V9", "999", {{"institutionsart", "1"}, {"tstatus", "i"}});
        // verweisdav names the next office by its number: L1 leads to P1. P1 names X, which has no
        // row, so the hospital's side of the chain ends there.
        stamm("L1", "301", {{"verweisdav", "P1"}, {"anschrift", "Weg L"}});
        stamm("P1", "401", {{"verweisdav", "X"}});
        // Kind 6 is 2 + 4, main cost bearer and logical office. H1 is in no chain yet, so the step
        // for remaining main cost bearers has to add it.
        stamm("H1", "201", {{"institutionsart", "6"}, {"verweisdav", "L1"}, {"teilnehmer301", "J"}});
        stamm("H2", "202", {{"institutionsart", "4"}, {"teilnehmer301", "J"}});
        stamm("H3", "203", {{"institutionsart", "6"}, {"teilnehmer301", "N"}});
        stamm("H4", "204", {{"institutionsart", "6"}, {"teilnehmer301", "J"}});
        stamm("H5", "205", {{"institutionsart", ""}, {"teilnehmer301", "J"}});
        ins(QStringLiteral("v5_ktr_verknuepfung"), {{"q_hktr", "V1"},
                                                    {"teilprojekt", "4"},
                                                    {"z_hktr", "L1"},
                                                    {"z_ik", "301"},
                                                    {"z_bezeichnung", "K L1"},
                                                    {"z_anschrift", "Weg L"}});
        // The VIK chains are put in by hand, as the address test that normally leads to them does
        // not run here.
        Writer w(L);
        kettenzeileEinfuegen(w, QStringLiteral("V1"), QStringLiteral("101"), QStringLiteral("4"), QStringLiteral("V"),
                             QString(), QString(), QString());
        // A VIK the directory does not know at all: its chain is cleaned away in an SAP run.
        kettenzeileEinfuegen(w, QStringLiteral("V9"), QStringLiteral("999"), QStringLiteral("4"), QStringLiteral("N"),
                             QString(), QString(), QString());

        // Directory: 101 leads by "01" to 201; 201 (kind 2) by "03" to 301 (a "05" link first is not followed);
        // 301 (kind 4) by "02" to 402; 204 (kind 68, closed and logical) is its own LOG and PHY.
        institution("101", "4", 1, "VIK 101");
        anschrift("101", "4", "1", "Str 101", "", "11111", "A");
        institution("201", "4", 2, "HKT 201");
        anschrift("201", "4", "2", "", "201", "22222", "B");
        institution("301", "4", 4, "LOG 301");
        anschrift("301", "4", "1", "Str 301", "", "33333", "C");
        institution("402", "4", 8, "PHY 402");
        institution("204", "4", 68, "HKT 204");
        anschrift("204", "4", "1", "Str 204", "", "44444", "D");
        vkg("101", "01", "201", "4");
        // Inserted before the link to 301 on purpose: a search that took the first "03" link
        // without looking at datenart would end at 399.
        vkg("201", "03", "399", "4", {{"datenart", "05"}});
        vkg("201", "03", "301", "4", {{"datenart", "07"}});
        vkg("301", "02", "402", "4");

        // The order counts. The hospital's side is completed first, then the directory's side is
        // followed link by link: from tvik to thkt, from there to tlog and on to tphy. The
        // cleaning comes last and takes away the chain of V9.
        for (const StepDef &d :
             {KTR_Kette_bilden(), KTR_Kette_HKTeinfuegen(), KTR_Kette_QuendalVIK(), KTR_Kette_QuendalHKT(),
              KTR_Kette_QuendalVIKHKT(), KTR_Kette_QuendalLOG(), KTR_Kette_QuendalPHY(), KTR_Kette_Saeuberung()})
            QVERIFY2(h.step(d), qPrintable(d.name));
        const QString cols = QStringLiteral("vhktr, hhktr, ohktr, phktr, ovik, ohkt, olog, ophy, tvik, thkt, tlog, "
                                            "tphy, olog_anschrift, thkt_anschrift, tphy_bezeichnung");
        // In the first row the hospital knows no main cost bearer, so ohkt is empty while thkt is
        // 201, and the physical offices differ, 401 against 402. The address of thkt reads 201
        // because that institution has a post box with this number. H4 has no office in the
        // hospital system, while the directory gives 204 for all three links.
        QCOMPARE(rows(QStringLiteral("SELECT %1 FROM v5_ktr_kette ORDER BY id").arg(cols)),
                 (QStringList{"V1||L1|P1|101||301|401|101|201|301|402|Weg L|201|PHY 402",
                              "|H1|L1|P1||201|301|401||201|301|402|Weg L|201|PHY 402",
                              "|H4||||204||||204|204|204||Str 204|HKT 204"}));
        // L1, P1, H1 and H4 started without a mark and now carry i because they are part of a
        // chain. H2, H3 and H5 were left out and stay empty.
        QCOMPARE(rows(QStringLiteral("SELECT hktr, tstatus FROM v5_boss_stamm ORDER BY id")),
                 (QStringList{"V1|i", "V9|i", "L1|i", "P1|i", "H1|i", "H2|", "H3|", "H4|i", "H5|"}));

        QVERIFY(h.step(KTR_Kette_Status()));
        // H, L and P stand for a difference in main cost bearer, logical and physical office. V1:
        // empty against 201 gives H, 301 equals 301, 401 against 402 gives P, so HP. H1 differs in
        // the physical office only. H4 agrees on 204 as main cost bearer but has no offices, so
        // LP.
        QCOMPARE(rows(QStringLiteral("SELECT tstatus FROM v5_ktr_kette ORDER BY id")), (QStringList{"HP", "P", "LP"}));
        // The statuses HP, P and LP have five letters, so three rows become five.
        QVERIFY(h.step(KTR_Kette_EinFehlerProZeile()));
        // One error per row; the row they were copied from is gone.
        QCOMPARE(rows(QStringLiteral("SELECT vhktr, hhktr, tphy, tstatus FROM v5_ktr_kette ORDER BY id")),
                 (QStringList{"V1||402|H", "V1||402|P", "|H1|402|P", "|H4|204|L", "|H4|204|P"}));
        // Once split, a second pass copies each row to itself.
        QVERIFY(h.step(KTR_Kette_EinFehlerProZeile()));
        // Still five: a row with one letter is replaced by one copy, so repeating the step does
        // not multiply the rows.
        QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_kette")), QStringList{"5"});
    }

    // When a link of the directory side is the institution itself and when it follows the directory's link.
    void verzeichnisArten_data()
    {
        // The column glied picks the step, art is the kind of institution 500, and erwartet is the
        // IK the step must find: 500 itself or its partner 600. The kinds are sums of bits: 68 is
        // 64 + 4, 12 is 8 + 4, 3 is 2 + 1.
        QTest::addColumn<QString>("glied");
        QTest::addColumn<int>("art");
        QTest::addColumn<QString>("erwartet");
        QTest::newRow("LOG: closed and logical") << "LOG" << 68 << "500";
        QTest::newRow("LOG: closed only") << "LOG" << 64 << "500";
        QTest::newRow("LOG: main cost bearer and logical") << "LOG" << 6 << "500";
        QTest::newRow("LOG: main cost bearer follows 03") << "LOG" << 2 << "600";
        QTest::newRow("PHY: logical and physical") << "PHY" << 12 << "500";
        QTest::newRow("PHY: logical follows 02") << "PHY" << 4 << "600";
        QTest::newRow("HKT of a VIK: main cost bearer") << "VIKHKT" << 3 << "500";
        QTest::newRow("HKT of a VIK: 512 counts as one") << "VIKHKT" << 512 << "500";
        QTest::newRow("HKT of a VIK: follows 01") << "VIKHKT" << 1 << "600";
    }
    // One body for three steps. Institution 500 always has a link to 600, so a result of 500
    // proves that the step stopped at the institution because of its kind and not for want of a
    // link.
    void verzeichnisArten()
    {
        Harness h;
        SETUP(h);
        QFETCH(QString, glied);
        QFETCH(int, art);
        QFETCH(QString, erwartet);
        // The link to be found starts at 500 (thkt, tlog or tvik), its partner is 600.
        institution("500", "4", art, "Fünfhundert");
        anschrift("500", "4", "1", "Str 5", "", "55555", "F");
        institution("600", "4", 0, "Sechshundert");
        anschrift("600", "4", "1", "Str 6", "", "66666", "S");
        // The kind of link each step follows: 03 to the logical office, 02 to the physical one, 01
        // from a VIK to its main cost bearer.
        const QString vkgart = glied == QLatin1String("LOG") ? "03" : glied == QLatin1String("PHY") ? "02" : "01";
        vkg("500", vkgart, "600", "4");
        // The step for the HKT of a VIK takes the kind from the hospital's master row, the other
        // two from the directory, so art is written to both.
        stamm("V", "500", {{"institutionsart", QString::number(art)}});
        // All three possible starting columns hold 500, so the same row serves whichever step is
        // chosen.
        ins(QStringLiteral("v5_ktr_kette"), {{"vhktr", "V"},
                                             {"teilprojekt", "4"},
                                             {"tvik", "500"},
                                             {"thkt", "500"},
                                             {"tlog", "500"},
                                             {"tvik_bezeichnung", "Fünfhundert"},
                                             {"thkt_bezeichnung", "Fünfhundert"},
                                             {"tlog_bezeichnung", "Fünfhundert"}});
        // A second chain without any link: its columns come out empty, not those of the row before.
        ins(QStringLiteral("v5_ktr_kette"), {{"vhktr", "W"}, {"teilprojekt", "4"}, {"thkt", "700"}, {"tlog", "700"}});
        // W needs a master row with a kind that is a number: without one, the step for the HKT of
        // a VIK ends with an error, as umwandlungsfehler() shows.
        stamm("W", "", {{"institutionsart", "0"}});
        institution("700", "4", 0, "Siebenhundert");
        const StepDef d = glied == QLatin1String("LOG")   ? KTR_Kette_QuendalLOG()
                          : glied == QLatin1String("PHY") ? KTR_Kette_QuendalPHY()
                                                          : KTR_Kette_QuendalVIKHKT();
        QVERIFY(h.step(d));
        const QString spalte = glied == QLatin1String("LOG") ? "tlog" : glied == QLatin1String("PHY") ? "tphy" : "thkt";
        // The second text is a lone bar: IK and name of W are both empty. Had the values of the
        // first chain been kept, 500 or 600 would appear there.
        QCOMPARE(rows(QStringLiteral("SELECT %1, %1_bezeichnung FROM v5_ktr_kette ORDER BY id").arg(spalte)),
                 (QStringList{erwartet + (erwartet == QLatin1String("500") ? "|Fünfhundert" : "|Sechshundert"), "|"}));
        // The partner's address in the log: the HKT of a VIK writes it less indented than the offices.
        if (erwartet == QLatin1String("600")) {
            // Checked just for the followed link, since there the address of the partner 600 is
            // looked up and logged.
            QString log;
            QVERIFY(ansi::readTextFile(checklog::ktrLogPath(), log));
            const QString zeile =
                (glied == QLatin1String("VIKHKT") ? QStringLiteral(" ->        ") : QStringLiteral(" ->          ")) +
                QStringLiteral("Anschrift(1) gefunden\r\n");
            // Exactly 15 characters have to stand between the start of the line and the arrow
            // text. Together with the escaped blanks this pins the indentation, which a plain
            // contains() on the text would not.
            QVERIFY2(log.contains(QRegularExpression(QStringLiteral("\\n.{15}") + QRegularExpression::escape(zeile))),
                     qPrintable(log));
        }
    }

    // A kind that is no whole number, or a VIK without its kind, ends the step that reads it with its message.
    void umwandlungsfehler_data()
    {
        // In the column fall, "ohne Zeile" means that the VIK gets no master row; any other text
        // is stored as its kind. The empty text is therefore a row whose kind is missing, not a
        // missing row.
        QTest::addColumn<QString>("glied");
        QTest::addColumn<QString>("fall");
        QTest::addColumn<QString>("meldung");
        QTest::newRow("remaining main cost bearers: a kind of letters")
            << "HKT"
            << "x" << fehlerText(QStringLiteral("HKTs einfügen"));
        QTest::newRow("HKT of a VIK: no row of the VIK")
            << "VIKHKT"
            << "ohne Zeile" << fehlerText(QStringLiteral("HKTs durch VIKs ermitteln aus Quendal"));
        QTest::newRow("HKT of a VIK: no kind")
            << "VIKHKT"
            << "" << fehlerText(QStringLiteral("HKTs durch VIKs ermitteln aus Quendal"));
        // Here the kind in question is that of institution 500, the tlog of the chain, which the
        // test stores without one.
        QTest::newRow("PHY: the LOG has no kind") << "PHY"
                                                  << "" << fehlerText(QStringLiteral("PHY DAVs aus Quendal"));
    }
    // The failing value lies in a different place per step: HKT and VIKHKT stumble over the master
    // row of V, PHY over the directory's institution 500. The data are otherwise the same for all
    // of them.
    void umwandlungsfehler()
    {
        Harness h;
        SETUP(h);
        QFETCH(QString, glied);
        QFETCH(QString, fall);
        QFETCH(QString, meldung);
        if (fall != QLatin1String("ohne Zeile"))
            stamm("V", "500", {{"institutionsart", fall}, {"teilnehmer301", "J"}});
        ins(QStringLiteral("v5_ktr_kette"), {{"vhktr", "V"}, {"teilprojekt", "4"}, {"tvik", "500"}, {"tlog", "500"}});
        institution("500", "4", QVariant(), "Fünfhundert");
        const StepDef d = glied == QLatin1String("HKT")      ? KTR_Kette_HKTeinfuegen()
                          : glied == QLatin1String("VIKHKT") ? KTR_Kette_QuendalVIKHKT()
                                                             : KTR_Kette_QuendalPHY();
        QVERIFY(!h.step(d));
        // Compares the whole list, so a second message after the first would fail the test as
        // well.
        QCOMPARE(h.ctx.messageTexts(), QStringList{meldung});
    }

    // Checks the four error lists from choice to paper: the warnings for incomplete choices, the
    // rows each order selects, and the PDFs. Sub-project 4 answers to §301 and 5 to §302, and the
    // rows are spread over both so that a wrong filter shows.
    void fehlerlisten()
    {
        Harness h;
        SETUP(h);
        using fehlerlisten::Auswahl;
        using fehlerlisten::Liste;
        // The IK in ovik tells the five chains apart in the results. X and the empty status are
        // there to be left out of the list.
        for (const auto &[tp, letter, vik] :
             {std::tuple{"4", "H", "101"}, std::tuple{"4", "P", "102"}, std::tuple{"5", "L", "103"},
              std::tuple{"4", "X", "104"}, std::tuple{"4", "", "105"}})
            ins(QStringLiteral("v5_ktr_kette"), {{"teilprojekt", tp},
                                                 {"tstatus", letter},
                                                 {"ovik", vik},
                                                 {"ovik_bezeichnung", QStringLiteral("AOK Süd")},
                                                 {"ohkt", "201"},
                                                 {"thkt", "202"}});
        // Two links with C and two with A, in each pair one per sub-project. DC and AG carry a
        // second letter, so a list that compared the whole status would miss C5 and A5.
        link("C4", "1", "Weg", "1", "Ulm", "4", "C");
        link("C5", "2", "Weg", "1", "Ulm", "5", "DC");
        link("A4", "3", "Weg", "1", "Ulm", "4", "A");
        link("A5", "4", "Weg", "1", "Ulm", "5", "AG");
        for (const char *tp : {"4", "5"})
            ins(QStringLiteral("v5_ktr_adresskorrektur"), {{"hktr", QStringLiteral("K") + QLatin1String(tp)},
                                                           {"o_ik", "100000001"},
                                                           {"o_bezeichnung", "AOK"},
                                                           {"o_anschrift", "Weg 1"},
                                                           {"t_bezeichnung", "AOK Bayern"},
                                                           {"t_anschrift", "Carl-Wery-Str. 28"},
                                                           {"t_plz", "81739"},
                                                           {"t_ort", "München"},
                                                           {"teilprojekt", tp}});

        // Missing choices: the warnings, no order.
        QString warnung;
        QVERIFY(!fehlerlisten::auftrag(Liste::Verkettung, Auswahl{}, &warnung));
        QCOMPARE(warnung, QStringLiteral("Bitte wählen Sie entweder §301 und/oder §302 aus!"));
        // The first two fields of Auswahl are §301 and §302, the other three the kinds of chain
        // errors. Here a project is chosen but no kind.
        QVERIFY(!fehlerlisten::auftrag(Liste::Verkettung, Auswahl{true, false, false, false, false}, &warnung));
        QCOMPARE(warnung, QStringLiteral("Bitte wählen Sie mindestens eine Art von Verkettungsfehlern aus!"));
        // The reverse case: the kinds are chosen but no project. The address list asks for the
        // project as well, with a full stop where the chain list has an exclamation mark, and both
        // texts are compared to the letter.
        QVERIFY(!fehlerlisten::auftrag(Liste::Adressfehler, Auswahl{false, false, true, true, true}, &warnung));
        QCOMPARE(warnung, QStringLiteral("Bitte wählen Sie entweder §301 und/oder §302 aus."));

        // Runs the query of an order and returns one column by its name. With an unknown name
        // indexOf gives -1 and value() returns empty text, so a misspelt column fails the
        // comparison and does not crash.
        auto werte = [](const druck::Auftrag &a, const char *spalte) {
            const report::Daten d = report::lesen(L, a);
            const qsizetype i = d.spalten.indexOf(QLatin1String(spalte));
            QStringList out;
            for (const QStringList &z : d.zeilen)
                out << z.value(i);
            return out;
        };
        const Auswahl alle{true, true, true, true, true};
        // Only "P" and §301; a letter without an error text is in no list.
        QCOMPARE(werte(*fehlerlisten::auftrag(Liste::Verkettung, {true, false, false, false, true}, &warnung), "ovik"),
                 QStringList{"102"});
        // With everything chosen, three of the five chains remain, in the order of insertion: H
        // from 101, P from 102, L from 103. The letters arrive translated into their error texts.
        QCOMPARE(werte(*fehlerlisten::auftrag(Liste::Verkettung, alle, &warnung), "bezeichnung"),
                 (QStringList{"Hauptkostenträger fehlerhaft", "Physikalische Datenannahmestelle fehlerhaft",
                              "Logische Datenannahmestelle fehlerhaft"}));
        QCOMPARE(werte(*fehlerlisten::auftrag(Liste::IKunbekannt, alle, &warnung), "q_hktr"),
                 (QStringList{"C4", "C5"}));
        // Chooses §302 alone, so A5 of sub-project 5 is found and A4 is not.
        QCOMPARE(werte(*fehlerlisten::auftrag(Liste::KeinZiel, {false, true}, &warnung), "q_hktr"), QStringList{"A5"});
        QCOMPARE(werte(*fehlerlisten::auftrag(Liste::Adressfehler, {false, true}, &warnung), "hktr"),
                 QStringList{"K5"});

        // The four lists as PDFs with their subjects (QUENDAL_REPORT_DIR keeps them for a look).
        const QString ziel = qEnvironmentVariableIsSet("QUENDAL_REPORT_DIR")
                                 ? qEnvironmentVariable("QUENDAL_REPORT_DIR")
                                 : h.dir.filePath(QStringLiteral("pdf"));
        QDir().mkpath(ziel);
        const QStringList subjects = {"Verkettungsfehler", "IK unbekannt", "Nicht existierende Ziele",
                                      "Adresse Fehlerhaft"};
        // Runs along with the loop, so subjects has to keep the order in which the lists are named
        // there.
        int i = 0;
        for (Liste l : {Liste::Verkettung, Liste::IKunbekannt, Liste::KeinZiel, Liste::Adressfehler}) {
            const druck::Auftrag a = *fehlerlisten::auftrag(l, alle, &warnung);
            QCOMPARE(a.title, QStringLiteral("KTR Fehlerprotokoll"));
            QCOMPARE(a.subject, subjects[i++]);
            QVERIFY(report::vorhanden(a.report));
            // The file is named after the report of the order; two lists sharing a report name
            // would overwrite each other in this directory.
            const QString path = QDir(ziel).filePath(a.report + QStringLiteral(".pdf"));
            report::pdf(a, report::lesen(L, a), path);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll().startsWith("%PDF-"));
            // The text of the pages is looked at only where pdfseiten can be used; otherwise the
            // PDF signature has to do. The two link lists must show the town Ulm and the address
            // list the corrected street. The chain list is let through by the last condition,
            // since its rows contain neither text.
            if (pdfseiten::da())
                QVERIFY(pdfseiten::seiten(path)
                            .join(QLatin1Char('\f'))
                            .contains(l == Liste::Adressfehler ? QStringLiteral("Carl-Wery-Str. 28")
                                                               : QStringLiteral("Ulm")) ||
                        l == Liste::Verkettung);
        }
    }
};

// The lists are laid out as documents, which takes fonts.
int main(int argc, char **argv)
{
    // Has to exist before the first PDF is laid out, because Qt's font classes need a
    // QGuiApplication.
    QGuiApplication app(argc, argv);
    TestKetten t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_ketten.moc"

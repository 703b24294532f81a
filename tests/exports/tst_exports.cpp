// The directory exports on real databases (SQLite and PostgreSQL): the AMIG files and the physician text files
// compared byte for byte with expected files typed from the file layouts (golden/golden.py), and the folder,
// cancel and failure paths.
#include "app/coreschema.h"
#include "exports/amigexport.h"
#include "exports/ansisavefile.h"
#include "exports/arzttextexport.h"
#include "fakejobcontext.h"
#include "otherworkstation.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "smalldisk.h"
#include "testdb.h"
#include "tworuns.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {
// Connection name shared by the helpers and the tests: OPEN_FRESH_DATABASE opens it, cleanup()
// closes it. A second workstation in a test needs a name of its own.
const QString C = QStringLiteral("exp");

// The map's keys are column names; a column left out of the map is not part of the call.
void insert(const QString &table, const QVariantMap &row)
{
    testdb::insertRow(C, table, row);
}

// The flags hkt, log, phy and gsl are "j" or "n". An office with gsl "j" stays out of the
// selection: 105555555 is missing from the IKs that amigAuswahl expects, even with the association
// filter cleared.
void inst(const QString &ik, const QString &tp, const QString &verband, const QString &kurzname, const char *hkt,
          const char *log, const char *phy, const char *gsl, const QString &gueltigab, int erw)
{
    insert(QStringLiteral("v5_institutionen"), {{"ik", ik},
                                                {"teilprojekt", tp},
                                                {"verband", verband},
                                                {"kurzname", kurzname},
                                                {"hkt", hkt},
                                                {"log", log},
                                                {"phy", phy},
                                                {"gsl", gsl},
                                                {"gueltigab", gueltigab},
                                                {"erw_institutionsart", erw}});
}

// Addresses go in under teilprojekt 4 only, so the §105 office of amigFixture() has none. Without
// the last argument postfach is a null QString.
void adr(const QString &ik, const QString &verband, const char *art, const QString &strasse, const QString &plz,
         const QString &ort, const QString &postfach = QString())
{
    insert(QStringLiteral("v5_institutionsanschrift"), {{"ik", ik},
                                                        {"teilprojekt", "4"},
                                                        {"verband", verband},
                                                        {"anschriftsart", art},
                                                        {"strasse", strasse},
                                                        {"plz", plz},
                                                        {"ort", ort},
                                                        {"postfach", postfach}});
}

// The association is fixed to AOK. The contact of 106666666 therefore stands under AOK although
// the office itself is stored under BKK.
void kontakt(const QString &ik, const QString &name, const QString &telefon, const char *tp = "4")
{
    insert(QStringLiteral("v5_institutionsansprechpartner"),
           {{"ik", ik}, {"teilprojekt", tp}, {"verband", "AOK"}, {"name", name}, {"telefon", telefon}});
}

// Fills name1, name2 and so on from the list, one column per entry: {"BKK Filiale", ""} sets name1
// and an empty name2 and leaves the later columns out of the row.
void name(const QString &ik, const QString &verband, const QStringList &names)
{
    QVariantMap r{{"ik", ik}, {"teilprojekt", "4"}, {"verband", verband}};
    for (int i = 0; i < names.size(); ++i)
        r.insert(QStringLiteral("name%1").arg(i + 1), names[i]);
    insert(QStringLiteral("v5_institutionsname"), r);
}

// Stores a link from ik to partner. The condition columns start as empty strings, so a link
// without the last argument carries no condition on state, KV, data type or provider.
void link(const QString &ik, const char *vkgart, const QString &partner, const QString &verband,
          const QVariantMap &more = {})
{
    QVariantMap r{{"ik", ik},           {"vkgart", vkgart},   {"vkgpartnerik", partner},
                  {"teilprojekt", "4"}, {"verband", verband}, {"datenart", ""},
                  {"lebld", ""},        {"lebzk", ""},        {"acode", ""},
                  {"abik", ""}};
    // QVariantMap::insert replaces the value of an existing key, so the entries of more win over
    // the empty defaults above.
    for (auto it = more.constBegin(); it != more.constEnd(); ++it)
        r.insert(it.key(), it.value());
    insert(QStringLiteral("v5_institutionsverknuepfungen"), r);
}

// Head offices of §301: an AOK with a physical partner found through its own-site link, the physical office
// itself, an IK under AOK and BKK, an excluded SKT and a closed-for-exchange one, a logical BKK office whose
// partner is outside the export; three branch offices; one §105 office.
void amigFixture()
{
    // The tables have to exist before the first insert, as the database of a test starts fresh.
    coreschema::ensureDirectoryTables(C);
    inst("101111111", "4", "AOK", "AOK Rheinland/Hamburg", "j", "n", "n", "n", "01.01.2010", 3);
    // Not a main cost bearer (hkt "n") but a logical and physical acceptance office. It is
    // selected only while auchLogischeUndPhysische is on, and it is the partner that 101111111
    // leads to.
    inst("109999991", "4", "AOK", "AOK DAV Köln", "n", "j", "j", "n", "01.07.2011", 12);
    inst("103333333", "4", "AOK", "Gemeinsame Kasse", "j", "n", "n", "n", "", 2);
    // The same IK a second time under another association. Both rows become entries of
    // AmigZentralen, but they share one short name and one row in v5_amig.
    inst("103333333", "4", "BKK", "Gemeinsame Kasse BKK", "j", "n", "n", "n", "01.01.2012", 2);
    // Stored as "SKT" while einstellungen() excludes "skt": the filter has to match without regard
    // to case to keep this office out.
    inst("104444444", "4", "SKT", "Seekasse", "j", "n", "n", "n", "", 2);
    inst("105555555", "4", "AOK", "Geschlossen", "j", "n", "n", "j", "", 2);
    inst("106666666", "4", "BKK", "BKK Mitte", "j", "j", "n", "n", "01.01.2010", 6);
    inst("101111112", "4", "AOK", "AOK Filiale Bonn", "n", "n", "n", "n", "", 0);
    inst("101111113", "4", "AOK", "AOK Filiale Aachen", "n", "n", "n", "n", "01.01.2011", 4);
    // The valid-from date is a single blank here and empty in other rows, so both forms of a
    // missing date run through the export.
    inst("103333334", "4", "BKK", "BKK Filiale", "n", "n", "n", "n", " ", 2);
    // The only office of teilprojekt 6. It is what the §105 run finds, and the §301 run must not
    // pick it up.
    inst("111111111", "6", "AOK", "Pflegekasse", "j", "n", "j", "n", "", 10);

    // The post box address is stored before the street address of the same office, so the expected
    // files also pin which of the two is used when the first stored is not type 1.
    adr("101111111", "AOK", "2", "", "50668", "Köln", "101010");
    adr("101111111", "AOK", "1", "Hauptstr. 12 a", "50667", "Köln");
    adr("109999991", "AOK", "1", "Domplatz 1", "50667", "Köln");
    adr("103333333", "AOK", "3", "", "10115", "Berlin");
    adr("106666666", "BKK", "1", "Lindenallee", "04109", "Leipzig");
    // The double blank in the street and the blanks around the town are deliberate input: the byte
    // comparison shows how the export treats them.
    adr("101111112", "AOK", "1", "Markt  7", "53111", " Bonn ");
    // Post boxes come in three spellings: the bare number 101010 above, "Postfach 4711" here and
    // "PF 99" below.
    adr("101111112", "AOK", "2", "", "53001", "Bonn", "Postfach 4711");
    adr("101111113", "AOK", "2", "", "52001", "Aachen", "PF 99");

    // Two contacts for one office, the one named Zentrale stored second. The numbers use a hyphen,
    // a slash or a blank after the area code, so the expected files cover these forms.
    kontakt("101111111", "Empfang", "0221-12345");
    kontakt("101111111", "Zentrale", "0221/987654");
    kontakt("109999991", "Poststelle", "0221 55555");
    kontakt("106666666", "", "0341-123 456");
    kontakt("101111113", "Info", "0241/4711");
    // Lower-case name and a blank number: a contact that matches by name but has no telephone to
    // offer, beside "Info", which has one.
    kontakt("101111113", "zentrale", " ");

    // A repeated part and a part with a trailing blank, to show in filiale.csv how the name parts
    // are joined.
    name("101111112", "AOK", {"AOK Rheinland", "AOK Rheinland", "Geschäftsstelle", "Bonn "});
    name("103333334", "BKK", {"BKK Filiale", ""});

    // The ik column holds seven digits, the IK without its leading "10": 1111113 belongs to branch
    // office 101111113.
    insert(QStringLiteral("v5_kbvik"), {{"vknr", "38101"}, {"ik", "1111111"}});
    insert(QStringLiteral("v5_kbvik"), {{"vknr", "38102"}, {"ik", "1111113"}});
    insert(QStringLiteral("v5_kbvik"), {{"vknr", "11111"}, {"ik", "1111113"}}); // stored second: the first counts

    // Own site: state 05, KV 38, provider type 01, IK 260000000. The first two physical links do not apply.
    link("101111111", "03", "108888888", "AOK", {{"lebld", "09"}});
    link("101111111", "03", "107777777", "AOK", {{"datenart", "01"}});
    // lebld 05 is the state of the site set in einstellungen(), so this link applies. The work
    // table then shows it as P301AOK_00001 with partner P301AOK_00002.
    link("101111111", "03", "109999991", "AOK", {{"lebld", "05"}, {"acode", "00"}});
    // No institution row has the IK 199999999, so there is no short name to put in its place: the
    // work table is expected to hold the bare IK as the partner of P301BKK_00005.
    link("106666666", "02", "199999999", "BKK", {{"acode", "01"}});
    // Links of vkgart 01 tie the branch offices to their head offices; the one from 101111111
    // points at itself.
    link("101111112", "01", "101111111", "AOK");
    link("101111113", "01", "101111111", "AOK");
    link("101111111", "01", "101111111", "AOK");
    link("103333334", "01", "103333333", "BKK");
    link("101111112", "03", "109999991", "AOK");
    link("101111113", "02", "109999991", "AOK");
    // This link stands under BKK. The stored row of 103333333 is P301AOK_00003, and amigGolden
    // expects its partner to be empty.
    link("103333333", "03", "106666666", "BKK");
}

// Settings the AMIG tests start from; a test that needs another selection changes the returned
// copy. The site values decide which links of amigFixture() apply, so the two have to be changed
// together.
amig::Einstellungen einstellungen(const QString &ordner, const QString &tp)
{
    amig::Einstellungen e;
    e.ordner = ordner;
    e.teilprojekt = tp;
    e.ohneVerbaende = {QStringLiteral("see"), QStringLiteral("skt")};
    e.site = {QStringLiteral("260000000"), QStringLiteral("05"), QStringLiteral("38"), QStringLiteral("01")};
    return e;
}

// A file that cannot be opened reads as "<missing>", so a failed comparison tells it apart from a
// file that is there but empty.
QByteArray bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Checks just the files in names; a surplus file in the folder goes unnoticed here. QCOMPARE
// returns from this helper only, so after a mismatch the calling test is marked as failed but runs
// on.
void compareFolder(const QString &folder, const QString &golden, const QStringList &names)
{
    for (const QString &n : names) {
        const QByteArray got = bytes(QDir(folder).filePath(n));
        const QByteArray want = bytes(QStringLiteral(GOLDEN_DIR "/") + golden + QLatin1Char('/') + n);
        // Prints both contents whole before QCOMPARE ends the loop at the first file that differs.
        if (got != want)
            qWarning().noquote() << n << "\n got:" << got << "\nwant:" << want;
        QCOMPARE(got, want);
    }
}

// The set the AMIG tests compare. filiale.csv comes last, and several tests use its step text as
// the point where the head-office files are done.
const QStringList amigFiles{QStringLiteral("zentrale_phys.csv"), QStringLiteral("zentrale_log.csv"),
                            QStringLiteral("zentrale_hkt.csv"), QStringLiteral("filiale.csv")};
} // namespace

// A macro, not a function, because it has to declare backend and location in the test's own scope:
// later lines open a second connection from location and branch on backend. The QTemporaryDir
// passed as dir must already exist.
#define OPEN_FRESH_DATABASE(dir)                                                                                       \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, dir, location);                                                                              \
    db::open(location, C);

// Qt Test runs each test function once per backend row and, where it has a _data function, once
// per pair of backend row and data row. The tests share no database state, so they can be run
// singly and in any order.
class TestExports : public QObject {
    Q_OBJECT
private slots:
    // Columns and rows added here form the global data table, which QFETCH_GLOBAL reads in
    // OPEN_FRESH_DATABASE.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Runs after each test function and data row, also after a failed one, so the next test can
    // open a connection under the same name again.
    void cleanup() { db::close(C); }

    // Runs §301 and then §105 on one database, into separate folders, so the second run also meets
    // a work table that is already filled.
    void amigGolden()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        amigFixture();
        const QString out301 = dir.filePath(QStringLiteral("out301"));
        const QString out105 = dir.filePath(QStringLiteral("out105"));
        // The export does not create its folder, so the test has to.
        QDir().mkpath(out301);
        QDir().mkpath(out105);

        FakeJobContext ctx;
        amig::AmigExport x301(C, einstellungen(out301, QStringLiteral("4")));
        QCOMPARE(x301.run(ctx), job::End::Return);
        compareFolder(out301, QStringLiteral("amig301"), amigFiles);
        // The two overall steps are the head offices and the branch offices; the last step text
        // confirms that filiale.csv came at the end.
        QCOMPARE(ctx.overallPosition, 2);
        QCOMPARE(ctx.overallTexts.last(), QStringLiteral("Schritt 2/2"));
        QCOMPARE(ctx.stepTexts.last(), QStringLiteral("Exportiere filiale.csv..."));
        // The IK under two associations used up its number and kept its entry, which names the stored row.
        QCOMPARE(x301.AmigZentralen.size(), 5);
        // Index 3 is 103333333 under BKK. It takes number 4 but keeps the name P301AOK_00003 of
        // its AOK entry, so the next office, 106666666, is called P301BKK_00005.
        QCOMPARE(x301.AmigZentralen[3].Verband, QStringLiteral("BKK"));
        QCOMPARE(x301.AmigZentralen[3].Kurzbezeichnung, QStringLiteral("P301AOK_00003"));
        QCOMPARE(x301.AmigZaehler, 10);

        // The work table holds the head offices of the last run, every one exported.
        Query q(C);
        // Reads the stored table rather than AmigZentralen, since the two differ in size: five
        // entries in memory, four rows here.
        q.open(QStringLiteral("SELECT kurzbezeichnung, exportiert, physkurzbezeichnung301 FROM v5_amig "
                              "ORDER BY kurzbezeichnung"));
        QStringList rows;
        for (q.first(); !q.eof(); q.next())
            rows << q.field(0) + QLatin1Char('|') + q.field(1) + QLatin1Char('|') + q.field(2);
        // The last field is the physical partner: another office's short name, the office's own
        // name if it is itself the physical office, empty if there is none, or a bare IK.
        QCOMPARE(rows, (QStringList{"P301AOK_00001|j|P301AOK_00002", "P301AOK_00002|j|P301AOK_00002",
                                    "P301AOK_00003|j|", "P301BKK_00005|j|199999999"}));

        // §105: the partner is stored but no file field carries it; a second run starts the table afresh.
        amig::AmigExport x105(C, einstellungen(out105 + QLatin1Char('/'), QStringLiteral("6")));
        QCOMPARE(x105.run(ctx), job::End::Return);
        compareFolder(out105, QStringLiteral("amig105"), amigFiles);
        q.open(QStringLiteral("SELECT kurzbezeichnung, physkurzbezeichnung105 FROM v5_amig"));
        QCOMPARE(q.recordCount(), 1);
        // 111111111 has phy "j" and no link, so it is its own physical partner.
        QCOMPARE(q.field(1), QStringLiteral("P105AOK_00001"));
    }

    // Which head offices the boxes select: all nine associations, none of them, and without the data-acceptance
    // offices that are not main cost bearers.
    void amigAuswahl_data()
    {
        QTest::addColumn<bool>("alleVerbaende");
        QTest::addColumn<bool>("keinVerband");
        QTest::addColumn<bool>("auchLogPhys");
        QTest::addColumn<QStringList>("iks");
        // With no association excluded 104444444 joins the usual selection, and 109999991 comes in
        // through its log and phy flags. 105555555 stays out because it is closed.
        QTest::newRow("all nine") << true << false << true
                                  << QStringList{"101111111", "103333333", "104444444", "106666666", "109999991"};
        QTest::newRow("none") << false << true << true << QStringList();
        // The exclusions of einstellungen() stay in force, so 104444444 is out again, and
        // 109999991 drops out because its hkt is "n".
        QTest::newRow("main cost bearers only")
            << false << false << false << QStringList{"101111111", "103333333", "106666666"};
    }
    // Reads the selection back from v5_amig after a full run, so it checks what the export stored
    // and not just the query behind it.
    void amigAuswahl()
    {
        QFETCH(bool, alleVerbaende);
        QFETCH(bool, keinVerband);
        QFETCH(bool, auchLogPhys);
        QFETCH(QStringList, iks);
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        amigFixture();
        amig::Einstellungen e = einstellungen(dir.path(), QStringLiteral("4"));
        if (alleVerbaende)
            e.ohneVerbaende.clear();
        // Excludes whatever verbaende() lists, so an association added there is covered without a
        // change here.
        if (keinVerband) {
            e.ohneVerbaende.clear();
            for (const amig::Verband &v : amig::verbaende())
                e.ohneVerbaende << QLatin1String(v.wert);
        }
        e.auchLogischeUndPhysische = auchLogPhys;
        FakeJobContext ctx;
        amig::AmigExport x(C, e);
        QCOMPARE(x.run(ctx), job::End::Return);
        Query q(C);
        // An IK stored under two associations, such as 103333333, counts once in the expected
        // lists.
        q.open(QStringLiteral("SELECT DISTINCT ik FROM v5_amig ORDER BY ik"));
        QStringList got;
        for (q.first(); !q.eof(); q.next())
            got << q.field(0);
        QCOMPARE(got, iks);
    }

    // A folder that is gone when the job starts: a message, no file, and the work table of the run before stays.
    void amigMissingFolder()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        amigFixture();
        // No export has run in this database yet, so the work table has to be created before a row
        // can stand in for an earlier run.
        amig::ensureTable(C);
        insert(QStringLiteral("v5_amig"), {{"kurzbezeichnung", "P301AOK_00001"}, {"ik", "1"}});
        FakeJobContext ctx;
        amig::AmigExport x(C, einstellungen(dir.filePath(QStringLiteral("fehlt")), QStringLiteral("4")));
        try {
            x.run(ctx);
            // Reached only if run() returns normally. QFAIL records the failure and leaves the
            // test.
            QFAIL("no error");
        } catch (const ExportError &e) {
            QVERIFY(QString::fromStdString(e.what()).contains(QLatin1String("existiert nicht")));
        }
        // The export must not create the missing folder itself.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("fehlt"))));
        Query q(C);
        q.open(QStringLiteral("SELECT * FROM v5_amig"));
        // The marker row is still there, so the folder is checked before the work table is
        // emptied.
        QCOMPARE(q.recordCount(), 1);
    }

    // The four files are one export for the program that reads the folder: a run that ends early (the program is
    // told to end while filiale.csv is written), meets a full disk or a folder that cannot be written leaves every
    // file of the run before as it was, and no temporary file; the disk and the folder are told in words.
    void amigRunKeepsTheFilesOfTheRunBefore_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        // An empty message marks the case that ends as Cancelled instead of throwing. In the other
        // rows it is the start of the error text, with %1 for the folder.
        QTest::newRow("program ends") << "end" << QString();
        QTest::newRow("full disk") << "full"
                                   << "Der Datenträger ist voll: Die Datei „%1/";
        QTest::newRow("read-only folder") << "readonly"
                                          << "In das Verzeichnis „%1“ kann nicht geschrieben werden (schreibgeschützt";
    }
    void amigRunKeepsTheFilesOfTheRunBefore()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        amigFixture();
        // One mebibyte is room enough for the first run and small enough to be filled up quickly
        // afterwards.
        SMALL_DISK(disk, 1024 * 1024);
        FakeJobContext first;
        QCOMPARE(amig::AmigExport(C, einstellungen(disk.path(), QStringLiteral("4"))).run(first), job::End::Return);
        // The contents left by the complete first run, which the failing second run must not
        // touch.
        QHash<QString, QByteArray> before;
        for (const QString &n : amigFiles)
            before.insert(n, bytes(disk.filePath(n)));

        // The second run has more head offices: every head-office file grows.
        for (int i = 0; i < 120; ++i) {
            // Gives nine-digit IKs outside the fixture: i = 7 becomes 107700007. With hkt, log and
            // phy all "j" the office belongs in each of the three head-office files.
            const QString ik = QStringLiteral("1077%1").arg(i, 5, 10, QLatin1Char('0'));
            inst(ik, "4", "AOK", QStringLiteral("AOK Nummer %1 mit einem langen Namen").arg(i), "j", "j", "j", "n",
                 "01.01.2010", 3);
            adr(ik, "AOK", "1", "Lange Straße 1", "50667", "Köln");
        }
        // Once armed, it sets the cancel for the next time the export asks, counted from the asks
        // so far: after 40 asks it falls on the 41st. That places the stop inside filiale.csv
        // however many rows came before.
        struct EndsAt : FakeJobContext {
            bool armed = false;
            void setStepText(const QString &text) override
            {
                FakeJobContext::setStepText(text);
                if (armed && text.contains(QLatin1String("filiale.csv")))
                    cancelAtAsk = cancelAsks + 1;
            }
        } ctx;
        if (how == QLatin1String("end"))
            ctx.armed = true;
        else if (how == QLatin1String("full"))
            disk.fillUpTo(16 * 1024);
        else
            disk.readOnly();
        // Starts as Return, so the "program ends" case also fails if the export throws instead of
        // ending as Cancelled.
        job::End end = job::End::Return;
        QString error;
        try {
            end = amig::AmigExport(C, einstellungen(disk.path(), QStringLiteral("4"))).run(ctx);
        } catch (const ExportError &e) {
            error = QString::fromStdString(e.what());
        }
        // Only the start is compared, as the rest of the text varies, such as the name of the file
        // that no longer fitted.
        if (message.isEmpty())
            QCOMPARE(end, job::End::Cancelled);
        else
            QVERIFY2(error.startsWith(message.arg(disk.path())), qPrintable(error));
        for (const QString &n : amigFiles)
            QVERIFY2(bytes(disk.filePath(n)) == before.value(n), qPrintable(n));
        // The exact list of files on the disk: a temporary file left behind would make it longer.
        QStringList expected = amigFiles;
        expected.sort();
        QCOMPARE(disk.files(), expected);
    }

    // Another workstation commits an update of the directory while the export is between the head-office files and
    // filiale.csv: the branch offices still come from the directory the head offices came from. PostgreSQL commits
    // the update beside the export; on SQLite the export's write lock holds it off until the export is done.
    void amigFilesFromOneStateOfTheDirectory()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        amigFixture();
        const QString out = dir.filePath(QStringLiteral("out301"));
        QDir().mkpath(out);
        otherworkstation::Workstation other(location);
        // These columns feed filiale.csv and the statements have no WHERE, so a branch office read
        // after the commit would show in the bytes.
        const QStringList update = {QStringLiteral("UPDATE v5_institutionsname SET name1 = 'Neu'"),
                                    QStringLiteral("UPDATE v5_institutionsanschrift SET ort = 'Neustadt'"),
                                    QStringLiteral("UPDATE v5_kbvik SET vknr = '99999'")};
        otherworkstation::ChangeBetweenFiles ctx;
        ctx.at = QStringLiteral("Exportiere filiale.csv...");
        QString refused;
        // Runs inside the export's own call to the context, so the export stands still meanwhile.
        // commit() returns the error text, empty if the update went through.
        ctx.change = [&] { refused = other.commit(update); };
        QCOMPARE(amig::AmigExport(C, einstellungen(out, QStringLiteral("4"))).run(ctx), job::End::Return);
        // Without this the test would also pass if the step text changed and the update never ran.
        QVERIFY(ctx.changed);
        compareFolder(out, QStringLiteral("amig301"), amigFiles);
        if (backend == QLatin1String("postgres"))
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
        else
            QVERIFY(!refused.isEmpty());

        // The update does change what the export writes.
        QCOMPARE(other.commit(update), QString());
        FakeJobContext after;
        // The counter-check: had the update no effect on filiale.csv, the comparison with the
        // golden files above would prove nothing.
        QCOMPARE(amig::AmigExport(C, einstellungen(out, QStringLiteral("4"))).run(after), job::End::Return);
        QVERIFY(bytes(QDir(out).filePath(QStringLiteral("filiale.csv"))) !=
                bytes(QStringLiteral(GOLDEN_DIR "/amig301/filiale.csv")));
    }

    // Two AMIG exports at once, as on two workstations: the second waits for the first's work table and then fills
    // it anew. Each writes the files a run alone writes, every line of them.
    void twoAmigExportsAtOnceEndAsOneAfterTheOther()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        amigFixture();
        // Of the 300 offices 100 are logical (i % 3), 60 physical (i % 5) and 20 both, so the
        // three head-office files differ in length and a mix-up or a lost line shows.
        for (int i = 0; i < 300; ++i) {
            const QString ik = QStringLiteral("1077%1").arg(i, 5, 10, QLatin1Char('0'));
            inst(ik, "4", "AOK", QStringLiteral("AOK Nummer %1").arg(i), "j", i % 3 == 0 ? "j" : "n",
                 i % 5 == 0 ? "j" : "n", "n", "01.01.2010", 3);
            adr(ik, "AOK", "1", QStringLiteral("Lange Straße %1").arg(i), "50667", "Köln");
        }
        QTemporaryDir alone, a, b;
        FakeJobContext ctx;
        // The reference is written by a run with no other beside it; there is no golden folder for
        // this larger fixture.
        QCOMPARE(amig::AmigExport(C, einstellungen(alone.path(), QStringLiteral("4"))).run(ctx), job::End::Return);

        // Stops the first export part of the way through, so the second starts while the first
        // still holds the work table.
        tworuns::HeldContext first;
        first.holdAt = 150;
        tworuns::SecondContext second;
        QStringList errors;
        // Builds the job for one folder; the connection comes from the caller because two exports
        // at once cannot share C. It throws instead of using QCOMPARE, which would merely return
        // from the lambda. The underscore is there because export is a C++ keyword.
        const auto export_ = [](const QString &folder) {
            return [folder](const QString &connection, FakeJobContext &c) {
                if (amig::AmigExport(connection, einstellungen(folder, QStringLiteral("4"))).run(c) != job::End::Return)
                    throw std::runtime_error("the export did not end normally");
            };
        };
        tworuns::run(C, location, export_(a.path()), export_(b.path()), first, second, errors);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        // Proves that the two runs did overlap; a first run that ended without being held would
        // test nothing.
        QVERIFY(first.held);
        for (const QString &n : amigFiles) {
            const QByteArray want = bytes(QDir(alone.path()).filePath(n));
            // Neither an empty file nor the "<missing>" text has a line break, so equal results
            // below cannot come from files that were not written.
            QVERIFY(want.count('\n') > 0);
            QCOMPARE(bytes(QDir(a.path()).filePath(n)), want);
            QCOMPARE(bytes(QDir(b.path()).filePath(n)), want);
        }
        // Rows from both runs mixed together, or a row one run left unmarked, would make the two
        // counts differ.
        QCOMPARE(Dialect(C).countRows(QStringLiteral("SELECT * FROM v5_amig WHERE exportiert = 'j'")),
                 Dialect(C).countRows(QStringLiteral("SELECT * FROM v5_amig")));
    }

    // Covers filled, empty and NULL fields in one set of files. Nothing is inserted for the
    // services, so Arztleistungen.txt covers the table without rows.
    void arztGolden()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        coreschema::ensureDirectoryTables(C);
        insert(QStringLiteral("v5_arzt"), {{"enr", "E1"},
                                           {"fachbereich", "Innere Medizin"},
                                           {"landkreis", "Köln"},
                                           {"nachname", "Müller"},
                                           {"vorname", "Jürgen"},
                                           {"titel", "Dr. med."},
                                           {"strasse", "Hohe Str. 5"},
                                           {"plz", "50667"},
                                           {"anr", "A1"},
                                           {"ort", "Köln"},
                                           {"lanr", "123456701"},
                                           {"bsnr", "380000100"},
                                           {"bundesland", "05"},
                                           {"email", "nicht@exportiert.de"},
                                           {"nbsnr1", ""}});
        // NULLs give empty fields; a TAB inside a value is written as it stands.
        insert(QStringLiteral("v5_arzt"), {{"enr", "E2"},
                                           {"nachname", "Schmidt"},
                                           {"vorname", "Eva\tMaria"},
                                           {"plz", "53111"},
                                           {"anr", "A2"},
                                           {"ort", "Bonn"},
                                           {"nbsnr5", "N5"}});
        insert(QStringLiteral("v5_arztfachgebiete"),
               {{"anr", "A1"}, {"abkuerzung", "IM"}, {"schwerpunkt", "Kardiologie"}});
        insert(QStringLiteral("v5_arztfachgebiete"), {{"anr", "A2"}, {"abkuerzung", "AM"}});
        // Two days for A1, so one physician gives several lines in the opening hours file.
        insert(QStringLiteral("v5_arztoeffnungszeiten"),
               {{"anr", "A1"}, {"tag", "1"}, {"von", "0800"}, {"bis", "1200"}});
        insert(QStringLiteral("v5_arztoeffnungszeiten"),
               {{"anr", "A1"}, {"tag", "2"}, {"von", "1400"}, {"bis", "1800"}});
        insert(QStringLiteral("v5_arztoeffnungszeiten"),
               {{"anr", "A2"}, {"tag", "5"}, {"von", "0900"}, {"bis", "1100"}});
        // The dash in this text is an en dash, which Latin-1 does not have: the byte comparison
        // pins how the export encodes it.
        insert(QStringLiteral("v5_arzttexte"),
               {{"enr", "E1"}, {"bezeichnung", "Barrierefreier Zugang – Aufzug vorhanden"}});

        const QStringList files{QStringLiteral("Arzt.txt"), QStringLiteral("Arztfachgebiete.txt"),
                                QStringLiteral("Arztleistungen.txt"), QStringLiteral("Arztöffnungszeiten.txt"),
                                QStringLiteral("Arzttexte.txt")};
        // A folder typed without a separator at its end still gets the files inside it; a second run overwrites.
        const QString out = dir.filePath(QStringLiteral("arzt"));
        QDir().mkpath(out);
        // The second round would double the lines if the export appended instead of replacing.
        for (int run = 0; run < 2; ++run) {
            // A new context per round, as the step texts and messages add up in it.
            FakeJobContext ctx;
            QCOMPARE(arzttext::exportieren(C, out, ctx), job::End::Return);
            compareFolder(out, QStringLiteral("arzt"), files);
            QCOMPARE(ctx.caption, QStringLiteral("Export der Arztstammdaten"));
            QCOMPARE(ctx.stepTexts,
                     (QStringList{"Exportiere Ärztestamm", "Exportiere Fachgebiete", "Exportiere Leistungen",
                                  "Exportiere Öffnungszeiten", "Exportiere spezielle Texte"}));
            // The expected end state is position 5 of 6 after the five files.
            QCOMPARE(ctx.overallMaximum, 6);
            QCOMPARE(ctx.overallPosition, 5);
            QCOMPARE(ctx.messageTexts(),
                     QStringList{QStringLiteral("Der Export der Arztstammdaten ist erfolgreich abgeschlossen.")});
        }
        // A folder and file name joined without a separator would give "arztArzt.txt" in the
        // parent folder; there must be no file at all there.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void arztFolderAndCancel_data()
    {
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<int>("cancelAtAsk");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("written");
        // No cancel is set up (ask 0), as the export has to fail before it reads a row.
        QTest::newRow("folder missing") << false << 0 << true << QStringList();
        // The first file is done when the user stops on the first row of the second: the five files are one set,
        // none of them is put in place.
        QTest::newRow("cancel yes") << true << 2 << true << QStringList{};
        // The same ask as in the row above, but the user answers no: the export has to go on and
        // deliver the full set.
        QTest::newRow("cancel no goes on")
            << true << 2 << false
            << QStringList{QStringLiteral("Arzt.txt"), QStringLiteral("Arztfachgebiete.txt"),
                           QStringLiteral("Arztleistungen.txt"), QStringLiteral("Arztöffnungszeiten.txt"),
                           QStringLiteral("Arzttexte.txt")};
    }
    void arztFolderAndCancel()
    {
        QFETCH(bool, folderExists);
        QFETCH(int, cancelAtAsk);
        QFETCH(bool, answer);
        QFETCH(QStringList, written);
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        coreschema::ensureDirectoryTables(C);
        // One physician and one specialty: ask 1 falls on the row of Arzt.txt and ask 2 on the row
        // of Arztfachgebiete.txt. More rows here would move the cancel into the first file.
        insert(QStringLiteral("v5_arzt"), {{"enr", "E1"}, {"anr", "A1"}});
        insert(QStringLiteral("v5_arztfachgebiete"), {{"anr", "A1"}, {"abkuerzung", "IM"}});
        const QString out = dir.filePath(QStringLiteral("ziel"));
        if (folderExists)
            QDir().mkpath(out);
        FakeJobContext ctx;
        ctx.cancelAtAsk = cancelAtAsk;
        ctx.answers = {answer};
        if (!folderExists) {
            QVERIFY_THROWS_EXCEPTION(ExportError, arzttext::exportieren(C, out, ctx));
            QVERIFY(!QFileInfo::exists(out));
            // Nothing lands beside the folder either.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
            return;
        }
        const job::End end = arzttext::exportieren(C, out, ctx);
        QCOMPARE(end, answer ? job::End::Cancelled : job::End::Return);
        // Both lists are sorted the same way before the comparison, so the place of the umlaut in
        // QDir's own order does not matter.
        QStringList got = QDir(out).entryList(QDir::Files);
        got.sort();
        written.sort();
        QCOMPARE(got, written);
        // One question in both cases: after a no the user is not asked again for the rows that
        // follow.
        QCOMPARE(ctx.questions.size(), 1);
    }

    // The five files point at each other (by anr): a run that fails on a later file leaves all five of the run
    // before, not a new Arzt.txt beside the old opening hours, and nothing of its own.
    void arztFilesGoAsOneSet()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        coreschema::ensureDirectoryTables(C);
        insert(QStringLiteral("v5_arzt"), {{"enr", "E1"}, {"anr", "A1"}, {"nachname", "Alt"}});
        insert(QStringLiteral("v5_arztoeffnungszeiten"), {{"anr", "A1"}, {"tag", "1"}});
        const QString out = dir.filePath(QStringLiteral("ziel"));
        QDir().mkpath(out);
        FakeJobContext first;
        QCOMPARE(arzttext::exportieren(C, out, first), job::End::Return);
        // Each file as name=hex of its bytes. Hidden files are included, so a temporary file left
        // in the folder counts as a difference too.
        auto inhalt = [&out] {
            QStringList t;
            for (const QString &f : QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
                QFile file(QDir(out).filePath(f));
                file.open(QIODevice::ReadOnly);
                t << f + QLatin1Char('=') + QString::fromLatin1(file.readAll().toHex());
            }
            return t;
        };
        const QStringList vorher = inhalt();
        QCOMPARE(vorher.size(), 5);

        // This row would appear in Arzt.txt if the new file were put in place in spite of the
        // later failure.
        insert(QStringLiteral("v5_arzt"), {{"enr", "E2"}, {"anr", "A2"}, {"nachname", "Neu"}});
        // Arzttexte.txt is the last of the five, so the export fails only after it has worked
        // through the other four.
        db::exec(C, QStringLiteral("DROP TABLE v5_arzttexte"));
        FakeJobContext second;
        QVERIFY_THROWS_EXCEPTION(DbError, arzttext::exportieren(C, out, second));
        // The message of success must not appear when the export has failed.
        QVERIFY(second.messages.isEmpty());
        QCOMPARE(inhalt(), vorher);
    }

    // Another workstation imports a new register while the export is between its first and second file: the five
    // files still come from one register, the one the export began with. PostgreSQL commits the import beside the
    // reading export; on SQLite the export's read lock holds the import off until the export is done.
    void arztFilesFromOneRegister()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir);
        coreschema::ensureDirectoryTables(C);
        insert(QStringLiteral("v5_arzt"), {{"enr", "E1"}, {"anr", "A1"}, {"nachname", "Alt"}});
        insert(QStringLiteral("v5_arztfachgebiete"), {{"anr", "A1"}, {"abkuerzung", "IM"}});
        insert(QStringLiteral("v5_arztoeffnungszeiten"), {{"anr", "A1"}, {"tag", "1"}});
        const QString out = dir.filePath(QStringLiteral("ziel"));
        QDir().mkpath(out);

        // The other workstation, which waits only briefly for a lock.
        DatabaseLocation andere = location;
        // The import runs inside the export's own call, so on SQLite the lock cannot be freed
        // while it waits. The short limit turns that wait into a DbError after 300 ms.
        andere.busyTimeoutMs = 300;
        const QString W = QStringLiteral("exp_import");
        db::open(andere, W);
        // Calls import once, when the second step text arrives: by then Arzt.txt has been read and
        // the other four have not.
        struct Zwischen : FakeJobContext {
            std::function<void()> import;
            void setStepText(const QString &text) override
            {
                FakeJobContext::setStepText(text);
                if (stepTexts.size() == 2)
                    import();
            }
        } ctx;
        QString abgewiesen;
        ctx.import = [&] {
            try {
                // If a statement or the commit fails, the DbError leaves this block and its text
                // lands in abgewiesen; an empty abgewiesen later means the import was committed.
                db::Transaction tx(W);
                for (const char *t : {"v5_arzt", "v5_arztfachgebiete", "v5_arztoeffnungszeiten"})
                    db::exec(W, QStringLiteral("DELETE FROM ") + QLatin1String(t));
                testdb::insertRow(W, QStringLiteral("v5_arzt"), {{"enr", "E2"}, {"anr", "A2"}, {"nachname", "Neu"}});
                testdb::insertRow(W, QStringLiteral("v5_arztfachgebiete"), {{"anr", "A2"}, {"abkuerzung", "AM"}});
                testdb::insertRow(W, QStringLiteral("v5_arztoeffnungszeiten"), {{"anr", "A2"}, {"tag", "3"}});
                tx.commit();
            } catch (const DbError &e) {
                abgewiesen = e.text();
            }
        };
        const job::End end = arzttext::exportieren(C, out, ctx);
        // Closed before the first check, because a failed QCOMPARE leaves the test at once and
        // cleanup() closes only C.
        db::close(W);
        QCOMPARE(end, job::End::Return);
        QCOMPARE(ctx.stepTexts.size(), 5);

        // The field `spalte` of every line of a file.
        auto feld = [&out](const QString &name, int spalte) {
            QFile f(QDir(out).filePath(name));
            // Returns a text with the file's name, so the comparison shows which file is missing.
            if (!f.open(QIODevice::ReadOnly))
                return QStringList{QStringLiteral("fehlt: ") + name};
            QStringList werte;
            for (const QByteArray &zeile : f.readAll().split('\n'))
                if (!zeile.trimmed().isEmpty())
                    werte << QString::fromLatin1(zeile.trimmed().split('\t').value(spalte));
            return werte;
        };
        // In Arzt.txt anr is the ninth field, index 8, after enr, fachbereich, landkreis,
        // nachname, vorname, titel, strasse and plz. In the other two files it comes first.
        QCOMPARE(feld(QStringLiteral("Arzt.txt"), 8), QStringList{"A1"});
        QCOMPARE(feld(QStringLiteral("Arztfachgebiete.txt"), 0), QStringList{"A1"});
        QCOMPARE(feld(QStringLiteral("Arztöffnungszeiten.txt"), 0), QStringList{"A1"});
        // On PostgreSQL the table already holds A2 while the files above still show A1, so the
        // export kept reading its first state. On SQLite the import was refused and the table
        // still holds A1.
        if (backend == QLatin1String("postgres")) {
            QVERIFY2(abgewiesen.isEmpty(), qPrintable(abgewiesen));
            QCOMPARE(testdb::rowTexts(C, QStringLiteral("SELECT anr FROM v5_arzt")), QStringList{"A2"});
        } else {
            QVERIFY(!abgewiesen.isEmpty());
            QCOMPARE(testdb::rowTexts(C, QStringLiteral("SELECT anr FROM v5_arzt")), QStringList{"A1"});
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestExports)
#include "tst_exports.moc"

// The master check without windows, against hospital systems read through real ODBC drivers (the SQLite ODBC
// driver on the SQLite row, the PostgreSQL ODBC driver on the PostgreSQL row): connection strings, work tables,
// the three readers and the link table with their rows, the statistics, and the run with its log, cancel and
// failure paths, on the calling thread and on a worker.
#include "fakejobcontext.h"
#include "kisfixture.h"
#include "mastercheck/checklog.h"
#include "mastercheck/pruefung.h"
#include "mastercheck/steps.h"
#include "mastercheck/worktables.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/jobrelay.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "platform/settingsstore.h"
#include "testdb.h"
#include "tworuns.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

using namespace pruefung;

namespace {
// Connection name of the main database, shared by the helpers, Harness and the tests. cleanup()
// closes it after each test function, so the next one can open a fresh database under the same
// name.
const QString L = QStringLiteral("local");

// Gives the first field of each row as text, in the order the query yields. A comparison with a
// fixed list therefore needs an ORDER BY as soon as more than one row can come back.
QStringList column(const QString &sql, const QVariantList &values = {})
{
    Query q(L);
    q.open(sql, values);
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out << q.field(0);
    return out;
}

// One row's fields joined with "|".
QStringList rows(const QString &sql)
{
    return testdb::rowTexts(L, sql);
}

// Splits at CR LF only, so a bare LF would stay inside a line and show up in a comparison. The
// piece after the final line end is dropped: "a\r\nb\r\n" splits into "a", "b" and "" and comes
// back as two lines. A file that cannot be opened gives an empty list, just like an empty file, so
// a caller that takes first() or last() needs the log to exist.
QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QStringList lines = ansi::decode(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Searches Qt's own registry of connection names, so it also finds a connection whose owner forgot
// to remove it. Ask only when no kis::Connection of the test itself is in scope, since an open one
// counts as left over.
bool kisConnectionsLeft()
{
    for (const QString &n : QSqlDatabase::connectionNames())
        if (n.startsWith(QLatin1String("ado_KTR#")))
            return true;
    return false;
}

// Members are destroyed in reverse order, so the folder, declared first, outlives the fixture that
// was created in it. The member kis shares its name with the namespace; kis::Connection still
// works inside the struct because a name before "::" is looked up among namespaces and types only.
struct Harness {
    QTemporaryDir dir;
    std::unique_ptr<kisfixture::Kis> kis;
    FakeJobContext ctx;
    RunInput in;
    Outcome outcome;

    // One step alone on an open connection of the fixture.
    bool step(const StepDef &def)
    {
        // Local to the call, so the hospital connection is gone when step() returns and a test may
        // check kisConnectionsLeft() straight afterwards.
        kis::Connection c;
        c.open(kis::OrSOrT, kis->params, kis->drivers);
        // A new Env for each step, so an error flag from one step does not reach the next. The
        // context and the input are the harness's own: messages and the step text carry over from
        // step to step.
        Env env(ctx, L, c, in);
        runStep(env, def);
        // Turns the step's error flag round, so true means that the step went through. The reason
        // for a false is in ctx.messages.
        return !env.KTRFehler;
    }
    // Runs the standard steps on the calling thread. The kind of connection is not set here: the
    // run takes it from the settings, so a test stores them first, mostly with
    // kisfixture::writeSettings(). It needs a fixture in kis, as it dereferences it.
    job::End run(int system)
    {
        in.kis = system;
        in.params = kis->params;
        // Qualified because the member function run() hides the function of the namespace.
        return pruefung::run(ctx, in, L, Steps::standard(), outcome);
    }
};

// Row 3 holds NULLs, read as empty texts.
void fillBoss(kisfixture::Kis &k)
{
    // Three §301 rows and two §302 rows belong to client 1, one §301 row to client 2. The counts
    // in the Boss tests follow from this: five rows for client 1 alone, six with both clients.
    k.createBoss();
    const QString c301 = QStringLiteral("KSTAT, KKNA1, KKNA2, KKHNR, KKTNR, KTART, KIKNR, KGB05, KGB06, KGB07, KSTR, "
                                        "KPLZ, KORT, KKNAM, KGBTT, KGBMM, KGBJJ, KKNZ12");
    // The quotation mark and the apostrophe come out of the reader as spaces. KGBTT, KGBMM and
    // KGBJJ together form the key of the office, each part filled to two digits: "5", "12" and ""
    // give "051200", which is the key of the third row once its "51200" is filled to six digits.
    k.insert("KHSKTR0", c301,
             {"", "AOK Nieder\"sachsen", "Direktion", 1, "12", "01", "101000001", "", "", "", "Hildesheimer Str. 273",
              "30519", "Hannover", "AOK N'sachsen", "5", "12", "", "J"});
    // Status "L" keeps this row out of the link table although it takes part ("J"). KGB05 to KGB07
    // give its main cost bearer: "10", "00" and "01" are joined to "100001".
    k.insert("KHSKTR0", c301,
             {"L", "BKK Alt", "", 1, "345", "02", "102000002", "10", "00", "01", "Weg 1", "10115", "Berlin", "BKK Alt",
              "5", "12", "0", "J"});
    k.insert("KHSKTR0", c301,
             {"", "DAV Nord", QVariant(), 1, "51200", "09", "103000003", QVariant(), "", "", "Postfach 1", "20095",
              "Hamburg", "DAV Nord", "", "", "", "N"});
    k.insert("KHSKTR0", c301,
             {"", "Fremd", "", 2, "999", "01", "104000004", "", "", "", "Gasse 2", "80331", "München", "Fremd", "1",
              "1", "1", "J"});
    const QString c302 = QStringLiteral("KSTAT, KKHNR, KKTNR, KAZ61, KAZ71, KKZ12");
    // The IK of a §302 row is "10" followed by KAZ71: "1000001" becomes 101000001, the IK of the
    // first §301 row, whose name and address are then taken over. "9999999" becomes 109999999,
    // which no §301 row has, so those fields stay empty.
    k.insert("KHSKTZ0", c302, {"", 1, "12", "x", "1000001", "J"});
    k.insert("KHSKTZ0", c302, {"", 1, "77", "x", "9999999", "J"});
}

// The GWI fixture has one company for each case of the reader: with and without an identity,
// without an address, with a main cost bearer whose IK is "0", and with two relations to the same
// partner.
void fillGwi(kisfixture::Kis &k)
{
    k.createGwi();
    const struct {
        int persnr;
        const char *name, *ik, *ident;
    } companies[] = {{100, "AOK \"Nord\"", "101000001", "40"}, {200, "AOK Haupt", "101000000", "40"},
                     {300, "DAV", "109000300", "41"},          {400, "BKK", "0", nullptr},
                     {500, "Tochter", "105000005", "42"},      {600, "Zwei-Drei", "106000006", "40"},
                     {700, "Ohne IK-HKT", "107000007", "40"}};
    for (const auto &c : companies) {
        k.insert("GESELLSCHAFT", "PERSNR, NAME, IK_NR", {c.persnr, QString::fromUtf8(c.name), c.ik});
        // Company 400 gets no address row, so the reader has to keep a company for which the
        // address lookup finds nothing.
        if (c.persnr != 400)
            k.insert("ADRESSE", "PERSNR, STRASSE, PLZ, ORT",
                     {c.persnr, QStringLiteral("Straße %1").arg(c.persnr), "12345", "Ort"});
        // A null ident means no GESELL_IDENT row at all, not an empty value in one. Company 400 is
        // read with an empty status because of it.
        if (c.ident)
            k.insert("GESELL_IDENT", "PERSNR, G_IDENTID", {c.persnr, c.ident});
    }
    // The order of the rows is part of the fixture. Company 500 gets type 2 before type 3 and
    // company 600 the reverse, and gwiReader() expects different results for the two. Likewise 300
    // is pointed to by type 4 first and type 7 second, and ends up in the sub-project of the
    // second.
    const int relations[][3] = {{100, 200, 3}, {100, 300, 4}, {400, 300, 7}, {500, 100, 2},
                                {500, 100, 3}, {600, 100, 3}, {600, 100, 2}, {700, 400, 3}};
    for (const auto &r : relations)
        k.insert("BEZIEHUNG", "PER_PERSNR, PERSNR, BEZIEHTYPID", {r[0], r[1], r[2]});
}

// The names are made so that one partner stands for each state of the dates SPVON and SPBIS.
// 22222, 33333 and 44444 have just one of the two filled, and sapReader() expects all three to be
// missing; 12345 with two zero dates and 55555 with both filled are expected to be read.
void fillSap(kisfixture::Kis &k)
{
    k.createSap();
    const QString ngpa = QStringLiteral("NAME1, GPART, INSTN, STRAS, PSTLZ, ORT, SPVON, SPBIS");
    k.insert("NGPA", ngpa,
             {"AOK \"Bayern\"", "12345", "X12345678", "Carl-Wery-Str. 28", "81739", "München", "00000000", "00000000"});
    k.insert("NGPA", ngpa, {"Gesperrt", "22222", "X10000000", "", "", "", "", "99991231"});
    k.insert("NGPA", ngpa, {"Abgelaufen", "33333", "X10000000", "", "", "", "", "20000101"});
    k.insert("NGPA", ngpa, {"Zukunft", "44444", "X10000000", "", "", "", "29991231", ""});
    k.insert("NGPA", ngpa, {"Gültig", "55555", "X10555555", "Weg 5", "55555", "Mainz", "20000101", "29991231"});
    // Seven rows, and the SAP log gets three lines for each, also for those that are not taken
    // over. "A12345" has a key that is not a number, "66666" has no partner in NGPA.
    const QString nktr = QStringLiteral("KOSTR, KKSNR, ZENTR");
    for (const QVariantList &r : QList<QVariantList>{{"12345", "AB1230000001", ""},
                                                     {"A12345", "", ""},
                                                     {"22222", "", ""},
                                                     {"33333", "", ""},
                                                     {"44444", "", ""},
                                                     {"55555", "", ""},
                                                     {"66666", "XXXXX1234567", "0000012345"}})
        k.insert("NKTR", nktr, r);
    const QString c301 = QStringLiteral("KOSTR, EDIPROC, DAS301");
    // EDIPROC decides the sub-project: "P301" leads to 4 and a participant flag "J", "P302" to 5.
    // The keys are numbers here and texts in NKTR, so the reader has to match 12345 with "12345".
    k.insert("nc301ktr", c301, {12345, "P301", "D1"});
    k.insert("nc301ktr", c301, {55555, "P301", "D1"});
    k.insert("nc301ktr", c301, {66666, "P302", "D3"});
    const QString p = QStringLiteral("DAS301, NAME1, STRAS, PSTLZ, ORT, INSTNR, DDAS301");
    // D1 names D2 as its own office, D2 names none. The reader has to follow the chain to D2 and
    // stop there. The INSTNR of D2 is too short on purpose: "9920002" is filled to "009920002".
    k.insert("NC301P", p, {"D1", "DAV Eins", "Allee 1", "10000", "Köln", "109910001", "D2"});
    k.insert("NC301P", p, {"D2", "DAV 'Zwei'", "Allee 2", "20000", "Bonn", "9920002", ""});
}

// Same idea as fillSap() in the newer layout: the address is reached from the partner through
// but020 to adrc, and the main cost bearer comes from the relation in BUT050 instead of a column
// of its own.
void fillSapEap6(kisfixture::Kis &k)
{
    k.createSapEap6();
    const QString nbup = QStringLiteral("PARTNER, GPART, INSTN_IND, BLK_DAT_FRM, BLK_DAT_TO");
    // Eleven characters, of which the reader keeps nine: "123456789ZZ" becomes the IK 123456789.
    k.insert("nbup", nbup, {"12345", "12345", "123456789ZZ", "00000000", "00000000"});
    k.insert("nbup", nbup, {"22222", "22222", "10000000", "", "99991231"});
    // No address: empty name and street, no institution.
    k.insert("nbup", nbup, {"55555", "55555", "", "", ""});
    k.insert("but020", "PARTNER, ADDRNUMBER", {"12345", "A1"});
    k.insert("but020", "PARTNER, ADDRNUMBER", {"22222", "A2"});
    const QString adrc = QStringLiteral("ADDRNUMBER, NAME1, STREET, HOUSE_NUM1, POST_CODE1, CITY1");
    k.insert("adrc", adrc, {"A1", "AOK \"Bayern\"", "Carl-Wery-Str.", "28", "81739", "München"});
    k.insert("adrc", adrc, {"A2", "Gesperrt", "Weg", "1", "10000", "Berlin"});
    for (const QVariantList &r : QList<QVariantList>{{"12345", "AB1230000001"},
                                                     {"22222", ""},
                                                     {"55555", ""},
                                                     {"66666", "XXXXX1234567"},
                                                     {"77777", ""},
                                                     {"88888", ""}})
        k.insert("NINS", "PARTNER, HINS_NUM", r);
    // 77777 has a relation of another type, 88888 none: neither is a cost bearer of this layout.
    const QString but050 = QStringLiteral("PARTNER1, PARTNER2, RELTYP");
    for (const QVariantList &r : QList<QVariantList>{{"12345", "0000099999", "NIPR03"},
                                                     {"22222", "", "NIPR03"},
                                                     {"55555", "", "NIPR03"},
                                                     {"66666", "0000012345", "NIPR03"},
                                                     {"77777", "1", "NIPR01"}})
        k.insert("BUT050", but050, r);
    k.insert("nc301ktr", "KOSTR, EDIPROC, DAS301", {12345, "P301", "D1"});
    k.insert("NC301P", "DAS301, NAME1, STRAS, PSTLZ, ORT, INSTNR, DDAS301",
             {"D1", "DAV Eins", "Allee 1", "10000", "Köln", "109910001", ""});
}

} // namespace

// A fresh main database of the engine row in the harness's folder (the program folder) and a hospital-system
// fixture of the same engine.
#define SETUP(h)                                                                                                       \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, (h).dir, location);                                                                          \
    paths::setProgramFolder((h).dir.path());                                                                           \
    db::open(location, L);                                                                                             \
    kisfixture::prepareLocal(L);                                                                                       \
    (h).kis = std::make_unique<kisfixture::Kis>(backend, (h).dir);                                                     \
    if (!(h).kis->ok())                                                                                                \
        QFAIL(qPrintable((h).kis->why()));                                                                             \
    (h).in.mandanten[0] = QStringLiteral("1");                                                                         \
    (h).in.lokalIK = QStringLiteral("260910011");                                                                      \
    (h).in.programmversion = QStringLiteral("6.00.01");                                                                \
    (h).in.lokalDV = QStringLiteral("6.00.12");

// The engine is a global data row, so every test function runs once per engine and once per row of
// its own. SETUP(h) leaves the variables backend and location in the test, which is why a test
// that applies to one engine skips after it. The usual path is to fill the fixture, run one step
// or the whole run, and then compare the work tables, the messages in the context, the logs and
// the stored settings.
class TestMastercheck : public QObject {
    Q_OBJECT
private slots:
    // Data added here is global in Qt Test: each test function of the class is repeated for each
    // of these rows, and QFETCH_GLOBAL reads the current one.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Runs after each test function and data row, also when a check failed, since a failed QVERIFY
    // only returns from the function. It also follows tests that never opened the main database.
    // The program folder is reset because it pointed into the temporary folder of that test's
    // harness.
    void cleanup()
    {
        db::close(L);
        paths::setProgramFolder(QString());
    }

    void connectionStrings_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected"); // "" = refused
        QTest::newRow("oracle, braces") << kis::OrSOrT << "Oracle 19 ODBC driver"
                                        << "pw"
                                        << "DRIVER={Oracle 19 ODBC driver};DBQ={KIS};UID={u};PWD={pw};";
        // Inside braces a semicolon is plain text, and a closing brace is written twice: the
        // password x;UID=admin} becomes {x;UID=admin}}}, where the last brace closes the value.
        // The UID in it therefore does not become a second keyword.
        QTest::newRow("oracle, a password that would add a keyword stays one value")
            << kis::OrSMST << "Oracle"
            << "x;UID=admin}"
            << "DRIVER={Oracle};DBQ={KIS};UID={u};PWD={x;UID=admin}}};";
        QTest::newRow("ibm i, library and options")
            << kis::MSODBC << "IBM i Access ODBC Driver"
            << "pw"
            << "DRIVER={IBM i Access ODBC Driver};SYSTEM={KIS};UID={u};PWD={pw};CMT=0;DBQ={BIB};NAM=0;";
        QTest::newRow("postgres copy: host, port, database") << kis::OrSOrT << "PostgreSQL Unicode"
                                                             << "pw"
                                                             << "DRIVER={PostgreSQL Unicode};Server=KIS;UID=u;PWD=pw;";
        // The values for this driver are written without braces, so a semicolon in the password
        // would end it and start a new keyword. Such a value is refused with a DbError.
        QTest::newRow("postgres copy refuses a separator") << kis::OrSOrT << "PostgreSQL Unicode"
                                                           << "a;b"
                                                           << "";
        QTest::newRow("sqlite copy: the file") << kis::MSODBC << "SQLite3"
                                               << "pw"
                                               << "DRIVER={SQLite3};Database=KIS;";
        QTest::newRow("embedded test database: no ODBC") << kis::MSACC << "SQLite3"
                                                         << "pw"
                                                         << "<none>";
    }
    void connectionStrings()
    {
        QFETCH_GLOBAL(QString, backend);
        // Nothing here depends on the engine, so the second engine would only repeat the same
        // checks.
        if (backend != QLatin1String("sqlite"))
            QSKIP("no database involved");
        QFETCH(QString, kind);
        QFETCH(QString, driver);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        kis::Drivers d;
        // Both driver fields get the same name; the kind decides which of them is used, so a row
        // need not know it.
        d.oracle = d.ibmi = driver;
        const kis::Params p{QStringLiteral("KIS"), QStringLiteral("BIB"), QStringLiteral("u"), password};
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(DbError, kis::connectionString(kind, p, d));
            return;
        }
        const QString s = kis::connectionString(kind, p, d);
        if (expected == QLatin1String("<none>"))
            QVERIFY(s.isEmpty());
        else
            QVERIFY2(s.startsWith(expected), qPrintable(s));
        QCOMPARE(kis::isSafeSchema(QStringLiteral("SAPR3")), true);
        QCOMPARE(kis::isSafeSchema(QStringLiteral("x; DROP TABLE y")), false);
    }

    // Sets up by hand instead of with SETUP, which also prepares the local tables: the first check
    // needs a main database that no run has prepared yet.
    void workTablesAndStatistics()
    {
        Harness h;
        QFETCH_GLOBAL(QString, backend);
        TESTDB_FRESH(backend, h.dir, location);
        paths::setProgramFolder(h.dir.path());
        db::open(location, L);
        // A database no run has prepared: no counts, no error.
        QVERIFY(!statistik::KTR_Statistik(L, checklog::ktrLogPath()).has_value());
        // Called twice on purpose. The second call must neither fail nor add the fixed rows again:
        // the query on v5_ktr_fehler below would then show H, L and P twice.
        worktables::ensure(L);
        worktables::ensure(L);
        QVERIFY(worktables::present(L));
        QCOMPARE(column(QStringLiteral("SELECT abk FROM v5_ktr_fehler ORDER BY abk")), (QStringList{"H", "L", "P"}));
        // With empty work tables the statistics exist and are all zero, unlike the missing value
        // before the tables were there.
        QCOMPARE(statistik::KTR_Statistik(L, checklog::ktrLogPath()).value(), statistik::Counts{});
        // The statistics write into a log that is there but do not create one. The same call
        // below, after log.create(), does write its lines.
        QVERIFY(!QFile::exists(checklog::ktrLogPath()));

        // A status may hold several letters, and each letter counts by itself. "AD" is one faulty
        // link that adds to A and to D, the empty status is a link without a fault, and "GA" adds
        // to G and A in the other sub-project.
        for (const auto &[tp, status] :
             {std::pair{"4", "AD"}, std::pair{"4", ""}, std::pair{"5", "C"}, std::pair{"5", "GA"}})
            db::exec(L, QStringLiteral("INSERT INTO v5_ktr_verknuepfung (teilprojekt, status) VALUES (?, ?)"),
                     {tp, status});
        for (const auto &[tp, status] : {std::pair{"4", "H"}, std::pair{"5", "L"}, std::pair{"4", "P"}})
            db::exec(L, QStringLiteral("INSERT INTO v5_ktr_kette (teilprojekt, tstatus) VALUES (?, ?)"), {tp, status});
        db::exec(L, QStringLiteral("INSERT INTO v5_boss_stamm (teilprojekt) VALUES ('4')"));
        // A row of neither sub-project is counted nowhere; a column left out reads ''.
        db::exec(L, QStringLiteral("INSERT INTO v5_boss_stamm (hktr) VALUES ('1')"));
        QCOMPARE(column(QStringLiteral("SELECT teilprojekt FROM v5_boss_stamm WHERE hktr = '1'")), QStringList{""});

        checklog::Log log(checklog::ktrLogPath());
        QVERIFY(log.create({QStringLiteral("kopf")}));
        const statistik::Counts c = statistik::KTR_Statistik(L, checklog::ktrLogPath()).value();
        // A link with A and D counts in "fehlerhaft", "A" and "D" once each.
        const statistik::Counts expected{1, 0, 2, 2, 1, 2, 1, 1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0};
        // The values run in pairs, §301 before §302: master rows 1 and 0, links 2 and 2, faulty
        // links 1 and 2, A 1 and 1, D 1 and 0, C and G each 0 and 1. The last three pairs come
        // from the chains: H 1 and 0, L 0 and 1, P 1 and 0.
        QCOMPARE(c, expected);
        const QStringList lines = logLines(checklog::ktrLogPath());
        // The header line "kopf", the line that names the module and one line for each of the
        // twenty counts.
        QCOMPARE(lines.size(), 22);
        // A log line starts with fifteen characters, the time as hh:mm:ss and seven spaces, so
        // mid(15) leaves the text without the part that changes from run to run.
        QCOMPARE(lines[1].mid(15), QStringLiteral(" ##### Springe in Modul -Statistik- #####"));
        QCOMPARE(lines[2].mid(15), QStringLiteral(" -> §301 Insgesamt: 1"));
        QCOMPARE(lines[21].mid(15), QStringLiteral(" -> §302 phys. DAV fehlerhaft(P): 0"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d {7}$")).match(lines[1].left(15)).hasMatch());

        // A kind is a whole number or a conversion error; six zeros are no main cost bearer.
        QVERIFY_THROWS_EXCEPTION(DbError, worktables::institutionsart(QString()));
        // The whole text has to be a number: "6a" is not read as 6. Spaces around the number are
        // allowed, so " 6 " gives 6.
        QVERIFY_THROWS_EXCEPTION(DbError, worktables::institutionsart(QStringLiteral("6a")));
        QCOMPARE(worktables::institutionsart(QStringLiteral(" 6 ")), 6);
        QVERIFY(worktables::ohneHauptkostentraeger(QStringLiteral("000000")));
        QVERIFY(worktables::ohneHauptkostentraeger(QStringLiteral("000000000")));
        QVERIFY(!worktables::ohneHauptkostentraeger(QStringLiteral("101000001")));
    }

    // Runs the Boss reader and its link step one after the other and compares both tables in the
    // order of their ids, which also pins that the §301 rows are written before the §302 rows.
    void bossReader()
    {
        Harness h;
        SETUP(h);
        fillBoss(*h.kis);
        QVERIFY(h.step(Boss_Auslesen()));
        QVERIFY(h.step(Boss_KTR_Verkn_Ziel()));
        // Four §301 rows are in the fixture, but the one of client 2 must be missing. The keys
        // show the difference between the sub-projects: "12" is filled to "000012" for §301 and
        // stays "12" for §302.
        QCOMPARE(rows(QStringLiteral("SELECT status, hktr, name1, name2, anschrift, plz, ort, kname, haus, ik, "
                                     "verweishkt, verweisdav, ktart, institutionsart, teilprojekt, teilnehmer301, "
                                     "tstatus FROM v5_boss_stamm ORDER BY id")),
                 (QStringList{"|000012|AOK Nieder sachsen|Direktion|Hildesheimer Str. 273|30519|Hannover|AOK N "
                              "sachsen|1|101000001|000000|051200|01||4|J|",
                              "L|000345|BKK Alt||Weg 1|10115|Berlin|BKK Alt|1|102000002|100001|051200|02||4|J|",
                              "|051200|DAV Nord||Postfach 1|20095|Hamburg|DAV Nord|1|103000003|000000|000000|09||4|N|",
                              // §302: the number unpadded, name and DAV from the §301 row of the same IK, or empty.
                              "|12|AOK Nieder sachsen|Direktion|Hildesheimer Str. 273|30519|Hannover|AOK N "
                              "sachsen|1|101000001|000000|051200|01||5|J|",
                              "|77|||||||1|109999999|000000||||5|J|"}));
        // Links only of active participants; a target is looked up within its own sub-project.
        QCOMPARE(rows(QStringLiteral("SELECT q_hktr, q_ik, z_hktr, z_ik, z_bezeichnung, teilprojekt, status "
                                     "FROM v5_ktr_verknuepfung ORDER BY id")),
                 (QStringList{"000012|101000001|051200|103000003|DAV Nord|4|", "12|101000001|051200|||5|A",
                              "77|109999999||||5|A"}));
        // Both steps share the context, so this is the text that the second one set.
        QCOMPARE(h.ctx.stepText, QStringLiteral("Ziel-Verknüpfungen finden"));
        QVERIFY(h.ctx.messages.isEmpty());
        QVERIFY(!kisConnectionsLeft());
    }

    void bossClients_data()
    {
        QTest::addColumn<bool>("weitere");
        QTest::addColumn<QStringList>("mandanten");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("further clients ignored while not ticked")
            << false << QStringList{"1", "2", "", ""} << QStringList{"000012", "000345", "051200", "12", "77"};
        // The second client's row 000999 stands after the §301 rows of client 1 and before the
        // §302 rows, because the reader finishes §301 for all clients first.
        QTest::newRow("ticked; an empty field adds nothing")
            << true << QStringList{"1", "", "2", ""} << QStringList{"000012", "000345", "051200", "000999", "12", "77"};
        // No key at all is expected. Had the text become part of the statement, "OR 1=1" would
        // have brought in the rows of every client.
        QTest::newRow("typed SQL stays a value") << false << QStringList{"2 OR 1=1", "", "", ""} << QStringList{};
        // "01" has to find the rows whose KKHNR is the number 1, so the client is compared as a
        // number and not as text.
        QTest::newRow("leading zero, as the page starts")
            << false << QStringList{"01", "", "", ""} << QStringList{"000012", "000345", "051200", "12", "77"};
    }
    void bossClients()
    {
        QFETCH(bool, weitere);
        QFETCH(QStringList, mandanten);
        QFETCH(QStringList, keys);
        Harness h;
        SETUP(h);
        fillBoss(*h.kis);
        h.in.weitereMandanten = weitere;
        for (int i = 0; i < 4; ++i)
            h.in.mandanten[i] = mandanten[i];
        // The result is left unchecked because the row with typed SQL expects an empty table,
        // which a step that refuses its input leaves as well. The keys below tell the cases apart.
        h.step(Boss_Auslesen());
        QCOMPARE(column(QStringLiteral("SELECT hktr FROM v5_boss_stamm ORDER BY id")), keys);
    }

    // The five steps build on each other through v5_boss_stamm, so their order matters. The reader
    // first stores the partner's number as the main cost bearer and GWI_HKTUmwandeln() replaces it
    // with that partner's IK, as 200 with 101000000 for company 100. The type-3 pass then hands on
    // sub-projects, and the links come last because they copy the finished values.
    void gwiReader()
    {
        Harness h;
        SETUP(h);
        fillGwi(*h.kis);
        for (const StepDef &d :
             {GWI_Auslesen(), GWI_HKTUmwandeln(), GWI_BeziehTypSechs(), GWI_BeziehTypDrei(), GWI_Verknuepfungen()})
            QVERIFY2(h.step(d), qPrintable(d.name + h.ctx.messageTexts().join(QLatin1Char(' '))));
        // The statement checks the state after all five steps. In verweisdav, "300" is still a
        // person number, not an IK, because GWI_Verknuepfungen() looks up the office by its key.
        QCOMPARE(rows(QStringLiteral("SELECT hktr, status, name1, kname, anschrift, ik, verweishkt, verweisdav, haus, "
                                     "ktart, teilprojekt, tstatus FROM v5_boss_stamm ORDER BY id")),
                 (QStringList{"100|40|AOK  Nord |AOK  Nord |Straße 100|101000001|101000000|300|1|G|4|",
                              // No relation of type 4 or 7 points to it: the empty sub-project is written back.
                              "200|40|AOK Haupt|AOK Haupt|Straße 200|101000000|000000000|0|1|G||",
                              // Relations of types 4 and 7 point to it: the last one read wins.
                              "300|41|DAV|DAV|Straße 300|109000300|000000000|0|1|G|5|",
                              // No address row: empty street.
                              "400||BKK|BKK||0|000000000|300|1|G|5|",
                              // Types "2", "3": flagged "3", takes the sub-project of its partner.
                              "500|42|Tochter|Tochter|Straße 500|105000005|101000001|0|1|G|4|",
                              // Types "3", "2": flagged "2", left alone by the type-3 pass.
                              "600|40|Zwei-Drei|Zwei-Drei|Straße 600|106000006|101000001|0|1|G||2",
                              // Its main cost bearer has the IK "0".
                              "700|40|Ohne IK-HKT|Ohne IK-HKT|Straße 700|107000007|000000000|0|1|G|5|"}));
        // Companies 200 and 600 have no sub-project and so get no link. Unlike the link step of
        // Boss, this one finds the target across sub-projects: 100 is in 4 and its office 300 in
        // 5, yet the name is filled. Without an office the target fields stay empty.
        QCOMPARE(rows(QStringLiteral("SELECT q_hktr, z_hktr, z_ik, z_bezeichnung, teilprojekt, status "
                                     "FROM v5_ktr_verknuepfung ORDER BY id")),
                 (QStringList{"100|300|109000300|DAV|4|", "300||||5|", "400|300|109000300|DAV|5|", "500||||4|",
                              "700||||5|"}));
        QVERIFY(h.ctx.messages.isEmpty());
        const QStringList log = logLines(checklog::ktrLogPath());
        // A step that runs alone writes no header, so the log starts with the line of the reader
        // itself.
        QCOMPARE(log.first().mid(15), QStringLiteral(" ##### Springe in Modul -GWI auslesen- #####"));
    }

    void sapReader()
    {
        Harness h;
        SETUP(h);
        fillSap(*h.kis);
        QVERIFY(h.step(SAP_Auslesen()));
        // The link step is the one GWI uses; it works on v5_boss_stamm only and needs nothing from
        // the hospital system's layout.
        QVERIFY(h.step(GWI_Verknuepfungen()));
        // The keys are filled to ten digits. The IK is made from what the source offers: INSTN
        // "X12345678" loses its first letter and gets a "1" in front, giving 112345678, and KKSNR
        // "XXXXX1234567" gives "10" and the last seven digits, 101234567.
        QCOMPARE(
            rows(QStringLiteral("SELECT hktr, name1, kname, anschrift, plz, ort, ik, verweishkt, verweisdav, "
                                "haus, ktart, teilprojekt, teilnehmer301 FROM v5_boss_stamm ORDER BY id")),
            (QStringList{
                "0000012345|AOK  Bayern |AOK  Bayern |Carl-Wery-Str. 28|81739|München|112345678|000000000|D1|1|G|4|J",
                // A key of other than digits becomes "0"; without a partner nothing blocks it.
                "0||||||0|000000000|0|1|G||",
                "0000055555|Gültig|Gültig|Weg 5|55555|Mainz|110555555|000000000|D1|1|G|4|J",
                // No partner: the IK from KKSNR.
                "0000066666||||||101234567|0000012345|D3|1|G|5|",
                // Offices: added once, with the office's own office.
                "D1|DAV Eins||Allee 1|10000|Köln|109910001||D2|||4|J",
                "D2|DAV  Zwei ||Allee 2|20000|Bonn|009920002|||||4|J"}));
        // The row with the key "0" has no sub-project and therefore no link. D1 is both a target
        // and a source, since it has an office of its own, while D2 ends the chain with an empty
        // target.
        QCOMPARE(rows(QStringLiteral("SELECT q_hktr, z_hktr, z_ik, teilprojekt FROM v5_ktr_verknuepfung ORDER BY id")),
                 (QStringList{"0000012345|D1|109910001|4", "0000055555|D1|109910001|4", "0000066666|||5",
                              "D1|D2|009920002|4", "D2|||4"}));
        // The partner table holds the institution without its leading letter; the "1" of the IK is
        // added only when the cost bearer is written.
        QCOMPARE(column(QStringLiteral("SELECT inst FROM v5_sap_temp WHERE gpart = '12345'")), QStringList{"12345678"});
        const QStringList sapLog = logLines(checklog::sapLogPath());
        QCOMPARE(sapLog.mid(0, 3), (QStringList{"Nächster Datensatz:", "KOSTR:12345", "ZENTR:"}));
        // Three lines for each of the seven NKTR rows. The three partners that were left out are
        // logged too, so the log shows what was read and not what was stored.
        QCOMPARE(sapLog.size(), 7 * 3);
        // The SAP reader writes nothing into the check log.
        QCOMPARE(logLines(checklog::ktrLogPath()).first().mid(15),
                 QStringLiteral(" ##### Springe in Modul -Verknüpfungstabelle füllen- #####"));
    }

    // The reader of the newer SAP layout, which nothing in the program calls: the same three passes over other
    // tables, into the same work tables, emptied first.
    void sapEap6Reader()
    {
        Harness h;
        SETUP(h);
        fillSapEap6(*h.kis);
        // One leftover row in each of the three work tables, so the comparisons below show that
        // the reader empties all of them and not just the one it fills last.
        db::exec(L, QStringLiteral("INSERT INTO v5_boss_stamm (hktr) VALUES ('alt')"));
        db::exec(L, QStringLiteral("INSERT INTO v5_sap_temp (gpart) VALUES ('alt')"));
        db::exec(L, QStringLiteral("INSERT INTO v5_ktr_kette (vhktr) VALUES ('alt')"));
        QVERIFY2(h.step(SAP_EAP6_Auslesen()), qPrintable(h.ctx.messageTexts().join(QLatin1Char(' '))));
        QVERIFY(h.step(GWI_Verknuepfungen()));
        // Sorted by key instead of id, so the test does not depend on the order in which the
        // relations are read. 22222 is missing here because of its date 99991231.
        QCOMPARE(
            rows(QStringLiteral("SELECT hktr, name1, kname, anschrift, plz, ort, ik, verweishkt, verweisdav, "
                                "haus, ktart, teilprojekt, teilnehmer301 FROM v5_boss_stamm ORDER BY hktr")),
            (QStringList{
                // Street and house number joined; the first nine characters of the institution as the IK.
                "0000012345|AOK  Bayern |AOK  Bayern |Carl-Wery-Str. 28|81739|München|123456789|0000099999|D1|1|G|4|J",
                // A partner without an address and institution.
                "0000055555||||||0|000000000|0|1|G||",
                // No partner: the IK from HINS_NUM, the main cost bearer from the relation.
                "0000066666||||||101234567|0000012345|0|1|G||", "D1|DAV Eins||Allee 1|10000|Köln|109910001|||||4|J"}));
        QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_kette")), QStringList{"0"});
        // The partner table still holds 22222, so blocked partners are sorted out when the cost
        // bearers are written and not when the partners are read. A missing institution is stored
        // as "0".
        QCOMPARE(rows(QStringLiteral("SELECT gpart, inst, spbis FROM v5_sap_temp ORDER BY gpart")),
                 (QStringList{"12345|123456789|00000000", "22222|10000000|99991231", "55555|0|"}));
        // 0000055555 and 0000066666 have no entry in nc301ktr, hence no sub-project and no link.
        QCOMPARE(rows(QStringLiteral("SELECT q_hktr, z_hktr, z_ik, teilprojekt FROM v5_ktr_verknuepfung ORDER BY id")),
                 (QStringList{"0000012345|D1|109910001|4", "D1|||4"}));
        const QStringList sapLog = logLines(checklog::sapLogPath());
        QVERIFY(sapLog.contains(QStringLiteral("KOSTR:12345")));
        QVERIFY(sapLog.contains(QStringLiteral("ZENTR:0000099999")));
        // Three lines for each of the four NIPR03 relations. 77777 and 88888 do not appear even in
        // the log, as the query does not return them.
        QCOMPARE(sapLog.size(), 4 * 3);
        QVERIFY(h.ctx.messages.isEmpty());
        QVERIFY(!kisConnectionsLeft());
    }

    // A client number that is no number is refused before anything is read or emptied, on every engine: no
    // success, "KTR:PRUE" and the last run's rows stay.
    void bossClientRefused_data()
    {
        QTest::addColumn<QStringList>("mandanten");
        QTest::addColumn<bool>("weitere");
        QTest::addColumn<QString>("refused");
        // An empty first client is refused, whereas an empty further client is simply skipped, as
        // bossClients() shows.
        QTest::newRow("empty") << QStringList{"", "", "", ""} << false << "";
        QTest::newRow("letters") << QStringList{"1a", "", "", ""} << false << "1a";
        QTest::newRow("quote") << QStringList{"1'", "", "", ""} << false << "1'";
        QTest::newRow("SQL") << QStringList{"2 OR 1=1", "", "", ""} << false << "2 OR 1=1";
        // The empty second field is passed over and the check goes on to the third, whose text
        // then appears in the message. The box for further clients has to be ticked for that field
        // to count.
        QTest::newRow("a further one, ticked") << QStringList{"1", "", "x", ""} << true << "x";
    }
    void bossClientRefused()
    {
        QFETCH(QStringList, mandanten);
        QFETCH(bool, weitere);
        QFETCH(QString, refused);
        Harness h;
        SETUP(h);
        fillBoss(*h.kis);
        kisfixture::writeSettings(L, kis::MSODBC, *h.kis);
        // A date from an earlier run is stored first, so that an unchanged value can be told apart
        // from one that was never written.
        SettingsStore(L).upsert(QStringLiteral("KTR:PRUE"), QStringLiteral("01.01.2012 10:00:00"));
        db::exec(L, QStringLiteral("INSERT INTO v5_boss_stamm (hktr) VALUES ('alt')"));
        h.in.weitereMandanten = weitere;
        for (int i = 0; i < 4; ++i)
            h.in.mandanten[i] = mandanten[i];
        // A refused input still ends with Return: this value only says that the user did not
        // cancel. Whether the check was done is told by outcome.completed.
        QCOMPARE(h.run(BOSS), job::End::Return);
        QCOMPARE(h.ctx.messageTexts(),
                 QStringList{fehlerText(QStringLiteral("Boss auslesen")) +
                             QStringLiteral("\r\nDie Mandantennummer „%1“ ist keine ganze Zahl.").arg(refused)});
        QVERIFY(!h.outcome.completed);
        QCOMPARE(SettingsStore(L).value(QStringLiteral("KTR:PRUE")), QStringLiteral("01.01.2012 10:00:00"));
        QCOMPARE(column(QStringLiteral("SELECT hktr FROM v5_boss_stamm")), QStringList{"alt"});
        QVERIFY(!kisConnectionsLeft());
    }

    // A kind of the directory that is no whole number ends the step that reads it, with the step's message; the
    // run reports no success.
    void conversionErrors_data()
    {
        // The two rows lead to the same kind of error in two different steps, so each expects the
        // message of its own step.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        // The cost bearer's kind is NULL and is read as an empty text, which is what the message
        // quotes between its marks.
        QTest::newRow("address test: the cost bearer's institution has no kind")
            << "vik"
            << fehlerText(QStringLiteral("Adressen prüfen")) + QStringLiteral(".\r\n„“ ist kein gültiger "
                                                                              "ganzzahliger Wert.");
        // Here the cost bearer itself has kind 1 and passes the address test; the NULL kind of its
        // main cost bearer is met only by a later step.
        QTest::newRow("log. DAV: the main cost bearer has no kind")
            << "hkt" << fehlerText(QStringLiteral("LOG DAVs aus Quendal"));
    }
    void conversionErrors()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        Harness h;
        SETUP(h);
        fillSap(*h.kis);
        kisfixture::writeSettings(L, kis::OrSOrT, *h.kis);
        SettingsStore(L).upsert(QStringLiteral("KTR:PRUE"), QStringLiteral("01.01.2012 10:00:00"));
        // The directory knows the SAP cost bearer 0000012345 at its address; as a VIK (kind 1) its main cost
        // bearer is the partner of its "01" link.
        const QVariant vik = what == QLatin1String("vik") ? QVariant() : QVariant(1);
        // The IK is the one the SAP reader makes from the INSTN "X12345678" of the fixture, so the
        // directory entry and the cost bearer meet in the test steps.
        testdb::insertRow(
            L, QStringLiteral("v5_institutionen"),
            {{"ik", "112345678"}, {"teilprojekt", "4"}, {"erw_institutionsart", vik}, {"kurzname", "AOK"}});
        testdb::insertRow(L, QStringLiteral("v5_institutionsanschrift"),
                          {{"ik", "112345678"},
                           {"teilprojekt", "4"},
                           {"anschriftsart", "1"},
                           {"strasse", "Carl-Wery-Str. 28"},
                           {"plz", "81739"},
                           {"ort", "München"}});
        // The partner 200000002 of this link is the institution inserted next, whose kind is NULL
        // in both data rows. Only with the row "hkt" does the run get far enough to read it.
        testdb::insertRow(L, QStringLiteral("v5_institutionsverknuepfungen"),
                          {{"ik", "112345678"}, {"vkgart", "01"}, {"vkgpartnerik", "200000002"}, {"teilprojekt", "4"}});
        testdb::insertRow(
            L, QStringLiteral("v5_institutionen"),
            {{"ik", "200000002"}, {"teilprojekt", "4"}, {"erw_institutionsart", QVariant()}, {"kurzname", "HKT"}});
        QCOMPARE(h.run(SAP), job::End::Return);
        // Exactly one message: the run stops at the failing step, so neither a later step nor the
        // success message adds another.
        QCOMPARE(h.ctx.messageTexts(), QStringList{message});
        QVERIFY(!h.outcome.completed);
        QCOMPARE(SettingsStore(L).value(QStringLiteral("KTR:PRUE")), QStringLiteral("01.01.2012 10:00:00"));
    }

    void run_data()
    {
        QTest::addColumn<int>("system");
        QTest::newRow("BOSS") << int(BOSS);
        QTest::newRow("GWI") << int(GWI);
        QTest::newRow("SAP") << int(SAP);
    }
    void run()
    {
        QFETCH(int, system);
        Harness h;
        SETUP(h);
        // All three systems are filled into the same fixture, so the run also has to show that it
        // reads only the tables of the chosen one.
        fillBoss(*h.kis);
        fillGwi(*h.kis);
        fillSap(*h.kis);
        kisfixture::writeSettings(L, kis::OrSOrT, *h.kis);
        QCOMPARE(h.run(system), job::End::Return);
        QCOMPARE(h.ctx.caption, QStringLiteral("Kostenträgerstamm-Prüfung..."));
        QCOMPARE(h.ctx.overallMaximum, 18);
        // The readers, then one step of the bar per part of the tests and chains (the Boss run's address test has
        // a second part).
        QCOMPARE(h.ctx.overallPosition, system == BOSS ? 19 : system == GWI ? 18 : 17);
        QCOMPARE(h.ctx.messageTexts(), QStringList{"Die Kostenträgerstamm-Prüfung wurde ordnungsgemäß durchgeführt."});
        QVERIFY(h.outcome.completed);
        QVERIFY(h.outcome.counts.has_value());
        // The first count is the number of §301 rows. Boss has three, GWI has companies 100 and
        // 500, and SAP has 0000012345, 0000055555 and the offices D1 and D2.
        QCOMPARE((*h.outcome.counts)[0], system == BOSS ? 3 : system == GWI ? 2 : 4);
        QVERIFY(!kisConnectionsLeft());

        // Byte for byte: the header, Windows-1252, CR LF; the closing block for BOSS and GWI only.
        QFile f(checklog::ktrLogPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QByteArray stars(46, '*');
        // The literal is split after \xfc because a hex escape takes in every hex digit that
        // follows: the "f" of "fung" would otherwise become part of the character.
        const QByteArray head = stars + "\r\n* Kostentr\xe4gerstammpr\xfc"
                                        "fung der Trusvik-Quendal\r\n* Zeitpunkt: ";
        QVERIFY(bytes.startsWith(head));
        // Skips the time stamp between the two fixed parts: dd.MM.yyyy hh:mm:ss has 10 + 1 + 8 =
        // 19 characters. Its form is checked separately, as its value changes.
        const QByteArray rest = bytes.mid(head.size() + 19);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                    .match(QString::fromLatin1(bytes.mid(head.size(), 19)))
                    .hasMatch());
        QVERIFY(rest.startsWith("\r\n* Institutionskennzeichen: 260910011\r\n* Programmversion: 6.00.01\r\n"
                                "* Datenbankversion: 6.00.12\r\n" +
                                stars + "\r\n"));
        const QStringList lines = logLines(checklog::ktrLogPath());
        // Without a closing block the SAP log ends with the last line of the statistics. For the
        // others the last three lines are stars, the end time and stars again.
        if (system == SAP) {
            QCOMPARE(lines.last().mid(15), QStringLiteral(" -> §302 phys. DAV fehlerhaft(P): 0"));
        } else {
            QCOMPARE(lines.mid(lines.size() - 3, 1), QStringList{QString::fromLatin1(stars)});
            QVERIFY(lines[lines.size() - 2].startsWith(QStringLiteral("* Prüflauf beendet: ")));
            QVERIFY(bytes.endsWith(stars + "\r\n"));
        }
        const QString prue = SettingsStore(L).value(QStringLiteral("KTR:PRUE"));
        // The outcome carries the same text that was stored, so a caller can show the time of the
        // check without reading the settings again.
        QCOMPARE(prue, h.outcome.letztePruefung);

        // A second run: one "KTR:PRUE" row, and the log of the second run only.
        FakeJobContext second;
        h.ctx.messages.clear();
        QCOMPARE(pruefung::run(second, h.in, L, Steps::standard(), h.outcome), job::End::Return);
        QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM v5_einstellungen WHERE schluessel = 'KTR:PRUE'")),
                 QStringList{"1"});
        // Counts the lines of stars: two around the header and, for BOSS and GWI, two more around
        // the closing block. A log that was continued instead of begun anew would have twice as
        // many.
        QCOMPARE(logLines(checklog::ktrLogPath()).count(QString::fromLatin1(stars)), system == SAP ? 2 : 4);
    }

    // Each row stops the run at another point, from a setting that leads to no attempt to a cancel
    // inside the reader. The last column tells whether the run got far enough to replace the log
    // of an earlier one.
    void runStops_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("logWritten");
        const QString noConnection =
            QStringLiteral("Es konnte keine Verbindung hergestellt werden! Überprüfen Sie bitte Ihre Einstellungen");
        // The stored kind is compared with its exact spelling; "orsort" is not taken for
        // kis::OrSOrT.
        QTest::newRow("kind in other letter case: no attempt, no word") << "orsort" << QStringList{} << 0 << false;
        QTest::newRow("no kind stored") << "none" << QStringList{} << 0 << false;
        QTest::newRow("driver missing") << "driver" << QStringList{noConnection} << 0 << false;
        QTest::newRow("no hospital system chosen: no success told")
            << "nokis"
            << QStringList{"Es ist kein Krankenhausinformationssystem gewählt. Die Kostenträgerstamm-Prüfung wurde "
                           "nicht durchgeführt."}
            << 0 << false;
        QTest::newRow("a failing step ends the run")
            << "fail"
            << QStringList{"Es trat ein Fehler auf in Modul \"GWI auslesen\". Der Vorgang wird nun abgebrochen"} << 0
            << true;
        QTest::newRow("cancel, Yes") << "cancelYes" << QStringList{} << int(job::End::Cancelled) << true;
    }
    void runStops()
    {
        QFETCH(QString, what);
        QFETCH(QStringList, messages);
        QFETCH(int, end);
        QFETCH(bool, logWritten);
        Harness h;
        SETUP(h);
        fillBoss(*h.kis);
        // The settings are complete at first, and the lines below then spoil the one value that
        // the data row is about.
        kisfixture::writeSettings(L, what == QLatin1String("orsort") ? QStringLiteral("orsort") : kis::OrSOrT, *h.kis);
        if (what == QLatin1String("none"))
            db::exec(L, QStringLiteral("DELETE FROM v5_einstellungen WHERE schluessel = 'KTR:VSS'"));
        if (what == QLatin1String("driver"))
            SettingsStore(L).upsert(kis::TreiberOracleKey, QStringLiteral("Kein solcher Treiber"));
        // The second question about a cancel is answered with a cancel. The first row has been
        // stored by then, which is why exactly 000012 is left further down.
        if (what == QLatin1String("cancelYes"))
            h.ctx.cancelAtAsk = 2;
        SettingsStore(L).upsert(QStringLiteral("KTR:PRUE"), QStringLiteral("01.01.2012 10:00:00"));
        // The log of an earlier run stays unless this run connects.
        checklog::Log old(checklog::ktrLogPath());
        QVERIFY(old.create({QStringLiteral("alt")}));

        // No table of GWI is in this fixture, only those of Boss, so choosing GWI makes its reader
        // fail on its first statement. The value -1 stands for no system chosen.
        const int system = what == QLatin1String("nokis") ? -1 : what == QLatin1String("fail") ? GWI : BOSS;
        QCOMPARE(int(h.run(system)), end);
        QCOMPARE(h.ctx.messageTexts(), messages);
        QVERIFY(!h.outcome.completed);
        QCOMPARE(SettingsStore(L).value(QStringLiteral("KTR:PRUE")), QStringLiteral("01.01.2012 10:00:00"));
        // The old log holds the one line "alt". If it still reads so, the run did not touch it;
        // with anything else it began a log of its own.
        QCOMPARE(logLines(checklog::ktrLogPath()) != QStringList{"alt"}, logWritten);
        QVERIFY(!kisConnectionsLeft());
        if (what == QLatin1String("cancelYes")) {
            // The question is asked once; after "Yes" neither the reader nor the run asks again.
            QCOMPARE(h.ctx.questions, QStringList{job::cancelQuestion()});
            // Stopped in the reader: its rows so far stay, no further step ran.
            QCOMPARE(column(QStringLiteral("SELECT hktr FROM v5_boss_stamm")), QStringList{"000012"});
            QVERIFY(!logLines(checklog::ktrLogPath()).last().contains(QStringLiteral("Ziel-Verkn")));
        }
        if (what == QLatin1String("fail"))
            QVERIFY(logLines(checklog::ktrLogPath()).last().contains(QStringLiteral(" -> Fehler: ")));
    }

    // On an SQLite file another program writes to, a step waits for that write within the lock time-out and then
    // does its work; it no longer reads first and is then refused its write at once.
    void writingStepWaitsForAnotherProgramsWrite()
    {
        Harness h;
        SETUP(h);
        // Placed after SETUP because that declares backend.
        if (backend != QLatin1String("sqlite"))
            QSKIP("SQLite's one write lock for the whole file");
        // A names B as its main cost bearer by key, and the step has to replace it with B's IK,
        // 102. B has none, and its nine zeros must stay as they are.
        for (const auto &[hktr, ik, verweis] : {std::tuple{"A", "101", "B"}, std::tuple{"B", "102", "000000000"}})
            testdb::insertRow(L, QStringLiteral("v5_boss_stamm"),
                              {{"status", "40"}, {"hktr", hktr}, {"ik", ik}, {"verweishkt", verweis}});
        // BEGIN IMMEDIATE takes the write lock of the file at once, before any row is changed. The
        // UPDATE sets each value to itself, so the other writer holds the lock without altering
        // what the test compares.
        const testdb::OtherWriter other(
            location, {QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("UPDATE v5_einstellungen SET wert = wert")},
            1500);
        QVERIFY2(h.step(GWI_HKTUmwandeln()), qPrintable(h.ctx.messageTexts().join(QLatin1Char('\n'))));
        QCOMPARE(column(QStringLiteral("SELECT verweishkt FROM v5_boss_stamm ORDER BY id")),
                 (QStringList{"102", "000000000"}));
    }

    // While a step reads the hospital system (which may wait there up to its time limit), it holds no lock of the
    // main database: another program writes meanwhile without waiting. The step writes afterwards.
    void readingTheHospitalSystemHoldsNoLock()
    {
        Harness h;
        SETUP(h);
        if (backend != QLatin1String("sqlite"))
            QSKIP("SQLite's one write lock for the whole file");
        fillGwi(*h.kis);
        // Present before the step, so its absence afterwards shows that the step did empty the
        // table, after the other program had written.
        db::exec(L, QStringLiteral("INSERT INTO v5_boss_stamm (hktr, name1) VALUES ('alt', 'Vorher')"));
        // A second connection to the same file that does not wait: with a time-out of 0 any lock
        // the step holds turns into an error at once, instead of being hidden by a short wait.
        DatabaseLocation ungeduldig = location;
        ungeduldig.busyTimeoutMs = 0;
        db::open(ungeduldig, QStringLiteral("andere"));
        // Uses the reader's question about a cancel as a hook, since it is asked while the rows of
        // the hospital system are being read. The other connection writes at that moment.
        struct WritingContext : FakeJobContext {
            QString result;
            bool cancelRequested() override
            {
                // A null text means that nothing has been tried yet, so the write happens once
                // although the reader asks repeatedly. If the reader never asked, the text would
                // stay null and the comparison below would fail.
                if (result.isNull()) {
                    try {
                        db::exec(QStringLiteral("andere"),
                                 QStringLiteral("INSERT INTO v5_einstellungen (schluessel, wert) VALUES ('x', 'y')"));
                        result = QStringLiteral("written");
                    } catch (const DbError &e) {
                        // The error is kept as text instead of passing through the step that is
                        // just running; the comparison then shows the reason.
                        result = e.text();
                    }
                }
                return FakeJobContext::cancelRequested();
            }
        } ctx;
        // Opened by hand because h.step() would use the harness's context and not the one that
        // writes.
        kis::Connection c;
        c.open(kis::OrSOrT, h.kis->params, h.kis->drivers);
        Env env(ctx, L, c, h.in);
        runStep(env, GWI_Auslesen());
        // Closed before the checks: a failed check returns from the function, and cleanup() closes
        // the main connection only.
        db::close(QStringLiteral("andere"));
        QCOMPARE(ctx.result, QStringLiteral("written"));
        QVERIFY(!env.KTRFehler);
        QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM v5_boss_stamm WHERE hktr = 'alt'")), QStringList{"0"});
        QVERIFY(column(QStringLiteral("SELECT COUNT(*) FROM v5_boss_stamm")).value(0).toInt() > 0);
    }

    void cancelNoGoesOn()
    {
        Harness h;
        SETUP(h);
        fillBoss(*h.kis);
        kisfixture::writeSettings(L, kis::OrSOrT, *h.kis);
        h.ctx.cancelAtAsk = 2;
        // One answer, "No", for the one question that is asked. The run must then end like an
        // undisturbed one.
        h.ctx.answers = {false};
        QCOMPARE(h.run(BOSS), job::End::Return);
        QCOMPARE(h.ctx.questions, QStringList{job::cancelQuestion()});
        QVERIFY(h.outcome.completed);
        // The row that asked is processed all the same.
        QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM v5_boss_stamm")), QStringList{"5"});
    }

    void runOnWorker()
    {
        Harness h;
        SETUP(h);
        fillGwi(*h.kis);
        kisfixture::writeSettings(L, kis::OrSMST, *h.kis);
        h.in.kis = GWI;
        h.in.params = h.kis->params;
        const job::End end = job::runOnWorker(
            [&](job::Context &ctx) {
                // Qt allows a database connection to be used only in the thread that created it,
                // so the worker gets its own to the same database and the run is given that name
                // instead of the main one.
                db::ThreadConnection local(L);
                return pruefung::run(ctx, h.in, local.name(), Steps::standard(), h.outcome);
            },
            h.ctx);
        QCOMPARE(end, job::End::Return);
        QVERIFY(h.outcome.completed);
        // The same five links as in gwiReader(), where the steps ran on the calling thread.
        QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_verknuepfung")), QStringList{"5"});
        QVERIFY(!kisConnectionsLeft());
    }

    // The steps empty and refill the shared work tables: a run started on a second workstation while the first is
    // in the middle of its steps is refused at once, in German, and the first ends as if it had run alone.
    void secondRunAtOnceIsRefused()
    {
        Harness h;
        SETUP(h);
        fillBoss(*h.kis);
        kisfixture::writeSettings(L, kis::OrSOrT, *h.kis);
        h.in.kis = BOSS;
        h.in.params = h.kis->params;
        // Each run gets its own outcome and context, as both are written while the two overlap.
        // The input is shared and is only handed in.
        Outcome firstOutcome, secondOutcome;
        tworuns::HeldContext first;
        tworuns::SecondContext second;
        QStringList errors;
        tworuns::run(
            L, location,
            [&](const QString &c, tworuns::HeldContext &ctx) {
                pruefung::run(ctx, h.in, c, Steps::standard(), firstOutcome);
            },
            [&](const QString &c, tworuns::SecondContext &ctx) {
                pruefung::run(ctx, h.in, c, Steps::standard(), secondOutcome);
            },
            first, second, errors);
        // Errors from the two runs are collected here, so that a failure inside one is reported
        // instead of being mistaken for a refusal.
        QCOMPARE(errors, QStringList());
        QCOMPARE(second.messageTexts(),
                 QStringList{"Die Kostenträgerstamm-Prüfung läuft bereits an einem anderen Arbeitsplatz. Sie wurde "
                             "hier nicht gestartet; bitte starten Sie sie erneut, wenn die andere beendet ist."});
        QVERIFY(!secondOutcome.completed);
        QCOMPARE(first.messageTexts(), QStringList{"Die Kostenträgerstamm-Prüfung wurde ordnungsgemäß durchgeführt."});
        QVERIFY(firstOutcome.completed);
        // All three §301 rows of Boss are counted, so the refused second run did not empty the
        // work tables under the first.
        QCOMPARE((*firstOutcome.counts)[0], 3);
        QVERIFY(!kisConnectionsLeft());

        // Once the first has ended, a run goes ahead.
        QCOMPARE(h.run(BOSS), job::End::Return);
        QVERIFY(h.outcome.completed);
    }

    // A GWI company without a person number cannot be looked up: the reader fails with its step's message on both
    // engines, its failure log shows the statements with their values, and the work tables stay as the run before
    // left them.
    void gwiCompanyWithoutPersonNumber()
    {
        Harness h;
        SETUP(h);
        fillGwi(*h.kis);
        // Added after the seven regular companies, so the reader has already worked through those
        // when it meets the NULL. Hence their statements are in the failure log.
        h.kis->insert("GESELLSCHAFT", "PERSNR, NAME, IK_NR", {QVariant(), "Ohne Nummer", "108000008"});
        db::exec(L, QStringLiteral("INSERT INTO v5_boss_stamm (hktr, name1) VALUES ('alt', 'Vorher')"));
        QVERIFY(!h.step(GWI_Auslesen()));
        QCOMPARE(h.ctx.messageTexts(), QStringList{fehlerText(QStringLiteral("GWI auslesen"))});
        // The old row is still there although the reader had gone through seven companies: what it
        // did to the table before the failure does not remain.
        QCOMPARE(column(QStringLiteral("SELECT hktr FROM v5_boss_stamm")), QStringList{"alt"});
        const QStringList log = logLines(checklog::ktrLogPath());
        // value(0) gives an empty text when no such line exists, so the checks below fail with a
        // message instead of reading past the end of the list.
        const QString ado = log.filter(QStringLiteral("Ado2: ")).value(0);
        // The log shows the statements with their values filled in, and a missing number appears
        // as an empty text. No question mark may be left, as it would be a placeholder without its
        // value.
        QVERIFY2(ado.contains(QStringLiteral("ADRESSE WHERE PERSNR = ''")), qPrintable(ado));
        QVERIFY2(ado.contains(QStringLiteral("VALUES ('40', '700', 'Ohne IK-HKT'")), qPrintable(ado));
        QVERIFY2(!ado.contains(QLatin1Char('?')), qPrintable(ado));
        QVERIFY(log.last().contains(QStringLiteral("Die Gesellschaft „Ohne Nummer“ (IK 108000008) hat keine "
                                                   "Personennummer.")));
    }

    // A step that fails half-way leaves its work table as it was before the step: the one-error-per-row step,
    // refused a copy of its second chain, keeps the first chain whole instead of beside its copies.
    void failingStepLeavesItsTablesAsBefore()
    {
        Harness h;
        SETUP(h);
        // A status of two letters is split into one row per letter. "HL" becomes H and L without
        // trouble, while "HP" meets the trigger with its P, so the failure comes when rows have
        // already been copied.
        for (const char *status : {"HL", "HP"})
            testdb::insertRow(L, QStringLiteral("v5_ktr_kette"),
                              {{"ovik", "101000001"}, {"teilprojekt", "4"}, {"tstatus", status}});
        if (backend == QLatin1String("sqlite")) {
            db::exec(L, QStringLiteral("CREATE TRIGGER kein_p BEFORE INSERT ON v5_ktr_kette WHEN NEW.tstatus = 'P' "
                                       "BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END"));
        } else {
            // PostgreSQL needs a function for the trigger, where SQLite takes the body in the
            // trigger itself. Both refuse a new row with the status P and leave existing rows
            // alone, so the fixture rows can be inserted first.
            db::exec(L, QStringLiteral("CREATE FUNCTION kein_p() RETURNS trigger AS $$ BEGIN IF NEW.tstatus = 'P' "
                                       "THEN RAISE EXCEPTION 'abgelehnt'; END IF; RETURN NEW; END $$ "
                                       "LANGUAGE plpgsql"));
            db::exec(L, QStringLiteral("CREATE TRIGGER kein_p BEFORE INSERT ON v5_ktr_kette FOR EACH ROW "
                                       "EXECUTE FUNCTION kein_p()"));
        }
        QVERIFY(!h.step(KTR_Kette_EinFehlerProZeile()));
        QCOMPARE(h.ctx.messageTexts(), QStringList{fehlerText(QStringLiteral("Statusverarbeitung"))});
        // Neither a copy such as H or L nor a missing original: both rows are as they were
        // inserted, in the same order.
        QCOMPARE(column(QStringLiteral("SELECT tstatus FROM v5_ktr_kette ORDER BY id")), (QStringList{"HL", "HP"}));
    }

    // A table of the hospital system that another program holds: the statement that waits for it ends after the
    // time limit ("KTR:Zeitlimit"), with the step's message and why, and the step leaves the work tables as they
    // were. The lock is still held then: the limit ended the wait.
    void lockInTheHospitalSystemEndsAfterTheTimeLimit()
    {
        Harness h;
        SETUP(h);
        fillGwi(*h.kis);
        kisfixture::writeSettings(L, kis::OrSOrT, *h.kis);
        // A short limit keeps the test quick. The lock taken below lasts far longer, so only the
        // limit can end the wait.
        SettingsStore(L).upsert(kis::ZeitlimitKey, QStringLiteral("2"));
        db::exec(L, QStringLiteral("INSERT INTO v5_boss_stamm (hktr, name1) VALUES ('alt', 'Vorher')"));
        // Takes the lock at a chosen moment of the run, when the step text of the GWI preparation
        // is set. std::exchange empties the function before it is called, so it runs once even if
        // the same text is set again.
        struct LockingContext : FakeJobContext {
            std::function<void()> atStart;
            void setStepText(const QString &text) override
            {
                FakeJobContext::setStepText(text);
                // The connection is open by now (the SQLite driver waits for a lock as it connects).
                if (text == QLatin1String("GWI-Vorbereitung") && atStart)
                    std::exchange(atStart, nullptr)();
            }
        } ctx;
        // Declared after the harness and the context, so it is destroyed before them and lets go
        // of the table while the fixture still exists.
        std::unique_ptr<testdb::OtherWriter> held;
        ctx.atStart = [&] { held = h.kis->lock(QStringLiteral("GESELLSCHAFT"), 120000); };
        h.in.kis = GWI;
        h.in.params = h.kis->params;
        QCOMPARE(pruefung::run(ctx, h.in, L, Steps::standard(), h.outcome), job::End::Return);
        // The lock is still in place after the run has returned, so the statement did not simply
        // get the table in the end.
        QVERIFY(held && held->holding());
        QCOMPARE(ctx.messageTexts(),
                 QStringList{fehlerText(QStringLiteral("GWI auslesen")) +
                             QStringLiteral("\n\nDas Krankenhausinformationssystem hat nicht innerhalb von 2 "
                                            "Sekunden geantwortet (vermutlich bearbeitet dort ein anderes Programm "
                                            "dieselbe Tabelle). Bitte versuchen Sie es später noch einmal.")});
        QVERIFY(!h.outcome.completed);
        QCOMPARE(column(QStringLiteral("SELECT hktr FROM v5_boss_stamm")), QStringList{"alt"});
        QVERIFY(!kisConnectionsLeft());
    }

    // "Abbrechen" while a statement waits in the hospital system: the cancel question comes at once; "Ja" ends the
    // run as cancelled, "Nein" runs the statement again and the run goes on (here once the lock has gone). The
    // SQLite driver does not stop its own wait for a lock (only its time limit ends it): PostgreSQL only.
    void cancelReachesAWaitingStatement_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Ja") << true;
        QTest::newRow("Nein") << false;
    }
    void cancelReachesAWaitingStatement()
    {
        QFETCH(bool, yes);
        Harness h;
        SETUP(h);
        if (backend != QLatin1String("postgres"))
            QSKIP("the SQLite ODBC driver's wait for a lock is ended by its time limit only");
        fillGwi(*h.kis);
        kisfixture::writeSettings(L, kis::OrSOrT, *h.kis);
        // Far longer than the test should take, so the time limit cannot be what ends the wait.
        SettingsStore(L).upsert(kis::ZeitlimitKey, QStringLiteral("600"));
        // Plays the user who presses "Abbrechen" while the run is stuck. cancelPressed() only
        // looks at the button, cancelRequested() asks the question and uses the press up.
        struct PressingContext : FakeJobContext {
            // Atomic because the presser thread sets it while the thread of the run reads it.
            std::atomic<bool> pressed{false};
            std::function<void()> atStart;
            std::function<void(bool)> answered;
            void setStepText(const QString &text) override
            {
                FakeJobContext::setStepText(text);
                if (text == QLatin1String("GWI-Vorbereitung") && atStart)
                    std::exchange(atStart, nullptr)();
            }
            bool cancelPressed() const override { return pressed; }
            bool cancelRequested() override
            {
                if (!pressed)
                    return false;
                // Taken back before the question, so one press leads to one question and "Nein"
                // lets the run go on without asking again.
                pressed = false;
                const bool stop = confirm(job::cancelQuestion());
                // Called before the answer is returned: with "Nein" the lock is released here, so
                // that the statement finds the table free when it is run again.
                answered(stop);
                return stop;
            }
        } ctx;
        ctx.answers = {yes};
        std::unique_ptr<testdb::OtherWriter> held;
        std::thread presser;
        // Copied before the run starts, so the presser thread reads only this copy and does not
        // touch the harness.
        const DatabaseLocation kisLocation = h.kis->location();
        ctx.atStart = [&] {
            held = h.kis->lock(QStringLiteral("GESELLSCHAFT"), 60000);
            // "Abbrechen" once the run waits for the table.
            presser = std::thread([&] {
                // An upper bound for the case that the run never waits. Without it the thread
                // would loop for ever and join() below would not return.
                const QDeadlineTimer deadline(60000);
                while (!tworuns::sessionWaitsForALock(kisLocation) && !deadline.hasExpired())
                    QThread::msleep(50);
                ctx.pressed = true;
            });
        };
        bool heldAtQuestion = false;
        ctx.answered = [&](bool stop) {
            // Noted before the lock is released, as it could no longer be found out afterwards.
            heldAtQuestion = held && held->holding();
            if (!stop)
                held.reset();
        };
        h.in.kis = GWI;
        h.in.params = h.kis->params;
        const job::End end = pruefung::run(ctx, h.in, L, Steps::standard(), h.outcome);
        // Joined before the first check. A failed check returns at once, and destroying a thread
        // that has not been joined ends the whole program.
        presser.join();
        QCOMPARE(ctx.questions, QStringList{job::cancelQuestion()});
        // Asked while the table was still held: the press ended the wait, not the lock.
        QVERIFY(heldAtQuestion);
        if (yes) {
            QCOMPARE(end, job::End::Cancelled);
            QVERIFY(ctx.messages.isEmpty());
            QVERIFY(!h.outcome.completed);
        } else {
            QCOMPARE(end, job::End::Return);
            QVERIFY(h.outcome.completed);
            // All five links are there, so the statement that was interrupted and run again lost
            // no rows.
            QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_verknuepfung")), QStringList{"5"});
        }
        QVERIFY(!kisConnectionsLeft());
    }

    // Connecting to an SQLite hospital system that another program holds to write: the run waits the time limit
    // ("KTR:Zeitlimit") at most and then says that the system is busy, not that the settings are wrong; "Abbrechen"
    // reaches the wait at once, with the file still held: "Ja" ends the run as cancelled, "Nein" waits on and the
    // run goes ahead once the file is free.
    void busyHospitalSystemWhileConnecting_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("time limit") << "limit";
        QTest::newRow("Abbrechen, Ja") << "yes";
        QTest::newRow("Abbrechen, Nein") << "no";
    }
    void busyHospitalSystemWhileConnecting()
    {
        QFETCH(QString, what);
        Harness h;
        SETUP(h);
        if (backend != QLatin1String("sqlite"))
            QSKIP("a file held by another program");
        fillGwi(*h.kis);
        kisfixture::writeSettings(L, kis::OrSOrT, *h.kis);
        // Two seconds for the case in which the limit has to end the wait; in the other two it is
        // far away, so only the button can.
        SettingsStore(L).upsert(kis::ZeitlimitKey,
                                what == QLatin1String("limit") ? QStringLiteral("2") : QStringLiteral("600"));
        // Like the context of the test before, but without a hook at a step: the wait is in the
        // connecting itself, before any step has set a text, so the press is there from the start.
        struct PressingContext : FakeJobContext {
            std::atomic<bool> pressed{false};
            std::function<void(bool)> answered;
            bool cancelPressed() const override { return pressed; }
            bool cancelRequested() override
            {
                if (!pressed)
                    return false;
                pressed = false;
                const bool stop = confirm(job::cancelQuestion());
                answered(stop);
                return stop;
            }
        } ctx;
        // Pressed before the run begins: the first wait that looks at the button asks.
        ctx.pressed = what != QLatin1String("limit");
        // Not used in the case "time limit", where the button is not pressed and no question comes
        // up.
        ctx.answers = {what == QLatin1String("yes")};
        // Taken before the run, so that already opening the hospital system meets the lock. "Nein"
        // releases it in the callback below.
        std::unique_ptr<testdb::OtherWriter> held = h.kis->lock(QStringLiteral("GESELLSCHAFT"), 20000);
        bool heldAtQuestion = false;
        ctx.answered = [&](bool stop) {
            heldAtQuestion = held && held->holding();
            if (!stop)
                held.reset();
        };
        h.in.kis = GWI;
        h.in.params = h.kis->params;
        const job::End end = pruefung::run(ctx, h.in, L, Steps::standard(), h.outcome);
        // Three ends are told apart: the limit gives a message and Return, "Ja" gives Cancelled
        // without a message, and "Nein" gives a completed run. In the first two the outcome must
        // say that no connection was made.
        if (what == QLatin1String("limit")) {
            QVERIFY(held->holding());
            QCOMPARE(end, job::End::Return);
            QCOMPARE(ctx.messageTexts(),
                     QStringList{"Das Krankenhausinformationssystem ist belegt: ein anderes Programm schreibt gerade "
                                 "in seine Datenbank, die sich nicht innerhalb von 2 Sekunden öffnen ließ. Bitte "
                                 "versuchen Sie es später noch einmal."});
            QVERIFY(!h.outcome.connected);
        } else {
            QCOMPARE(ctx.questions, QStringList{job::cancelQuestion()});
            QVERIFY(heldAtQuestion);
            if (what == QLatin1String("yes")) {
                QCOMPARE(end, job::End::Cancelled);
                QVERIFY(ctx.messages.isEmpty());
                QVERIFY(!h.outcome.connected);
            } else {
                QCOMPARE(end, job::End::Return);
                QVERIFY(h.outcome.completed);
                QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM v5_ktr_verknuepfung")), QStringList{"5"});
            }
        }
        QVERIFY(!kisConnectionsLeft());
    }

    void embeddedTestDatabase()
    {
        // "MSACC": an SQLite file datenbank/SAPdummy.db in the program folder, its schema attached by name.
        Harness h;
        // Set up by hand because this kind uses a file in the program folder and no fixture. h.kis
        // stays empty, so h.run(), which reads its parameters, cannot be used and pruefung::run()
        // is called directly.
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("the file is SQLite on either engine");
        TESTDB_FRESH(backend, h.dir, location);
        paths::setProgramFolder(h.dir.path());
        db::open(location, L);
        kisfixture::prepareLocal(L);
        QDir(h.dir.path()).mkpath(QStringLiteral("datenbank"));
        {
            // The file is created through a connection of its own, which is closed before the run
            // opens the file itself.
            DatabaseLocation dummy;
            dummy.file = h.dir.filePath(QStringLiteral("datenbank/SAPdummy.db"));
            db::open(dummy, QStringLiteral("dummy"));
            db::exec(QStringLiteral("dummy"),
                     QStringLiteral("CREATE TABLE NGPA (NAME1 TEXT, GPART TEXT, INSTN TEXT, "
                                    "STRAS TEXT, PSTLZ TEXT, ORT TEXT, SPVON TEXT, SPBIS TEXT)"));
            db::exec(QStringLiteral("dummy"), QStringLiteral("CREATE TABLE NKTR (KOSTR TEXT, KKSNR TEXT, ZENTR TEXT)"));
            db::exec(QStringLiteral("dummy"),
                     QStringLiteral("CREATE TABLE nc301ktr (KOSTR INTEGER, EDIPROC TEXT, DAS301 TEXT)"));
            db::exec(QStringLiteral("dummy"),
                     QStringLiteral("CREATE TABLE NC301P (DAS301 TEXT, NAME1 TEXT, STRAS TEXT, "
                                    "PSTLZ TEXT, ORT TEXT, INSTNR TEXT, DDAS301 TEXT)"));
            // A single cost bearer without a partner, an office or an entry in nc301ktr. The other
            // tables are empty but have to exist, since the reader queries them.
            db::exec(QStringLiteral("dummy"), QStringLiteral("INSERT INTO NKTR VALUES ('4711', '', '')"));
            db::close(QStringLiteral("dummy"));
        }
        // Only the kind is stored: this connection needs no driver, user or password.
        SettingsStore(L).upsert(QStringLiteral("KTR:VSS"), kis::MSACC);
        h.in.kis = SAP;
        h.in.params.schema = QStringLiteral("SAPR3");
        QCOMPARE(pruefung::run(h.ctx, h.in, L, Steps::standard(), h.outcome), job::End::Return);
        QVERIFY(h.outcome.completed);
        // "4711" filled to ten digits, as the SAP reader does with the keys of a real system.
        QCOMPARE(column(QStringLiteral("SELECT hktr FROM v5_boss_stamm")), QStringList{"0000004711"});
    }
};

// Creates a QCoreApplication, so the tests run without a display. The moc file is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestMastercheck)
#include "tst_mastercheck.moc"

// Applying database packages to real databases (SQLite and PostgreSQL): tables recreated from the package,
// rows kept exactly as shipped, the fixed indexes, the physician register of several states, and a package
// that fails anywhere leaving the database as it was.
#include "demopackage.h"
#include "packagebuilder.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/paths.h"
#include "platform/query.h"
#include "testdb.h"
#include "updater/applytool.h"
#include "updater/packageimport.h"
#include "updater/updaterun.h"
#include "waitfor.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace upd;

namespace {
const QString C = QStringLiteral("imp");

TableSpec spec(const QString &name, const QList<ColumnSpec> &columns)
{
    return tabledef::make(name, columns);
}

QString one(const QString &sql, const QVariantList &values = {})
{
    Query q(C);
    q.open(sql, values);
    return q.isEmpty() ? QStringLiteral("<none>") : q.field(0);
}

int count(const QString &table)
{
    return one(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

QStringList column(const QString &sql)
{
    Query q(C);
    q.open(sql);
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out << q.field(0);
    return out;
}

// A line of v5_arzt as the main program's register writes it: its 19 fields, those not given empty.
QString arztLine(const char *land, const char *enr, const char *nachname, const char *anr)
{
    QStringList fields(19);
    fields[0] = QString::fromUtf8(enr);
    fields[3] = QString::fromUtf8(nachname);
    fields[8] = QString::fromUtf8(anr);
    return QString::fromUtf8(land) + QStringLiteral("|v5_arzt|") + fields.join(QLatin1Char('|')) + QLatin1Char('^');
}

// What a package is refused with; "applied" as its message when it is not.
UpdateError refusal(const QString &package, PackageImport::Versions versions = PackageImport::Versions::Database)
{
    try {
        PackageImport(C, package).apply(versions);
    } catch (const UpdateError &e) {
        return e;
    }
    return UpdateError(QString(), QStringLiteral("applied"));
}

struct Fixture {
    QTemporaryDir dir;
    QString package() const { return dir.filePath(QStringLiteral("paket.zip")); }
};

// The database at `location` opened with the core tables, the fixture's folder as the program folder, and a package
// in it that brings one hospital name, "Neu".
bool openWithOneHospital(const Fixture &f, const DatabaseLocation &location)
{
    paths::setProgramFolder(f.dir.path());
    db::open(location, C);
    updtest::createCoreTables(C);
    return PackageBuilder()
        .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")), {{"260100023", "Neu", "", "", ""}})
        .write(f.package());
}
} // namespace

// A fresh database of the current engine row in the fixture's folder, which becomes the program folder.
#define OPEN_FRESH_DATABASE(f)                                                                                         \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, (f).dir, location);                                                                          \
    paths::setProgramFolder((f).dir.path());                                                                           \
    db::open(location, C);

class TestPackageImport : public QObject {
    Q_OBJECT
    QTemporaryDir m_demoDir;
    QString m_demo;

    // The demo package as its tool writes it, made once.
    QString demoPackage()
    {
        if (m_demo.isEmpty()) {
            m_demo = m_demoDir.filePath(QStringLiteral("demo.zip"));
            demopackage::write(demopackage::demoOptions(), m_demo);
        }
        return m_demo;
    }

private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void cleanup() { db::close(C); }

    void fillsTables()
    {
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C, QStringLiteral("6.00.00"), QStringLiteral("6.00.01"));

        PackageBuilder()
            .header(QStringLiteral("260000000"), QStringLiteral("6.00.12"), QStringLiteral("6.00.09"))
            .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                   {{"260100023", "St. Mary's Hospital", " mit Blanks ", "\"Zitat\"", ""},
                    {"260100034", "Klinikum Süd – Straße €", "", "", ""}})
            .table(spec(QStringLiteral("v5_zahlen"), {{"id", "identity", ""},
                                                      {"code", "varchar", "2"},
                                                      {"anzahl", "integer", ""},
                                                      {"betrag", "double", ""},
                                                      {"stand", "datetime", ""}}),
                   {{"03", "7", "1.5", "01.02.2012"}, {"00", "", "", ""}})
            .member(QStringLiteral("v5_kurz"), "a\tb\r\nc\td") // a writer that forgot the final tabs
            .tableWithoutRowFile(spec(QStringLiteral("v5_kurz"), {{"x", "varchar", "5"}, {"y", "varchar", "5"}}))
            .write(f.package());

        QStringList statuses;
        PackageImport imp(C, f.package());
        imp.callbacks.status = [&](const QString &s) { statuses << s; };
        imp.apply(PackageImport::Versions::Database);

        QCOMPARE(imp.Tabellenliste, (QStringList{"v5_krankenhausname", "v5_zahlen", "v5_kurz"}));
        QCOMPARE(imp.Felderliste.size(), 5 + 4 + 2); // identity columns are not in the list
        QCOMPARE(imp.Felderliste[5].Feldname, QStringLiteral("code"));

        // Values arrive as shipped: apostrophe, quotes, blanks and leading zeros stay.
        const QString first = QStringLiteral(" FROM v5_krankenhausname WHERE ik = '260100023'");
        QCOMPARE(one(QStringLiteral("SELECT name1") + first), QStringLiteral("St. Mary's Hospital"));
        QCOMPARE(one(QStringLiteral("SELECT name2") + first), QStringLiteral(" mit Blanks "));
        QCOMPARE(one(QStringLiteral("SELECT name3") + first), QStringLiteral("\"Zitat\""));
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_krankenhausname WHERE name4 = ''")), QStringLiteral("2"));
        // Windows-1252 in the row file: umlauts, the dash and the euro sign arrive as such.
        QCOMPARE(one(QStringLiteral("SELECT name1 FROM v5_krankenhausname WHERE ik = '260100034'")),
                 QStringLiteral("Klinikum Süd – Straße €"));
        QCOMPARE(column(QStringLiteral("SELECT code FROM v5_zahlen ORDER BY id")), (QStringList{"03", "00"}));
        QCOMPARE(column(QStringLiteral("SELECT id FROM v5_zahlen ORDER BY id")), (QStringList{"1", "2"}));
        QCOMPARE(one(QStringLiteral("SELECT anzahl + 1 FROM v5_zahlen WHERE code = '03'")), QStringLiteral("8"));
        QCOMPARE(one(QStringLiteral(
                     "SELECT COUNT(*) FROM v5_zahlen WHERE anzahl IS NULL AND betrag IS NULL AND stand IS NULL")),
                 QStringLiteral("1"));
        // A line without its final tab keeps its last characters.
        QCOMPARE(column(QStringLiteral("SELECT y FROM v5_kurz ORDER BY x")), (QStringList{"b", "d"}));

        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.12"));
        QCOMPARE(one(QStringLiteral("SELECT tbversion FROM v5_version")), QStringLiteral("6.00.01"));
        QVERIFY(statuses.contains(QStringLiteral("Erstelle Tabellen...")));
        QVERIFY(statuses.indexOf(QStringLiteral("Lese v5_zahlen...")) <
                statuses.indexOf(QStringLiteral("Schreibe v5_zahlen...")));

        QFile log(QDir(f.dir.path()).filePath(QStringLiteral("log/crashlog.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.startsWith("Lese v5_krankenhausname...\r\nSchreibe v5_krankenhausname...\r\n"));
        QVERIFY(QFileInfo::exists(QDir(f.dir.path()).filePath(QStringLiteral("log/updater.log"))));
    }

    void recreatesOnlyItsTables()
    {
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        db::exec(C, QStringLiteral("CREATE TABLE V5_KRANKENHAUSNAME (alt TEXT)"));
        db::exec(C, QStringLiteral("INSERT INTO V5_KRANKENHAUSNAME (alt) VALUES ('weg')"));
        db::exec(C, QStringLiteral("CREATE TABLE v5_kbvsuchnamen (vknr TEXT, ort TEXT)"));
        db::exec(C, QStringLiteral("INSERT INTO v5_kbvsuchnamen (vknr, ort) VALUES ('01234', 'Kiel')"));

        PackageBuilder()
            .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                   {{"260100023", "Neu", "", "", ""}})
            .write(f.package());
        PackageImport(C, f.package()).apply(PackageImport::Versions::DatabaseAndProgram);

        // A table whose name differs only in case is replaced; a table the package does not list keeps its rows.
        QCOMPARE(count(QStringLiteral("v5_krankenhausname")), 1);
        QCOMPARE(one(QStringLiteral("SELECT name1 FROM v5_krankenhausname")), QStringLiteral("Neu"));
        QCOMPARE(one(QStringLiteral("SELECT ort FROM v5_kbvsuchnamen")), QStringLiteral("Kiel"));
        QCOMPARE(one(QStringLiteral("SELECT tbversion FROM v5_version")), QStringLiteral("6.00.01"));
    }

    void indexes()
    {
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        PackageBuilder()
            .table(PackageBuilder::directoryTable(QStringLiteral("v5_institutionsverknuepfungen")), {})
            .table(PackageBuilder::directoryTable(QStringLiteral("v5_institutionen")), {})
            .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhaus")), {})
            .table(
                spec(QStringLiteral("v5_IcdKodes2012"), {{"schluesselnummer", "varchar", "10"}, {"titel", "memo", ""}}),
                {{"A00.0", "Cholera"}})
            .write(f.package());
        PackageImport(C, f.package()).apply(PackageImport::Versions::Database);
        QCOMPARE(updtest::indexNames(C, QStringLiteral("v5_institutionsverknuepfungen")),
                 (QStringList{"v5_institutionsverknuepfungen_newindex", "v5_institutionsverknuepfungen_newindex1",
                              "v5_institutionsverknuepfungen_newindex2", "v5_institutionsverknuepfungen_newindex3"}));
        // The same index name on another table does not collide: each carries its table's name.
        QCOMPARE(updtest::indexNames(C, QStringLiteral("v5_institutionen")).size(), 3);
        QCOMPARE(updtest::indexNames(C, QStringLiteral("v5_krankenhaus")), (QStringList{"v5_krankenhaus_newindex"}));
        QCOMPARE(updtest::indexNames(C, QStringLiteral("v5_IcdKodes2012")), QStringList());
        QCOMPARE(count(QStringLiteral("v5_IcdKodes2012")), 1);

        // Applying the same package again replaces tables and indexes without a clash.
        PackageImport(C, f.package()).apply(PackageImport::Versions::Database);
        QCOMPARE(updtest::indexNames(C, QStringLiteral("v5_institutionsverknuepfungen")).size(), 4);
    }

    // Every table filled by the import has the planner's statistics afterwards, the physician tables of the
    // register and a table without indexes included.
    void statisticsAfterImport()
    {
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        QVERIFY(PackageBuilder()
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_institutionsanschrift")),
                           {{"101234567", "4", "AOK", "1", "Weg 1", "50667", "Köln", ""},
                            {"101234567", "3", "AOK", "2", "", "50668", "Köln", "1234"},
                            {"109876543", "4", "BKK", "1", "Gasse 2", "80331", "München", ""}})
                    .table(spec(QStringLiteral("v5_zahlen"), {{"code", "varchar", "2"}, {"anzahl", "integer", ""}}),
                           {{"03", "7"}, {"04", "8"}})
                    .tableWithoutRowFile(PackageBuilder::directoryTable(QStringLiteral("v5_arzt")))
                    .registerFile(QStringLiteral("Hessen"),
                                  {QStringLiteral("HES|v5_arzt|H1|Allgemeinmedizin|Kassel|Meier|Jörg||Weg 2|34117|A2|"
                                                  "Kassel|||||||||Facharzt^")})
                    .write(f.package()));
        PackageImport(C, f.package()).apply(PackageImport::Versions::Database);
        for (const QString &table :
             {QStringLiteral("v5_institutionsanschrift"), QStringLiteral("v5_zahlen"), QStringLiteral("v5_arzt")}) {
            if (Dialect(C).isPostgres()) {
                QVERIFY2(one(QStringLiteral("SELECT COUNT(*) FROM pg_stats WHERE tablename = ?"), {table}).toInt() > 0,
                         qPrintable(table));
            } else {
                // One row per index (the table's own row count first), or one for the table without any.
                const QStringList stats =
                    column(QStringLiteral("SELECT stat FROM sqlite_stat1 WHERE tbl = '%1' ORDER BY idx").arg(table));
                QCOMPARE(stats.size(), qMax<qsizetype>(1, updtest::indexNames(C, table).size()));
                QCOMPARE(stats.first().section(QLatin1Char(' '), 0, 0), QString::number(count(table)));
            }
        }
    }

    void registerFiles()
    {
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        // Left over by a run that failed: must not be imported.
        QDir().mkpath(f.dir.filePath(QStringLiteral("arztimport")));
        QFile stale(f.dir.filePath(QStringLiteral("arztimport/Arztstammdaten_Berlin.v50")));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(upd::encipherRegisterLine(QStringLiteral("BER|v5_arzt|9|alt^")) + "\r\n");
        stale.close();

        PackageBuilder b;
        for (const QString &t : {QStringLiteral("v5_arzt"), QStringLiteral("v5_arztfachgebiete"),
                                 QStringLiteral("v5_arztfachgebietestamm"), QStringLiteral("v5_arztleistungen"),
                                 QStringLiteral("v5_arztoeffnungszeiten"), QStringLiteral("v5_arzttexte")})
            b.tableWithoutRowFile(PackageBuilder::directoryTable(t));
        b.registerFile(
            QStringLiteral("Bayern"),
            {QStringLiteral("BAY|v5_arzt|B1 |Innere Medizin| München |Huber|Anna|Dr.|Marienplatz 1|80331|A1|München||"
                            "089 1|||||| teil|Hausarzt|123456789|987654321||||||Einzelpraxis^"),
             QStringLiteral("BAY|v5_arztleistungen|A1|Sonographie^"), QStringLiteral("BAY|v5_unbekannt|x|y^")});
        b.registerFile(
            QStringLiteral("Hessen"),
            {QStringLiteral(
                 "HES|v5_arzt|H1|Allgemeinmedizin|Kassel|O'Brien|Jörg||Weg 2|34117|A2|Kassel|||||||||Facharzt^"),
             QStringLiteral("HES|v5_arztoeffnungszeiten|A2|Mo|0800|1200^"),
             QStringLiteral("HES|v5_arzttexte|H1|Termine nach Vereinbarung^")});
        QVERIFY(b.write(f.package()));

        QStringList statuses;
        PackageImport imp(C, f.package());
        imp.callbacks.status = [&](const QString &s) { statuses << s; };
        imp.apply(PackageImport::Versions::Database);

        // Hessen comes first, Bayern second; each status begins with the file's prefix.
        QCOMPARE(column(QStringLiteral("SELECT enr FROM v5_arzt ORDER BY id")), (QStringList{"H1", "B1"}));
        QVERIFY(statuses.indexOf(QStringLiteral("Hessen: Lese Daten")) >= 0);
        QVERIFY(statuses.indexOf(QStringLiteral("Hessen: Lese Daten")) <
                statuses.indexOf(QStringLiteral("Bayern: Lese Daten")));
        QVERIFY(statuses.contains(QStringLiteral("Bayern: Importiere v5_arztleistungen")));
        // Values trimmed, the state's code in bundesland, as the main program's register import stores them.
        QCOMPARE(column(QStringLiteral("SELECT bundesland FROM v5_arzt ORDER BY id")), (QStringList{"HES", "BAY"}));
        QCOMPARE(one(QStringLiteral("SELECT landkreis FROM v5_arzt WHERE enr = 'B1'")), QStringLiteral("München"));
        QCOMPARE(one(QStringLiteral("SELECT teilnahmeform FROM v5_arzt WHERE enr = 'B1'")), QStringLiteral("teil"));
        QCOMPARE(one(QStringLiteral("SELECT lanr FROM v5_arzt WHERE enr = 'B1'")), QStringLiteral("123456789"));
        QCOMPARE(one(QStringLiteral("SELECT praxisart FROM v5_arzt WHERE enr = 'B1'")), QStringLiteral("Einzelpraxis"));
        QCOMPARE(one(QStringLiteral("SELECT nachname FROM v5_arzt WHERE enr = 'H1'")), QStringLiteral("O'Brien"));
        QCOMPARE(one(QStringLiteral("SELECT lanr FROM v5_arzt WHERE enr = 'H1'")),
                 QString()); // 19 values: the rest empty
        QCOMPARE(one(QStringLiteral("SELECT bundesland FROM v5_arztleistungen")), QStringLiteral("BAY"));
        QCOMPARE(one(QStringLiteral("SELECT bis FROM v5_arztoeffnungszeiten")), QStringLiteral("1200"));
        QCOMPARE(one(QStringLiteral("SELECT bezeichnung FROM v5_arzttexte")),
                 QStringLiteral("Termine nach Vereinbarung"));
        QCOMPARE(count(QStringLiteral("v5_arzt")), 2);
        QCOMPARE(updtest::indexNames(C, QStringLiteral("v5_arzt")).size(), 3);
        QCOMPARE(updtest::indexNames(C, QStringLiteral("v5_arztfachgebietestamm")).size(), 2);
    }

    // A package whose register gives the physician tables nothing usable is refused as damaged before anything
    // changes: the tables listed without a register file, a file of no bytes or of blank lines, lines that are
    // Base64 but decipher to no line of the register, or mostly such lines. Otherwise the register would be emptied
    // (or replaced by the few lines that happened to survive) and the update reported as a success.
    void unusableRegisterIsRefused_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("listed without its files")
            << "no file"
            << "Das Paket ist beschädigt: Es nennt die Tabellen des Arztregisters, enthält aber keine Arztstammdaten "
               "(Arztstammdaten_<Land>.v50).";
        QTest::newRow("file of no bytes") << "empty"
                                          << "Das Paket ist beschädigt: Arztstammdaten_Bayern.v50 enthält keine "
                                             "verwendbare Zeile des Arztregisters.";
        QTest::newRow("blank lines only") << "blank"
                                          << "Das Paket ist beschädigt: Arztstammdaten_Bayern.v50 enthält keine "
                                             "verwendbare Zeile des Arztregisters.";
        QTest::newRow("Base64 of no register line")
            << "garbage"
            << "Das Paket ist beschädigt: In Arztstammdaten_Bayern.v50 lassen "
               "sich 2 von 2 Zeilen nicht entschlüsseln (die erste ist Zeile 1).";
        QTest::newRow("mostly no register line")
            << "mostly garbage"
            << "Das Paket ist beschädigt: In Arztstammdaten_Bayern.v50 lassen sich "
               "3 von 5 Zeilen nicht entschlüsseln (die erste ist Zeile 2).";
    }
    void unusableRegisterIsRefused()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        // The register as an earlier package left it.
        PackageBuilder earlier;
        for (const QString &t : {QStringLiteral("v5_arzt"), QStringLiteral("v5_arzttexte")})
            earlier.tableWithoutRowFile(PackageBuilder::directoryTable(t));
        earlier.registerFile(QStringLiteral("Bayern"),
                             {arztLine("BAY", "B0", "Alt", "A0"), QStringLiteral("BAY|v5_arzttexte|B0|Termine^")});
        QVERIFY(earlier.write(f.package()));
        PackageImport(C, f.package()).apply(PackageImport::Versions::Database);
        const QStringList before = updtest::snapshot(C);

        PackageBuilder b;
        b.header(QStringLiteral("260000000"), QStringLiteral("6.00.13"), QStringLiteral("6.00.02"));
        for (const QString &t : {QStringLiteral("v5_arzt"), QStringLiteral("v5_arzttexte")})
            b.tableWithoutRowFile(PackageBuilder::directoryTable(t));
        const QString bayern = QStringLiteral("Arztstammdaten_Bayern.v50");
        // Base64 of bytes that decipher to no line of the register.
        const auto noLine = [](int k) {
            return QByteArray("zufällige Bytes ").append(QByteArray::number(k)).toBase64();
        };
        if (fault == QLatin1String("empty"))
            b.member(bayern, QByteArray());
        else if (fault == QLatin1String("blank"))
            b.member(bayern, "\r\n  \r\n\t\r\n");
        else if (fault == QLatin1String("garbage"))
            b.member(bayern, noLine(1) + "\r\n" + noLine(2) + "\r\n");
        else if (fault == QLatin1String("mostly garbage"))
            b.member(bayern, encipherRegisterLine(arztLine("BAY", "B1", "Neu", "A1")) + "\r\n" + noLine(1) + "\r\n" +
                                 noLine(2) + "\r\n" + noLine(3) + "\r\n" +
                                 encipherRegisterLine(QStringLiteral("BAY|v5_arzttexte|B1|Neu^")) + "\r\n");
        QVERIFY(b.write(f.package()));
        QCOMPARE(refusal(f.package()).message(), message);
        QCOMPARE(updtest::snapshot(C), before);
        QCOMPARE(one(QStringLiteral("SELECT nachname FROM v5_arzt")), QStringLiteral("Alt"));
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.12"));

        // A sound register goes in after it; a line of a table the updater does not fill does not count against it.
        PackageBuilder sound;
        for (const QString &t : {QStringLiteral("v5_arzt"), QStringLiteral("v5_arzttexte")})
            sound.tableWithoutRowFile(PackageBuilder::directoryTable(t));
        sound.registerFile(QStringLiteral("Bayern"),
                           {arztLine("BAY", "B1", "Neu", "A1"), QStringLiteral("BAY|v5_unbekannt|x|y^")});
        QVERIFY(sound.write(f.package()));
        PackageImport(C, f.package()).apply(PackageImport::Versions::Database);
        QCOMPARE(one(QStringLiteral("SELECT nachname FROM v5_arzt")), QStringLiteral("Neu"));
    }

    // A register file whose damaged lines are among sound ones is refused whole before anything changes, naming the
    // file, how many of its lines are damaged and the first of them: passing over them would lose their physicians
    // with success, and a line whose damage deciphers to text would be stored garbled. Damaged is a line that is no
    // Base64, or deciphers to bytes that are no text, to no Land code and table name, or to a line of a physician
    // table without its end or with another number of fields.
    void damagedRegisterLinesAreRefused_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        const auto refused = [](int damaged, int first) {
            return QStringLiteral("Das Paket ist beschädigt: In Arztstammdaten_Bayern.v50 lassen sich %1 von 6 Zeilen "
                                  "nicht entschlüsseln (die erste ist Zeile %2).")
                .arg(damaged)
                .arg(first);
        };
        QTest::newRow("other Base64 of the same length") << "other Base64" << refused(2, 2);
        QTest::newRow("one Base64 symbol changed") << "one symbol" << refused(1, 1);
        QTest::newRow("control character in a value") << "control character" << refused(1, 4);
        QTest::newRow("a field too few") << "too few" << refused(1, 3);
        QTest::newRow("a field too many") << "too many" << refused(1, 6);
        QTest::newRow("v5_arzt of 20 fields") << "20 fields" << refused(1, 4);
        QTest::newRow("without its end") << "no end" << refused(1, 5);
        QTest::newRow("no Land code") << "no Land code" << refused(1, 2);
        QTest::newRow("table name that is none") << "no table name" << refused(1, 2);
        QTest::newRow("no Base64") << "no Base64" << refused(1, 6);
    }
    void damagedRegisterLinesAreRefused()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        const QStringList tables = {QStringLiteral("v5_arzt"), QStringLiteral("v5_arztleistungen"),
                                    QStringLiteral("v5_arztoeffnungszeiten"), QStringLiteral("v5_arzttexte")};
        // A practice as the main program's register writes it (19 fields) and one with the package's practice
        // numbers (27).
        QStringList b1(19);
        b1[0] = QStringLiteral("B1");
        b1[3] = QStringLiteral("Huber");
        b1[8] = QStringLiteral("A1");
        b1[10] = QStringLiteral("praxis.huber@example.org");
        QStringList b2(27);
        b2[0] = QStringLiteral("B2");
        b2[3] = QStringLiteral("Maier");
        b2[8] = QStringLiteral("A2");
        b2[19] = QStringLiteral("123456789");
        QStringList plain = {QStringLiteral("BAY|v5_arzt|") + b1.join(QLatin1Char('|')) + QLatin1Char('^'),
                             QStringLiteral("BAY|v5_arztleistungen|A1|Sonographie^"),
                             QStringLiteral("BAY|v5_arztoeffnungszeiten|A1|Mo|0800|1200^"),
                             QStringLiteral("BAY|v5_arzt|") + b2.join(QLatin1Char('|')) + QLatin1Char('^'),
                             QStringLiteral("BAY|v5_arzttexte|B2|Termine nach Vereinbarung^"),
                             QStringLiteral("BAY|v5_arztleistungen|A2|Akupunktur^")};
        PackageBuilder earlier;
        for (const QString &t : tables)
            earlier.tableWithoutRowFile(PackageBuilder::directoryTable(t));
        QVERIFY(earlier.registerFile(QStringLiteral("Bayern"), plain).write(f.package()));
        PackageImport(C, f.package()).apply(PackageImport::Versions::Database);
        QCOMPARE(count(QStringLiteral("v5_arzt")), 2);
        const QStringList before = updtest::snapshot(C);

        QList<QByteArray> lines;
        for (const QString &l : std::as_const(plain))
            lines << encipherRegisterLine(l);
        // Cipher text of the same length that the package's cipher did not write.
        const auto otherBase64 = [](const QByteArray &line) {
            QByteArray bytes = QByteArray::fromBase64(line);
            for (qsizetype i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 37 + 11) & 0xFF);
            return bytes.toBase64();
        };
        if (fault == QLatin1String("other Base64")) {
            lines[1] = otherBase64(lines[1]);
            lines[4] = otherBase64(lines[4]);
        } else if (fault == QLatin1String("one symbol")) {
            // A symbol in the middle of the e-mail address: the bytes after it decipher garbled.
            const qsizetype at = plain[0].indexOf(QLatin1String("@example")) * 4 / 3;
            lines[0][at] = lines[0][at] == 'A' ? 'B' : 'A';
        } else if (fault == QLatin1String("control character")) {
            lines[3] =
                encipherRegisterLine(QString(plain[3]).replace(QStringLiteral("Maier"), QStringLiteral("Ma\x01r")));
        } else if (fault == QLatin1String("too few")) {
            lines[2] = encipherRegisterLine(QStringLiteral("BAY|v5_arztoeffnungszeiten|A1|Mo|0800^"));
        } else if (fault == QLatin1String("too many")) {
            lines[5] = encipherRegisterLine(QStringLiteral("BAY|v5_arztleistungen|A2|Akupunktur|x^"));
        } else if (fault == QLatin1String("20 fields")) {
            lines[3] = encipherRegisterLine(QStringLiteral("BAY|v5_arzt|") + QStringList(20).join(QLatin1Char('|')) +
                                            QLatin1Char('^'));
        } else if (fault == QLatin1String("no end")) {
            lines[4] = encipherRegisterLine(QStringLiteral("BAY|v5_arzttexte|B2|Termine nach Vereinbarung"));
        } else if (fault == QLatin1String("no Land code")) {
            lines[1] = encipherRegisterLine(QStringLiteral("B#Y|v5_arztleistungen|A1|Sonographie^"));
        } else if (fault == QLatin1String("no table name")) {
            lines[1] = encipherRegisterLine(QStringLiteral("BAY|v5_arztl\u00E9istungen|A1|Sonographie^"));
        } else if (fault == QLatin1String("no Base64")) {
            lines[5] = "kein Base64 ???";
        }
        PackageBuilder b;
        b.header(QStringLiteral("260000000"), QStringLiteral("6.00.13"), QStringLiteral("6.00.02"));
        for (const QString &t : tables)
            b.tableWithoutRowFile(PackageBuilder::directoryTable(t));
        QVERIFY(b.member(QStringLiteral("Arztstammdaten_Bayern.v50"), lines.join("\r\n") + "\r\n").write(f.package()));
        const UpdateError e = refusal(f.package());
        QCOMPARE(e.message(), message);
        QCOMPARE(e.fileName(), QStringLiteral("Arztstammdaten_Bayern.v50"));
        QCOMPARE(updtest::snapshot(C), before);
    }

    // A package that lists the physician tables but lacks the register file of a state whose physicians they hold is
    // refused before anything changes, naming the state: its tables are replaced whole, and the state would be
    // emptied with success. A state the tables hold no rows of needs no file.
    void stateLeftOutIsRefused_data()
    {
        QTest::addColumn<QStringList>("before"); // Land codes of the register as it is
        QTest::addColumn<QStringList>("after");  // the states of the package
        QTest::addColumn<QString>("message");    // empty: applied
        QTest::newRow("Hessen left out")
            << QStringList{"BAY", "HES"} << QStringList{"BAY"}
            << "Das Paket ist unvollständig: Es ersetzt die Tabellen des Arztregisters, enthält aber keine "
               "Arztstammdaten für Hessen (Arztstammdaten_Hessen.v50). Die Ärzte dieses Landes gingen verloren.";
        QTest::newRow("two states left out")
            << QStringList{"BAD", "BER", "HES"} << QStringList{"BER"}
            << "Das Paket ist unvollständig: Es ersetzt die Tabellen des Arztregisters, enthält aber keine "
               "Arztstammdaten für Baden-Würtemberg (Arztstammdaten_BadenWuerttemberg.v50) und Hessen "
               "(Arztstammdaten_Hessen.v50). Die Ärzte dieser Länder gingen verloren.";
        QTest::newRow("states without physicians left out") << QStringList{"BAY"} << QStringList{"BAY"} << QString();
    }
    void stateLeftOutIsRefused()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, message);
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        const auto package = [&](const QStringList &codes, const char *name) {
            PackageBuilder b;
            b.tableWithoutRowFile(PackageBuilder::directoryTable(QStringLiteral("v5_arzt")));
            // Only Hessen's physicians have a text: the state counts in any table the package replaces.
            b.tableWithoutRowFile(PackageBuilder::directoryTable(QStringLiteral("v5_arzttexte")));
            const QHash<QString, QString> files = {
                {"BAD", "BadenWuerttemberg"}, {"BAY", "Bayern"}, {"BER", "Berlin"}, {"HES", "Hessen"}};
            for (const QString &code : codes) {
                QStringList lines = {arztLine(qPrintable(code), "1", name, "1")};
                if (code == QLatin1String("HES"))
                    lines << QStringLiteral("HES|v5_arzttexte|1|Termine^");
                b.registerFile(files.value(code), lines);
            }
            QVERIFY(b.write(f.package()));
        };
        package(before, "Alt");
        PackageImport(C, f.package()).apply(PackageImport::Versions::Database);
        QCOMPARE(count(QStringLiteral("v5_arzt")), before.size());
        const QStringList snapshot = updtest::snapshot(C);
        package(after, "Neu");
        QCOMPARE(refusal(f.package()).message(), message.isEmpty() ? QStringLiteral("applied") : message);
        if (message.isEmpty())
            QCOMPARE(column(QStringLiteral("SELECT bundesland || nachname FROM v5_arzt ORDER BY 1")),
                     QStringList{"BAYNeu"});
        else
            QCOMPARE(updtest::snapshot(C), snapshot);
    }

    // The demo package as its tool writes it, rebuilt with a change as a damaged or incomplete copy of it would be:
    // 20 lines of Bayern's register file replaced by other Base64 of the same length, or Hessen's file left out.
    // Either is refused before anything changes, naming the file or the state.
    void demoPackageThatWouldLosePhysiciansIsRefused_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("20 damaged lines") << "damaged";
        QTest::newRow("Hessen left out") << "Hessen";
    }
    void demoPackageThatWouldLosePhysiciansIsRefused()
    {
        QFETCH(QString, fault);
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        PackageImport(C, demoPackage()).apply(PackageImport::Versions::Database);
        QVERIFY(one(QStringLiteral("SELECT COUNT(*) FROM v5_arzt WHERE bundesland = 'BAY'")).toInt() > 0);
        QVERIFY(one(QStringLiteral("SELECT COUNT(*) FROM v5_arzt WHERE bundesland = 'HES'")).toInt() > 0);
        const QStringList before = updtest::snapshot(C);

        PackageBuilder b = PackageBuilder::fromPackage(demoPackage());
        const QString bayern = QStringLiteral("Arztstammdaten_Bayern.v50");
        QString message;
        if (fault == QLatin1String("damaged")) {
            QList<QByteArray> lines = b.memberData(bayern).split('\n');
            if (lines.last().isEmpty())
                lines.removeLast();
            QVERIFY(lines.size() > 200);
            for (int k = 0; k < 20; ++k) {
                QByteArray &line = lines[4 + k * (lines.size() - 5) / 20];
                QByteArray bytes = QByteArray::fromBase64(line.trimmed());
                for (qsizetype i = 0; i < bytes.size(); ++i)
                    bytes[i] = char((i * 37 + k) & 0xFF);
                line = bytes.toBase64() + "\r";
            }
            b.member(bayern, lines.join('\n') + '\n');
            message = QStringLiteral("Das Paket ist beschädigt: In Arztstammdaten_Bayern.v50 lassen sich 20 von %1 "
                                     "Zeilen nicht entschlüsseln (die erste ist Zeile 5).")
                          .arg(QLocale(QLocale::German).toString(lines.size()));
        } else {
            b.withoutMember(QStringLiteral("Arztstammdaten_Hessen.v50"));
            message = QStringLiteral("Das Paket ist unvollständig: Es ersetzt die Tabellen des Arztregisters, enthält "
                                     "aber keine Arztstammdaten für Hessen (Arztstammdaten_Hessen.v50). Die Ärzte "
                                     "dieses Landes gingen verloren.");
        }
        QVERIFY(b.write(f.package()));
        QCOMPARE(refusal(f.package()).message(), message);
        QCOMPARE(updtest::snapshot(C), before);
    }

    // A package that leaves a physician table out of its table descriptions does not replace it: the table keeps its
    // rows through any number of updates, never added to, while the tables the package lists are replaced.
    void tableLeftOutKeepsItsRows()
    {
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        PackageImport(C, demoPackage()).apply(PackageImport::Versions::Database);
        const QString texts = QStringLiteral("SELECT bundesland, enr, bezeichnung FROM v5_arzttexte");
        const QStringList textsBefore = testdb::rowTexts(C, texts);
        const int physicians = count(QStringLiteral("v5_arzt"));
        QVERIFY(!textsBefore.isEmpty());
        QVERIFY(
            PackageBuilder::fromPackage(demoPackage()).withoutTable(QStringLiteral("v5_arzttexte")).write(f.package()));
        for (int update = 1; update <= 3; ++update) {
            PackageImport(C, f.package()).apply(PackageImport::Versions::Database);
            QCOMPARE(testdb::rowTexts(C, texts), textsBefore);
            QCOMPARE(count(QStringLiteral("v5_arzt")), physicians);
        }
    }

    void failingPackageChangesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        for (const char *fault :
             {"bad number", "missing row file", "too many values", "index column missing", "unsafe table name",
              "unsafe column name", "unknown type", "bad register line", "table listed twice",
              "table listed twice in other case", "hostile row line", "not enciphered"})
            QTest::newRow(fault) << QString::fromLatin1(fault);
    }
    void failingPackageChangesNothing()
    {
        QFETCH(QString, fault);
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        // A filled directory from an earlier package.
        PackageBuilder()
            .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                   {{"260100023", "Alt", "", "", ""}})
            .table(PackageBuilder::directoryTable(QStringLiteral("v5_institutionen")), {})
            .write(f.package());
        PackageImport(C, f.package()).apply(PackageImport::Versions::Database);
        const QStringList before = updtest::snapshot(C);

        // The first table is fine and would replace the filled one; the fault comes later.
        PackageBuilder b;
        b.header(QStringLiteral("260000000"), QStringLiteral("6.00.13"), QStringLiteral("6.00.02"));
        b.table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                {{"260100023", "Neu", "", "", ""}, {"260100034", "Neu 2", "", "", ""}});
        const TableSpec numbers =
            spec(QStringLiteral("v5_zahlen"), {{"code", "varchar", "2"}, {"anzahl", "integer", ""}});
        if (fault == QLatin1String("bad number"))
            b.table(numbers, {{"01", "1"}, {"02", "zwei"}});
        else if (fault == QLatin1String("missing row file"))
            b.tableWithoutRowFile(numbers);
        else if (fault == QLatin1String("too many values"))
            b.table(numbers, {{"01", "1", "x"}});
        else if (fault == QLatin1String("index column missing"))
            b.table(spec(QStringLiteral("v5_krankenhaus"), {{"kurzname", "varchar", "60"}}), {{"Klinik"}});
        else if (fault == QLatin1String("unsafe table name"))
            b.table(spec(QStringLiteral("v5_x; DROP TABLE v5_version"), {{"a", "varchar", "1"}}), {});
        else if (fault == QLatin1String("unsafe column name"))
            b.table(spec(QStringLiteral("v5_y"), {{"a b", "varchar", "1"}}), {});
        else if (fault == QLatin1String("unknown type"))
            b.table(spec(QStringLiteral("v5_y"), {{"a", "blob", ""}}), {});
        else if (fault == QLatin1String("table listed twice")) {
            // The same row file read twice would double every row.
            b.table(numbers, {{"01", "1"}});
            b.tableWithoutRowFile(numbers);
        } else if (fault == QLatin1String("table listed twice in other case")) {
            TableSpec again = PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname"));
            again.name = again.name.toUpper();
            b.tableWithoutRowFile(again);
        } else if (fault == QLatin1String("hostile row line"))
            b.member(QStringLiteral("v5_zahlen"), "01\t1\t\r\n" + QByteArray(5'000'000, '\t') + "\r\n")
                .tableWithoutRowFile(numbers);
        else if (fault == QLatin1String("bad register line")) {
            b.tableWithoutRowFile(PackageBuilder::directoryTable(QStringLiteral("v5_arzt")));
            b.member(QStringLiteral("Arztstammdaten_Bayern.v50"), "kein Base64 ???\r\n");
        }
        const QString none;
        QVERIFY(b.write(f.package(), fault == QLatin1String("not enciphered") ? &none : nullptr));

        PackageImport imp(C, f.package());
        bool failed = false;
        try {
            imp.apply(PackageImport::Versions::DatabaseAndProgram);
        } catch (const UpdateError &e) {
            failed = true;
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY(failed);
        QCOMPARE(updtest::snapshot(C), before);
        QCOMPARE(one(QStringLiteral("SELECT dbversion FROM v5_version")), QStringLiteral("6.00.12"));
    }

    // What the user reads of a package that fails: a German sentence and the table, never the database's English
    // words nor a statement; a member that claims more than it may have is refused as damaged before its size is
    // held; a row file is read in pieces, so its claim costs nothing and a line without end is refused.
    void faultsAreToldInGerman_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("message");
        QTest::newRow("column twice") << "column twice"
                                      << "EDatabaseError"
                                      << "Das Paket enthält eine ungültige Tabellenbeschreibung: In der Tabelle "
                                         "v5_probe ist die Spalte „A“ doppelt angegeben.";
        QTest::newRow("name the database keeps") << "reserved name"
                                                 << "EDatabaseError"
                                                 << "Das Paket enthält eine ungültige Tabellenbeschreibung: Der Name "
                                                    "„sqlite_daten“ ist der Datenbank vorbehalten.";
        QTest::newRow("index column missing") << "index column missing"
                                              << "EDatabaseError"
                                              << "Eine benötigte Tabelle oder Spalte fehlt in der Datenbank. Betroffen "
                                                 "ist die Tabelle v5_krankenhaus.";
        QTest::newRow("header claims a terabyte") << "header claim"
                                                  << "EInOutError"
                                                  << "Das Paket ist beschädigt: id.v50 ist größer als erlaubt (mehr "
                                                     "als 4 MB).";
        QTest::newRow("register file claims a terabyte")
            << "register claim"
            << "EInOutError"
            << "Das Paket ist beschädigt: Arztstammdaten_Bayern.v50 ist größer als erlaubt (mehr als 256 MB).";
        QTest::newRow("row file claims a terabyte") << "row claim"
                                                    << "EInOutError"
                                                    << "v5_zahlen kann nicht gelesen werden (Das ZIP-Archiv ist "
                                                       "beschädigt oder unvollständig.).";
        QTest::newRow("row line without end") << "endless line"
                                              << "EInOutError"
                                              << "Das Paket ist beschädigt: Zeile 2 von v5_zahlen ist länger als "
                                                 "erlaubt (mehr als 4 MB).";
    }
    void faultsAreToldInGerman()
    {
        QFETCH(QString, fault);
        QFETCH(QString, className);
        QFETCH(QString, message);
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        const QStringList before = updtest::snapshot(C);
        PackageBuilder b;
        const TableSpec numbers =
            spec(QStringLiteral("v5_zahlen"), {{"code", "varchar", "2"}, {"anzahl", "integer", ""}});
        QHash<QString, quint64> claims;
        const quint64 terabyte = 1ULL << 40;
        if (fault == QLatin1String("column twice"))
            b.table(spec(QStringLiteral("v5_probe"), {{"a", "varchar", "1"}, {"A", "varchar", "1"}}), {});
        else if (fault == QLatin1String("index column missing"))
            b.table(spec(QStringLiteral("v5_krankenhaus"), {{"kurzname", "varchar", "60"}}), {{"Klinik"}});
        else if (fault == QLatin1String("reserved name"))
            b.table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                    {{"260100023", "Neu", "", "", ""}})
                .table(spec(QStringLiteral("sqlite_daten"), {{"a", "varchar", "1"}}), {{"x"}});
        else if (fault == QLatin1String("header claim"))
            claims.insert(QStringLiteral("id.v50"), terabyte);
        else if (fault == QLatin1String("register claim")) {
            b.tableWithoutRowFile(PackageBuilder::directoryTable(QStringLiteral("v5_arzt")))
                .registerFile(QStringLiteral("Bayern"), {QStringLiteral("BAY|v5_arzt|1|Huber^")});
            claims.insert(QStringLiteral("Arztstammdaten_Bayern.v50"), terabyte);
        } else if (fault == QLatin1String("row claim")) {
            b.table(numbers, {{"01", "1"}});
            claims.insert(QStringLiteral("v5_zahlen"), terabyte);
        } else if (fault == QLatin1String("endless line")) {
            b.member(QStringLiteral("v5_zahlen"), "01\t1\t\r\n" + QByteArray(5'000'000, 'x'))
                .tableWithoutRowFile(numbers);
        }
        QVERIFY(claims.isEmpty() ? b.write(f.package()) : b.writeClaiming(f.package(), claims));
        const UpdateError e = refusal(f.package(), PackageImport::Versions::DatabaseAndProgram);
        QCOMPARE(e.className(), className);
        QCOMPARE(e.message(), message);
        QCOMPARE(updtest::snapshot(C), before);
        // The database's own words go to the log for the support.
        if (fault == QLatin1String("index column missing")) {
            QFile log(QDir(logFolder()).filePath(QStringLiteral("crashlog.txt")));
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(log.readAll().contains("Fehler: "));
        }
    }

    // The server ends the updater's session while the register goes in (an administrator, a restart of the server):
    // the user reads that the connection was lost, not the server's words nor a table (nor a warning of the database
    // driver above it, printed where "updater --apply" prints its line); those go to the log.
    void lostConnectionIsToldInGerman()
    {
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        if (!Dialect(C).isPostgres())
            QSKIP("the embedded file has no server session");
        updtest::createCoreTables(C);
        const QStringList before = updtest::snapshot(C);
        QVERIFY(PackageBuilder()
                    .tableWithoutRowFile(PackageBuilder::directoryTable(QStringLiteral("v5_arzt")))
                    .registerFile(QStringLiteral("Hessen"), {arztLine("HES", "H1", "Meier", "A1")})
                    .write(f.package()));
        const QString pid = one(QStringLiteral("SELECT pg_backend_pid()"));
        const QString admin = QStringLiteral("admin");
        db::open(location, admin);
        const auto closeAdmin = qScopeGuard([&] { db::close(admin); });
        PackageImport imp(C, f.package());
        imp.callbacks.status = [&](const QString &s) {
            if (s != QLatin1String("Hessen: Importiere v5_arzt"))
                return;
            db::exec(admin, QStringLiteral("SELECT pg_terminate_backend(?)"), {pid.toInt()});
            QVERIFY(QTest::qWaitFor([&] {
                Query q(admin);
                q.open(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = ?"), {pid.toInt()});
                return q.field(0) == QLatin1String("0");
            }));
        };
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        try {
            imp.apply(PackageImport::Versions::Database);
            QFAIL("the package was applied");
        } catch (const UpdateError &e) {
            QCOMPARE(e.className(), QStringLiteral("EDatabaseError"));
            QCOMPARE(e.message(), QStringLiteral("Die Verbindung zum Datenbankserver ist abgebrochen: der Server hat "
                                                 "die Sitzung beendet oder ist nicht mehr erreichbar."));
        }
        QFile log(QDir(logFolder()).filePath(QStringLiteral("crashlog.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Fehler: "));
        db::close(C);
        db::open(location, C);
        QCOMPARE(updtest::snapshot(C), before);
    }

    // Another workstation searching while a package is applied: every search answers at once from the tables as
    // they were, until the update puts the new ones in place in its last step, and none fails. On the server a
    // search that holds one table of the update and then reads another (a transaction of several statements) is
    // waited for instead of being cancelled as a deadlock, and the update goes on.
    void searchesDuringTheUpdate()
    {
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        const TableSpec names = PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname"));
        const TableSpec houses = PackageBuilder::directoryTable(QStringLiteral("v5_krankenhaus"));
        QStringList house(houses.columns.size() - 1, QString());
        house[0] = QStringLiteral("260100023");
        QVERIFY(PackageBuilder()
                    .table(names, {{"260100023", "Alt", "", "", ""}})
                    .table(houses, {house})
                    .tableWithoutRowFile(PackageBuilder::directoryTable(QStringLiteral("v5_arzt")))
                    .registerFile(QStringLiteral("Hessen"), {arztLine("HES", "H1", "Alt", "A1")})
                    .write(f.package()));
        PackageImport(C, f.package()).apply(PackageImport::Versions::Database);

        PackageBuilder b;
        b.table(names, {{"260100023", "Neu", "", "", ""}, {"260100034", "Neu 2", "", "", ""}});
        b.table(houses, {house});
        b.tableWithoutRowFile(PackageBuilder::directoryTable(QStringLiteral("v5_arzt")));
        b.registerFile(QStringLiteral("Hessen"), {arztLine("HES", "H1", "Neu", "A1")});
        QVERIFY(b.write(f.package()));

        // The national package is many times the page cache: SQLite writes pages to the file before the commit and
        // keeps readers out from then on.
        if (!Dialect(C).isPostgres())
            db::exec(C, QStringLiteral("PRAGMA cache_size = 10"));
        // The other workstation: waits at most two seconds for anything.
        DatabaseLocation other = location;
        other.busyTimeoutMs = 2000;
        const QString R = QStringLiteral("anderer");
        db::open(other, R);
        const bool postgres = Dialect(C).isPostgres();
        if (postgres)
            db::exec(R, QStringLiteral("SET statement_timeout = 2000"));
        const QString search =
            QStringLiteral("SELECT n.name1, a.nachname FROM v5_krankenhausname n JOIN v5_krankenhaus "
                           "k ON k.ik = n.ik, v5_arzt a ORDER BY n.name1");
        QStringList seen, failures;
        bool holding = false;
        auto read = [&] {
            try {
                for (const QString &row : testdb::rowTexts(R, search))
                    if (!seen.contains(row))
                        seen << row;
            } catch (const DbError &e) {
                failures << e.text();
            }
        };
        PackageImport imp(C, f.package());
        imp.callbacks.status = [&](const QString &s) {
            read();
            // A search of several statements that has read one table when the update comes to its last step.
            if (postgres && s == QLatin1String("Hessen: Importiere v5_arzttexte") && !holding) {
                try {
                    db::exec(R, QStringLiteral("BEGIN"));
                    db::exec(R, QStringLiteral("SELECT COUNT(*) FROM v5_krankenhaus"));
                    holding = true;
                } catch (const DbError &e) {
                    failures << e.text();
                }
            }
        };
        imp.callbacks.idle = [&] {
            // The update waits for the table held: the search reads the next one and ends.
            if (holding) {
                holding = false;
                try {
                    db::exec(R, QStringLiteral("SELECT COUNT(*) FROM v5_krankenhausname"));
                    db::exec(R, QStringLiteral("COMMIT"));
                } catch (const DbError &e) {
                    failures << e.text();
                }
            }
        };
        imp.apply(PackageImport::Versions::Database);
        QCOMPARE(failures, QStringList());
        QCOMPARE(seen, QStringList{"Alt|Alt"});
        QVERIFY(!holding);
        QCOMPARE(testdb::rowTexts(R, search), QStringList{"Neu|Neu"});
        db::close(R);
    }

    // The tables an update that ended without cleaning up left behind are dropped by the next one.
    void leftoversOfAnEndedUpdate()
    {
        Fixture f;
        OPEN_FRESH_DATABASE(f);
        updtest::createCoreTables(C);
        db::exec(C, QStringLiteral("CREATE TABLE upd_v5_krankenhausname (x TEXT)"));
        db::exec(C, QStringLiteral("CREATE TABLE upd_v5_alt (x TEXT)"));
        QVERIFY(PackageBuilder()
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"260100023", "Neu", "", "", ""}})
                    .write(f.package()));
        PackageImport(C, f.package()).apply(PackageImport::Versions::Database);
        QCOMPARE(one(QStringLiteral("SELECT name1 FROM v5_krankenhausname")), QStringLiteral("Neu"));
        for (const QString &t : Dialect(C).tables())
            QVERIFY2(!t.startsWith(QLatin1String("upd_"), Qt::CaseInsensitive), qPrintable(t));
        // A package may not use the names of the tables under construction.
        QVERIFY(PackageBuilder()
                    .table(spec(QStringLiteral("upd_v5_x"), {{"a", "varchar", "1"}}), {{"1"}})
                    .write(f.package()));
        QVERIFY_THROWS_EXCEPTION(UpdateError, PackageImport(C, f.package()).apply(PackageImport::Versions::Database));
    }

    // Another program writing to the SQLite file: the import waits for it within the busy time-out, and a lock
    // held longer ends with a message that says so, the database unchanged.
    void writeLock_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("applied");
        QTest::newRow("released within the wait") << 600 << 15000 << true;
        QTest::newRow("held past the wait") << 10000 << 300 << false;
    }
    void writeLock()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // PostgreSQL locks rows, not the database
        QFETCH(int, holdMs);
        QFETCH(int, waitMs);
        QFETCH(bool, applied);
        Fixture f;
        TESTDB_FRESH(backend, f.dir, fresh);
        DatabaseLocation location = fresh;
        location.busyTimeoutMs = waitMs;
        QVERIFY(openWithOneHospital(f, location));
        const QStringList before = updtest::snapshot(C);
        QString message;
        {
            testdb::OtherWriter other(location, QStringLiteral("BEGIN IMMEDIATE"), holdMs);
            try {
                PackageImport(C, f.package()).apply(PackageImport::Versions::Database);
            } catch (const UpdateError &e) {
                message = e.message();
            }
        }
        if (applied) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            QCOMPARE(one(QStringLiteral("SELECT name1 FROM v5_krankenhausname")), QStringLiteral("Neu"));
        } else {
            QVERIFY2(message.startsWith(QStringLiteral("Die Datenbank ist gesperrt")), qPrintable(message));
            QCOMPARE(updtest::snapshot(C), before);
        }
    }

    // Another program reading the SQLite file while a package is applied (an export on another workstation): the
    // update waits for it once, in its own steps, and keeps no other reader out meanwhile. The reader finishing lets
    // the update go in; a cancel ends the wait while the reader still reads; a reader that holds past the lock
    // time-out ends the update with the lock message. Whatever ends it, the database stays as it was.
    void readerOfAnotherProgram_data()
    {
        QTest::addColumn<QString>("what"); // once the update waits: "finishes", "cancel" or nothing
        QTest::addColumn<QString>("outcome");
        QTest::newRow("the reader finishes") << "finishes"
                                             << "applied";
        QTest::newRow("Abbrechen while it reads") << "cancel"
                                                  << "cancelled";
        QTest::newRow("read past the lock time-out") << ""
                                                     << "locked";
    }
    void readerOfAnotherProgram()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // PostgreSQL's readers hold nothing a commit waits for
        QFETCH(QString, what);
        QFETCH(QString, outcome);
        Fixture f;
        TESTDB_FRESH(backend, f.dir, fresh);
        DatabaseLocation location = fresh;
        location.busyTimeoutMs = outcome == QLatin1String("locked") ? 1000 : waitfor::DeadlineMs;
        QVERIFY(openWithOneHospital(f, location));
        const QStringList before = updtest::snapshot(C);
        testdb::ReadingProgram reader(location);
        if (!reader.started())
            QSKIP("the sqlite3 shell is not installed");
        // A search of a workstation that does not wait at all.
        DatabaseLocation impatient = location;
        impatient.busyTimeoutMs = 0;
        const QString search = QStringLiteral("suche");
        db::open(impatient, search);
        const auto closeSearch = qScopeGuard([&] { db::close(search); });

        QList<bool> waits;
        QStringList lockedOut;
        PackageImport imp(C, f.package());
        imp.callbacks.waiting = [&](bool waiting) { waits << waiting; };
        imp.callbacks.idle = [&] {
            if (waits.isEmpty() || !waits.last())
                return;
            try {
                db::exec(search, QStringLiteral("SELECT COUNT(*) FROM v5_version"));
            } catch (const DbError &e) {
                lockedOut << e.text();
            }
            if (what == QLatin1String("cancel"))
                throw Cancelled();
            if (what == QLatin1String("finishes"))
                QVERIFY(reader.finish());
        };
        QString ended;
        try {
            imp.apply(PackageImport::Versions::Database);
            ended = QStringLiteral("applied");
        } catch (const Cancelled &) {
            ended = QStringLiteral("cancelled");
        } catch (const UpdateError &e) {
            ended = e.message().contains(QStringLiteral("ein anderes Programm liest gerade aus ihr"))
                        ? QStringLiteral("locked")
                        : e.message();
        }
        QCOMPARE(ended, outcome);
        QCOMPARE(waits, (QList<bool>{true, false}));
        QCOMPARE(lockedOut, QStringList());
        if (outcome == QLatin1String("applied")) {
            QCOMPARE(one(QStringLiteral("SELECT name1 FROM v5_krankenhausname")), QStringLiteral("Neu"));
        } else {
            QVERIFY(reader.finish());
            QCOMPARE(updtest::snapshot(C), before);
        }
    }

    // "updater --apply": a first start on an empty database gets the demo data and the versions.
    void applyFromCommandLine()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            return; // the command line works on the embedded database only
        Fixture f;
        paths::setProgramFolder(f.dir.path());
        QFile version(f.dir.filePath(QStringLiteral("quendal.version")));
        QVERIFY(version.open(QIODevice::WriteOnly));
        version.write("6.0.1.0\n");
        version.close();
        const QString demo = f.dir.filePath(QStringLiteral("demo.zip"));
        QVERIFY(PackageBuilder()
                    .header(QStringLiteral("261517391"), QStringLiteral("6.00.12"), QStringLiteral("6.00.01"))
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"261517391", "Demo", "", "", ""}})
                    .write(demo));
        QCOMPARE(upd::applyFromCommandLine(f.dir.filePath(QStringLiteral("fehlt.zip"))), 2);
        // A package anybody could have packed is none, and nothing is made of it.
        const QString plain = f.dir.filePath(QStringLiteral("offen.zip"));
        const QString none;
        QVERIFY(PackageBuilder()
                    .table(PackageBuilder::directoryTable(QStringLiteral("v5_krankenhausname")),
                           {{"261517391", "Fremd", "", "", ""}})
                    .write(plain, &none));
        QCOMPARE(upd::applyFromCommandLine(plain), 2);
        QVERIFY(!QFileInfo::exists(f.dir.filePath(QStringLiteral("Datenbank"))));
        QCOMPARE(upd::applyFromCommandLine(demo), 0);
        DatabaseLocation loc = DatabaseLocation::fromIni(f.dir.path());
        db::open(loc, C);
        QCOMPARE(one(QStringLiteral("SELECT tbversion || ' ' || dbversion FROM v5_version")),
                 QStringLiteral("6.00.01 6.00.12"));
        QCOMPARE(one(QStringLiteral("SELECT wert FROM v5_einstellungen WHERE schluessel = 'OU:KNEU'")),
                 QStringLiteral("1"));
        QCOMPARE(one(QStringLiteral("SELECT name1 FROM v5_krankenhausname")), QStringLiteral("Demo"));
        // Not while main programs are running, counted from the moment they registered: also before the first
        // one added the flag "OU:Laeuft" (a first start in its site dialog).
        db::exec(C, QStringLiteral("CREATE TABLE v5_aktuellebenutzer (rechnerguid TEXT)"));
        db::exec(C, QStringLiteral("INSERT INTO v5_aktuellebenutzer VALUES ('x')"));
        db::exec(C, QStringLiteral("UPDATE v5_krankenhausname SET name1 = 'In Arbeit'"));
        db::close(C);
        QCOMPARE(upd::applyFromCommandLine(demo), 3);
        db::open(loc, C);
        QCOMPARE(one(QStringLiteral("SELECT name1 FROM v5_krankenhausname")), QStringLiteral("In Arbeit"));
        db::exec(C, QStringLiteral("INSERT INTO v5_einstellungen VALUES ('OU:Laeuft', '0')"));
        db::close(C);
        QCOMPARE(upd::applyFromCommandLine(demo), 3);
    }
};

QTEST_GUILESS_MAIN(TestPackageImport)
#include "tst_packageimport.moc"

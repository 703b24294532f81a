// quendal's data services on a real database: the tables of a new database, stored statements, the cipher on
// TempInhalt, and where the settings rows land at start-up.
#include "app/coreschema.h"
#include "app/deencrypt.h"
#include "app/identifikationdaten.h"
#include "app/maindata.h"
#include "app/startsettings.h"
#include "app/stmt.h"
#include "platform/cipher.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/settingsstore.h"
#include "testdb.h"

#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>

#include <thread>
#include <vector>

using Rows = QList<QPair<QString, QString>>;
// QTest stores the column type Rows as a metatype. The alias is needed here, since the comma in
// the full type would split it into two macro arguments.
Q_DECLARE_METATYPE(Rows)

class TestAppData : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test row, also when a failed check has left the test early, so the next row
    // does not start with the main connection still open on the previous database.
    void cleanup() { appdb::closeMain(); }

    void newDatabase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // One long sequence on a single database: each step builds on the rows the earlier ones left,
    // so the order of the blocks matters.
    void newDatabase()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        const Dialect d(conn::Main);
        for (const TableSpec &t : coreschema::tables())
            QVERIFY2(d.tableExists(t.name), qPrintable(t.name));
        QVERIFY(d.columnExists(QStringLiteral("v5_suchhistory"), QStringLiteral("v2012")));
        // Directory tables for a database no package has filled yet: every table, indexes with unique names.
        coreschema::ensureDirectoryTables(conn::Main);
        // The second call meets tables that already exist and must leave them without raising
        // DbError.
        coreschema::ensureDirectoryTables(conn::Main);
        // A lower bound, so that further directory tables can be added without touching the test.
        QVERIFY(coreschema::directoryTables().size() >= 26);
        for (const TableSpec &t : coreschema::directoryTables())
            QVERIFY2(d.tableExists(t.name), qPrintable(t.name));
        // The insert names no id, and the count below asks for id = 1: the database itself has to
        // number the rows, beginning with 1.
        db::exec(conn::Main, QStringLiteral("INSERT INTO v5_institutionsverknuepfungen (ik, acode) VALUES (?, ?)"),
                 {QStringLiteral("109519005"), QStringLiteral("03")});
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_institutionsverknuepfungen WHERE acode = ? AND id = 1"),
                             {QStringLiteral("03")}),
                 1);
        // Opening again changes nothing: still one version row, statements not doubled.
        const int statementsBefore = d.countRows(QStringLiteral("SELECT * FROM v5_sqlstatements"));
        QVERIFY(statementsBefore >= coreschema::statementTexts().size());
        // False means that nothing was created. The newer version passed here is not written
        // either: tbversion is still 6.00.01 when it is read below.
        QVERIFY(!coreschema::ensure(conn::Main, QStringLiteral("6.00.02")));
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_version")), 1);
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_sqlstatements")), statementsBefore);

        MainFields f;
        // The row comes back as an optional, and the same call fills the fields: tbversion 6.00.01
        // becomes LokalPV 60001, without the dots and the leading zeros of the parts.
        const auto v = readVersions(conn::Main, f);
        QVERIFY(v.has_value());
        QCOMPARE(v->tbversion, QStringLiteral("6.00.01"));
        QCOMPARE(f.LokalPV, QStringLiteral("60001"));
        QCOMPARE(f.LokalDV, QStringLiteral("60000"));
        db::exec(conn::Main, QStringLiteral("DELETE FROM v5_version"));
        MainFields empty;
        // Without a version row the result is empty and the fields stay untouched, so callers must
        // check the optional before using the values.
        QVERIFY(!readVersions(conn::Main, empty).has_value());
        QVERIFY(empty.LokalPV.isEmpty());
        // Only a database created now gets a version row: an existing one keeps its empty table.
        QVERIFY(!coreschema::ensure(conn::Main, QStringLiteral("6.00.02")));
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_version")), 0);

        // The KV table of an earlier version lacked billing office 56: written anew, in its order. A table changed
        // otherwise stays as it is.
        const QString office56 = QStringLiteral("SELECT * FROM v5_kv WHERE kvabrst = '56' AND id = (SELECT id + 1 FROM "
                                                "v5_kv WHERE kvabrst = '54')");
        // Finds a row only if 56 stands directly after 54 by id. Appending the missing office at
        // the end of the table would therefore not pass; the table has to be written anew in
        // order.
        QCOMPARE(d.countRows(office56), 1);
        db::exec(conn::Main, QStringLiteral("DELETE FROM v5_kv WHERE kvabrst = '56'"));
        coreschema::ensure(conn::Main, QStringLiteral("6.00.02"));
        QCOMPARE(d.countRows(office56), 1);
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_kv")), int(identifikationdaten::kvTableContent().size()));
        // Two offices missing is not the known earlier state, in which 56 alone was absent. The
        // table counts as changed by someone else, and ensure must leave it two rows short.
        db::exec(conn::Main, QStringLiteral("DELETE FROM v5_kv WHERE kvabrst IN ('56', '97')"));
        coreschema::ensure(conn::Main, QStringLiteral("6.00.02"));
        QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_kv")),
                 int(identifikationdaten::kvTableContent().size()) - 2);

        // The statement store reads on its own connection.
        Tumod_DeEncrypt de(f);
        // The stored text read through the number stmt::Einstellungen must equal the source text
        // with the number 14.
        QCOMPARE(de.SQLDecrypt(stmt::Einstellungen), coreschema::statementTexts().value(14));
        QString out;
        // A number without a statement raises DbError instead of handing back an empty text that
        // would then be run as SQL.
        QVERIFY_THROWS_EXCEPTION(DbError, de.SQLDecrypt(QStringLiteral("99999"), out));
    }

    // The first start on a new database while another program writes to it waits like every other writer, and
    // two first starts at once come one after the other: both succeed, and the database has its tables, one
    // version row and its statements once.
    void firstStartWaitsForOtherWriters_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void firstStartWaitsForOtherWriters()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        if (backend == QLatin1String("sqlite")) {
            // BEGIN IMMEDIATE takes SQLite's write lock at once, not with the first write. The
            // object lives to the end of the block, so openMain starts while the other writer is
            // at work and has to wait for it.
            const testdb::OtherWriter other(loc, QStringLiteral("BEGIN IMMEDIATE"), 300);
            appdb::openMain(loc, QStringLiteral("6.00.01"));
        } else {
            appdb::openMain(loc, QStringLiteral("6.00.01"));
        }
        appdb::closeMain();

        // Each round needs a database of its own: two first starts can collide only as long as the
        // tables do not exist.
        for (int runde = 0; runde < 3; ++runde) {
            QTemporaryDir frisch;
            const std::optional<DatabaseLocation> neu = testdb::freshOrSkip(backend, frisch);
            if (!neu)
                return;
            // A starting gate: bereit counts the threads whose connection is open, los holds them
            // back until both have arrived. Without it the first thread could be finished before
            // the second has connected.
            QSemaphore bereit;
            QSemaphore los;
            // One entry per thread, each written by its own thread and read after join(). The
            // errors travel as text because a QVERIFY inside the lambda would return from the
            // lambda and not from the test.
            QStringList fehler(2);
            std::vector<std::thread> starts;
            for (int i = 0; i < 2; ++i)
                starts.emplace_back([&, i] {
                    // Each thread opens, uses and closes a connection under its own name, so the
                    // two starts meet in the database and do not share a connection.
                    const QString name = QStringLiteral("erster_start_%1").arg(i);
                    try {
                        db::open(*neu, name);
                        bereit.release();
                        los.acquire();
                        coreschema::ensure(name, QStringLiteral("6.00.01"));
                    } catch (const DbError &e) {
                        fehler[i] = e.text();
                    }
                    // Stands after the catch, so the connection is closed after a DbError as well.
                    db::close(name);
                });
            // Takes both permits before giving out two, so that the two ensure calls begin as
            // close together as possible.
            bereit.acquire(2);
            los.release(2);
            // Joining has to come before fehler is read, and before the vector goes out of scope:
            // destroying a thread that can still be joined ends the program.
            for (std::thread &t : starts)
                t.join();
            QVERIFY2(fehler.join(QString()).isEmpty(), qPrintable(fehler.join(QLatin1Char('\n'))));
            db::open(*neu, conn::Main);
            const Dialect d(conn::Main);
            // Doubled rows would show that both starts filled the tables; one start must have
            // found the other's work complete.
            QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_version")), 1);
            QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_sqlstatements")),
                     int(coreschema::statementTexts().size()));
            QCOMPARE(d.countRows(QStringLiteral("SELECT * FROM v5_kv")),
                     int(identifikationdaten::kvTableContent().size()));
            // Closed at the end of the round, before frisch deletes its folder with the database
            // in it.
            db::close(conn::Main);
        }
    }

    // Reads the constants from the header's text, since C++ offers no way to walk through them at
    // run time, and looks each number up among the statement texts.
    void namedStatementsAreStored()
    {
        // A name with a wrong number would run another statement, or none: every name is a statement of the file.
        QFile header(QStringLiteral(QUENDAL_SOURCE_DIR "/src/app/stmt.h"));
        QVERIFY(header.open(QIODevice::ReadOnly));
        const QMap<int, QString> texts = coreschema::statementTexts();
        // Captures the name and the number of lines such as "Kategorie301 = 249"; the name is used
        // in the failure message.
        const QRegularExpression constant(QStringLiteral("(\\w+) = (\\d+)"));
        int names = 0;
        for (auto it = constant.globalMatch(QString::fromUtf8(header.readAll())); it.hasNext(); ++names) {
            const QRegularExpressionMatch m = it.next();
            QVERIFY2(texts.contains(m.captured(2).toInt()), qPrintable(m.captured(1)));
        }
        // Guards the loop above: if the header changed its notation and the pattern matched
        // nothing, no constant would be checked and the test would still pass.
        QVERIFY(names >= 60);
        // The digits in the name are not the statement number, which is 249 here.
        QCOMPARE(stmt::Kategorie301, 249);
    }

    void catalogueTables_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Creates the tables of one catalogue year on a real database, then compares the
    // year-dependent names with those of the year before.
    void catalogueTables()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        appdb::openMain(loc, QStringLiteral("6.00.01"));
        const QList<TableSpec> tables = coreschema::catalogueTables(2012);
        QVERIFY(tables.size() >= 19);
        const Dialect d(conn::Main);
        for (const TableSpec &t : tables) {
            // The names are built from patterns with the year in braces; a brace left over means
            // that a placeholder was not replaced.
            QVERIFY2(!t.name.contains(QLatin1Char('{')), qPrintable(t.name));
            d.createTable(t);
        }
        // Names compare without regard to case, as the pages write them in varying case.
        for (const char *name : {"v5_IcdKodes2012", "v5_icdkodes2012", "v5_icdMortL3Grp2012", "v5_IcdUMSTEIGER2012",
                                 "v5_ICD10v20112012", "v5_OpsCodes2012", "v5_opsinfotexte2012", "v5_OpsKapitel2012"})
            QVERIFY2(d.tableExists(QLatin1String(name)), name);
        // The crosswalk columns carry years too: for 2012 they are built from 2011 and 2012, so a
        // wrong step between the years would show here.
        QVERIFY(d.columnExists(QStringLiteral("v5_IcdUMSTEIGER2012"), QStringLiteral("Auto2011_2012")));
        QVERIFY(d.columnExists(QStringLiteral("v5_IcdUMSTEIGER2012"), QStringLiteral("Code2011")));
        QVERIFY(d.columnExists(QStringLiteral("v5_ICD10v20112012"), QStringLiteral("Titel2011")));
        QVERIFY(d.columnExists(QStringLiteral("v5_OpsCodes2012"), QStringLiteral("Ort")));
        QVERIFY(d.columnExists(QStringLiteral("v5_OpsCodes2012"), QStringLiteral("DCode")));
        // The joined ICD statement of the detail view finds every column and table it names.
        QCOMPARE(
            d.countRows(
                QStringLiteral(
                    "SELECT kodes.*, kap.KapTi, grp.GrTi, kodes2.Titel AS klassentitel, mortl1.MortL1Ti, "
                    "mortl1.MortL1GrpCode, mortl1Grp.MortL1GrpTi, mortl2.MortL2Ti, mortl3.MortL3Ti, "
                    "mortl3Grp.MortL3GrpTi, mortl4.MortL4Ti, morb.MorbLTi FROM v5_IcdKodes2012 kodes, "
                    "v5_IcdKodes2012 kodes2, v5_icdKapitel2012 kap, v5_icdGruppen2012 grp, v5_icdMortL12012 mortl1, "
                    "v5_icdMortL1Grp2012 mortl1Grp, v5_icdMortL22012 mortl2, v5_icdMortL32012 mortl3, "
                    "v5_icdMortL3Grp2012 mortl3Grp, v5_icdMortL42012 mortl4, v5_icdMorbL2012 morb "
                    "WHERE kodes.MortL1Code = mortl1.MortL1Code AND mortl1.MortL1GrpCode = mortl1Grp.MortL1GrpCode "
                    "AND kodes.MortL2Code = mortl2.MortL2Code AND kodes.MortL3Code = mortl3.MortL3Code "
                    "AND mortl3.MortL3GrpCode = mortl3Grp.MortL3GrpCode AND kodes.MortL4Code = mortl4.MortL4Code "
                    "AND kodes.MorbLCode = morb.MorbLCode AND kodes.GrVon = grp.GrVon AND kodes.KapNr = kap.KapNr "
                    "AND kodes2.CodeOhnePunkt = substr(kodes.Code, 1, 3) AND kodes.Code = ?"),
                {QStringLiteral("A00.0")}),
            0);
        // The 2011 set: both years drop by one; the OPS classification columns carry the older names.
        const QList<TableSpec> older = coreschema::catalogueTables(2011);
        QStringList names;
        for (const TableSpec &t : older)
            names << t.name;
        QVERIFY(names.contains(QStringLiteral("v5_IcdUMSTEIGER2011")));
        QVERIFY(names.contains(QStringLiteral("v5_ICD10v20102011")));
        for (const TableSpec &t : older) {
            if (t.name == QLatin1String("v5_OpsCodes2011")) {
                QStringList cols;
                for (const ColumnSpec &c : t.columns)
                    cols << c.name;
                // The 2011 table has OrtAmtl and ArtAmtl where the 2012 table has Ort, so a
                // statement on these columns cannot be shared by just changing the year.
                QVERIFY(cols.contains(QStringLiteral("OrtAmtl")) && cols.contains(QStringLiteral("ArtAmtl")));
                QVERIFY(!cols.contains(QStringLiteral("Ort")));
            }
            if (t.name == QLatin1String("v5_IcdUMSTEIGER2011"))
                QCOMPARE(t.columns.last().name, QStringLiteral("Auto2010_2011"));
        }
    }

    // Both methods work in place: TempInhalt is the input and afterwards holds the result.
    void settingsCipherOnTempInhalt()
    {
        MainFields f;
        Tumod_DeEncrypt de(f);
        f.TempInhalt = QStringLiteral("geheim");
        de.SettingsEncrypt();
        // Compares with a fixed text and not just with the way back: if both directions changed
        // together, the round trip would still succeed, but values already stored could no longer
        // be read.
        QCOMPARE(f.TempInhalt, QStringLiteral("qrDM/LbP"));
        de.SettingsDecrypt();
        QCOMPARE(f.TempInhalt, QStringLiteral("geheim"));
        f.TempInhalt.clear();
        de.SettingsEncrypt();
        // Empty text stays empty, so an unset password does not turn into a cipher text.
        QVERIFY(f.TempInhalt.isEmpty());
    }

    // Each row is a list of key and value pairs, in the order in which the settings table would
    // deliver them.
    void distribution_data()
    {
        QTest::addColumn<Rows>("rows");
        // Passwords lie enciphered in the settings; distribute has to decipher them, as the
        // expected "Kennwort" shows.
        const QString pw = cipher::encrypt(QStringLiteral("Kennwort"));
        QTest::newRow("ktr fields") << Rows{{QStringLiteral("KTR:DBName"), QStringLiteral("ORCL")},
                                            {QStringLiteral("KTR:Pass"), pw},
                                            {QStringLiteral("KTR:KIS"), QStringLiteral("SAP")},
                                            {QStringLiteral("KTR:Global"), QStringLiteral("Ja")},
                                            {QStringLiteral("KTR:Mand3"), QStringLiteral("03")}};
        // Values and a key that differ from the expected spelling, mostly in case; they must not
        // set any control.
        QTest::newRow("odd values") << Rows{{QStringLiteral("OU:AUTO"), QStringLiteral("0")},
                                            {QStringLiteral("OU:PAktiv"), QStringLiteral("ja")},
                                            {QStringLiteral("OU:INTER"), QStringLiteral("x")},
                                            {QStringLiteral("KTR:KIS"), QStringLiteral("sap")},
                                            {QStringLiteral("ou:auto"), QStringLiteral("1")}};
        // OU:INTER appears twice, first 2 and then 1, to fix which of the two rows counts.
        QTest::newRow("twice in row order") << Rows{
            {QStringLiteral("OU:INTER"), QStringLiteral("2")},       {QStringLiteral("OU:INTER"), QStringLiteral("1")},
            {QStringLiteral("CAT:BASE"), QStringLiteral("3120.50")}, {QStringLiteral("BV:Aktiv"), QStringLiteral("1")},
            {QStringLiteral("OU:KNEU"), QStringLiteral("1")},        {QStringLiteral("OU:PPass"), pw},
            {QStringLiteral("OU:PAktiv"), QStringLiteral("Nein")}};
    }
    void distribution()
    {
        QFETCH(Rows, rows);
        MainFields f;
        // Each setting can land in two places: as text in the shared fields f and as an optional
        // in s. An optional without a value means that the rows gave nothing usable for that
        // control.
        const StartSettings s = StartSettings::distribute(rows, f);
        // Must be empty again after the passwords were deciphered, so that no plain text stays
        // behind in the shared fields.
        QVERIFY(f.TempInhalt.isEmpty());
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (tag == QLatin1String("ktr fields")) {
            QCOMPARE(f.KTRInstanz, QStringLiteral("ORCL"));
            QCOMPARE(s.txt_KTRDatenbankpfad.value(), QStringLiteral("ORCL"));
            QCOMPARE(f.KTRPasswort, QStringLiteral("Kennwort"));
            QCOMPARE(s.txt_KTRAnmeldepasswort.value(), QStringLiteral("Kennwort"));
            QCOMPARE(s.box_KTRKIS.value(), 2);
            QCOMPARE(s.chk_KTRWeitereMandanten.value(), true);
            QCOMPARE(f.KTRMandant3, QStringLiteral("03"));
            QVERIFY(!s.txt_KTRMandanten.has_value());
            // No CAT:BASE row was given, so the base rate falls back to "0" and not to an empty
            // text.
            QCOMPARE(f.LokalBaserate, QStringLiteral("0"));
        } else if (tag == QLatin1String("odd values")) {
            // Neither the value "0" nor the lower-case key "ou:auto" with "1" sets the box.
            QVERIFY(!s.chk_AutomatischesUpdate.has_value());
            QVERIFY(!s.chk_Proxyaktivieren.has_value());
            QVERIFY(!s.box_Pruefintervall.has_value());
            QVERIFY(!s.box_KTRKIS.has_value());
            // The field takes the text as it stands, while the box stays unset: "SAP" selects
            // index 2 in the row above, "sap" nothing.
            QCOMPARE(f.KTRKIS, QStringLiteral("sap"));
        } else {
            // The later row wins: 2 comes first, 1 after it.
            QCOMPARE(s.box_Pruefintervall.value(), 1);
            QCOMPARE(f.LokalBaserate, QStringLiteral("3120.50"));
            QVERIFY(f.BenutzerverwaltungAktiv);
            QVERIFY(f.NeustrukturierungAusstehend);
            QCOMPARE(s.txt_OUPasswort.value(), QStringLiteral("Kennwort"));
            // "Nein" is a valid value and gives false, unlike "ja" in the row above, which gives
            // no value at all.
            QCOMPARE(s.chk_Proxyaktivieren.value(), false);
        }
    }
};

// Provides a QCoreApplication without a GUI, which is enough here as no widget is created, so the
// test runs without a display.
QTEST_GUILESS_MAIN(TestAppData)
#include "tst_appdata.moc"

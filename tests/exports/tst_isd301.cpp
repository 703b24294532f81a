// The ISD301 export on both engines: the files of a small directory byte for byte against files written from the
// record layouts (tests/exports/golden/isd301.py), the folder check, and runs that fail or are cancelled and leave
// the files of an earlier run whole.
#include "exportfixture.h"
#include "exports/isd301export.h"
#include "fakejobcontext.h"
#include "otherworkstation.h"
#include "smalldisk.h"
#include "testdb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using exportfixture::insert;

namespace {
// The database connection name shared by the fixtures, the exports under test and cleanup(). Rows
// inserted under another name would not reach the export.
const QString C = QStringLiteral("isd");

// A file that cannot be opened reads as "<missing>" and not as an empty array, so a comparison can
// tell an absent file from an empty one.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Paths are relative to the folder, such as "301/KTRSTA.DAT", so the lists of two folders can be
// compared directly. Directories are not listed, and neither are hidden files, because the filter
// lacks QDir::Hidden.
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order. Without the sort, equal folders could give different lists.
    out.sort();
    return out;
}

// Adds one institution. ik and teilprojekt together tell the rows apart: fill() files the §301
// directory under "4" and the §302 directory under "5".
void inst(const QString &ik, const QString &tp, const QString &verband, const QString &kurzname, const QString &art,
          const QString &ab = QString(), const QString &bis = QString(), const QVariantMap &bank = {})
{
    QVariantMap r{{"ik", ik},
                  {"teilprojekt", tp},
                  {"verband", verband},
                  {"kurzname", kurzname},
                  {"institutionsart", art},
                  {"gueltigab", ab},
                  {"gueltigbis", bis},
                  {"bankbezeichnung", ""},
                  {"bankleitzahl", ""},
                  {"kontonummer", ""},
                  {"kontoinhaber", ""}};
    // QVariantMap::insert replaces the value of a key that is there, so the entries of bank take
    // the place of the empty defaults above. A misspelt key would not replace anything but would
    // name a further column.
    for (auto it = bank.constBegin(); it != bank.constEnd(); ++it)
        r.insert(it.key(), it.value());
    insert(C, "v5_institutionen", r);
}

// Adds a directed link from ik to partner. The optional arguments are the columns that vary
// between the links of fill(); the remaining ones are stored as empty texts.
void link(const QString &ik, const QString &tp, const QString &art, const QString &partner,
          const QString &datenart = QString(), const QString &uemart = QString(), const QString &lebld = QString())
{
    insert(C, "v5_institutionsverknuepfungen",
           {{"ik", ik},
            {"teilprojekt", tp},
            {"vkgart", art},
            {"vkgpartnerik", partner},
            {"legruppe", ""},
            {"abik", ""},
            {"datenart", datenart},
            {"uemart", uemart},
            {"lebld", lebld},
            {"lebzk", ""},
            {"acode", ""}});
}

// The directory of the golden files; rows go in out of order where the export has to order them.
void fill()
{
    // H1 is also the first value of the own site in options(), so changing it here means changing
    // it there and in the golden files.
    const QString H1 = "260100011", H2 = "260100022";
    insert(C, "v5_krankenhaus",
           {{"ik", H1},
            {"kurzname", "Klinikum Süd"},
            {"institutionsart", "01"},
            {"gueltigab", "01.04.2010"},
            {"gueltigbis", ""}});
    insert(C, "v5_krankenhaus",
           {{"ik", H2},
            {"kurzname", "Städtisches Krankenhaus Musterstadt-Nord"},
            {"institutionsart", "02"},
            {"gueltigab", "15.01.2005"},
            {"gueltigbis", "31.12.2030"}});
    // The calls below mix the hospitals and, for H1, the address kinds 2, 1, 3. Rows written in
    // the order they were stored would therefore not match the golden files.
    auto kha = [](const QString &ik, const QString &art, const QString &plz, const QString &ort, const QString &strasse,
                  const QString &postfach) {
        insert(C, "v5_krankenhausanschrift",
               {{"ik", ik},
                {"anschriftsart", art},
                {"plz", plz},
                {"ort", ort},
                {"strasse", strasse},
                {"postfach", postfach}});
    };
    kha(H2, "1", "12345", "Musterstadt an der Musterache", "Lange Straße 100", "");
    kha(H1, "2", "50999", "Köln", "", "10 20 30");
    kha("260100099", "1", "11111", "Nirgendwo", "Weg 1", ""); // no such hospital: no record
    // H1's address of kind 1 has both a street and a post box, while its kind 2 above has a post
    // box and no street. The golden files thus cover both forms.
    kha(H1, "1", "50667", "Köln", "Domstraße 1", "99");
    kha(H1, "3", "50998", "Köln", "Großkunde", "");
    // Stores up to three name parts and leaves name4 empty. The two rows for H1 differ in name3
    // alone, and "Betriebsteil B" goes in before "Betriebsteil A", so their order rests on that
    // last part.
    auto khn = [](const QString &ik, const QString &n1, const QString &n2, const QString &n3) {
        insert(C, "v5_krankenhausname", {{"ik", ik}, {"name1", n1}, {"name2", n2}, {"name3", n3}, {"name4", ""}});
    };
    khn(H2, "Städtisches Krankenhaus", "Musterstadt", "");
    khn(H1, "Klinikum", "Süd", "Betriebsteil B");
    khn("260100099", "Fremd", "", "");
    khn(H1, "Klinikum", "Süd", "Betriebsteil A");

    const QString K1 = "101000001", K2 = "102000002", K3 = "103000003", K4 = "104000004", K9 = "109000009";
    // The one institution with bank details. The others keep the four empty bank columns, so both
    // cases appear in the golden files.
    inst(K1, "4", "AOK", "AOK Rheinland/Hamburg", "01", "01.01.2010", "",
         {{"bankbezeichnung", "Sparkasse KölnBonn"},
          {"bankleitzahl", "37050198"},
          {"kontonummer", "1234567890"},
          {"kontoinhaber", "AOK Rheinland"}});
    inst(K2, "4", "BKK", "BKK Beispiel", "02", "01.07.2011", "30.06.2099");
    // K3 and K4 are given no validity dates, which brings in the case of the missing date that
    // field() checks on its own.
    inst(K3, "4", "VDA", "Datenannahme Nord", "03");
    inst(K4, "4", "IKK", "IKK Logisch", "04");
    insert(C, "v5_institutionsname",
           {{"ik", K1},
            {"teilprojekt", "4"},
            {"name1", "AOK Rheinland/Hamburg"},
            {"name2", "Die Gesundheitskasse"},
            {"name3", ""},
            {"name4", ""}});
    // The ik of this table is the institution's number without its first two digits: K1 is
    // 101000001, stored here as 1000001. A full nine-digit number would not follow the form of
    // these rows.
    insert(C, "v5_kbvik", {{"vknr", "38825"}, {"ik", "1000001"}});
    insert(C, "v5_kbvik", {{"vknr", "11111"}, {"ik", "1000001"}}); // stored second: the first one counts
    // tp comes last and defaults to "4", so the §301 calls can leave it out. A §302 address has to
    // pass "5".
    auto adr = [](const QString &ik, const QString &art, const QString &plz, const QString &ort, const QString &strasse,
                  const QString &postfach, const QString &tp = QStringLiteral("4")) {
        insert(C, "v5_institutionsanschrift",
               {{"ik", ik},
                {"teilprojekt", tp},
                {"anschriftsart", art},
                {"plz", plz},
                {"ort", ort},
                {"strasse", strasse},
                {"postfach", postfach}});
    };
    adr(K1, "1", "50679", "Düsseldorf", "Kasernenstraße 61", "");
    // K9 is used for addresses, contacts, transfers and a link, but fill() never adds an
    // institution with that number.
    adr(K9, "1", "40000", "Ohne", "Unbekannt 1", "");
    adr(K1, "2", "40001", "Düsseldorf", "", "100212");
    auto asp = [](const QString &ik, const QString &name, const QString &gebiet, const QString &tel, const QString &fax,
                  const QString &tp = QStringLiteral("4")) {
        insert(C, "v5_institutionsansprechpartner",
               {{"ik", ik},
                {"teilprojekt", tp},
                {"name", name},
                {"arbeitsgebiet", gebiet},
                {"telefon", tel},
                {"telefax", fax}});
    };
    asp(K1, "Meier", "Abrechnung", "0211 1", "0211 2");
    asp(K2, "Schulz", "DTA", "030 5", "");
    // Stored after "Meier" although it sorts before it, and with a long text holding a section
    // sign and umlauts. The row therefore touches order, field width and character set at once.
    asp(K1, "Adam", "Datenaustausch §301 und Kostenzusagen, Rückfragen zu Rechnungen und Zahlungen aller Art", "0211 3",
        "");
    asp(K9, "Niemand", "x", "", ""); // no such institution: no record
    // The protocol is passed as a number, unlike the text columns around it. K1's protocol 2 is
    // stored before its protocol 1, with a row of K9 between them.
    auto dfu = [](const QString &ik, int proto, const QString &kanal, const QString &kennung, const QString &tage,
                  const QString &von, const QString &bis, const QString &tp = QStringLiteral("4")) {
        insert(C, "v5_institutionsdfue",
               {{"ik", ik},
                {"teilprojekt", tp},
                {"uebertragungsprotokoll", proto},
                {"kommunikationskanal", kanal},
                {"benutzerkennung", kennung},
                {"uebertragungstage", tage},
                {"uebertragungvon", von},
                {"uebertragungbis", bis}});
    };
    dfu(K1, 2, "mailto:dta@aok.example", "AOK00002", "5", "", "");
    dfu(K9, 1, "x400", "NOBODY", "", "", "");
    dfu(K1, 1, "ftp://dta.aok.example", "AOK00001", "1", "0800", "1600");
    auto uem = [](const QString &ik, int art, const QString &parameter, const QString &zs, const QString &kompr,
                  const QString &tp = QStringLiteral("4")) {
        insert(C, "v5_institutionsuebermittlungsmedium",
               {{"ik", ik},
                {"teilprojekt", tp},
                {"mediumart", art},
                {"parameter", parameter},
                {"zeichensatz", zs},
                {"komprimierungsart", kompr}});
    };
    uem(K3, 1, "2", "I1", "02");
    uem(K1, 5, "1", "I8", "00");
    // Together with the next two links this makes a path through all four institutions: K1 to K2
    // by kind "01", K2 to K4 by "03", K4 to K3 by "02". K2 also has a direct "01" link to K3.
    link(K1, "4", "01", K2, "07", "01");
    link(K2, "4", "03", K4);
    link(K4, "4", "02", K3);
    link(K2, "4", "01", K3);
    // Followed together with the link from K4 to K3, this one would lead back to K4 and close a
    // circle.
    link(K3, "4", "01", K4, "", "", "05"); // another federal state: not in the chains
    link(K9, "4", "01", K3);

    const QString P1 = "105000005", P2 = "106000006", P3 = "107000007", P4 = "108000008";
    // The §302 directory has numbers of its own, P1 to P4, so a row that strays into the files of
    // the other section shows up as a foreign number.
    inst(P1, "5", "VDA", "Ersatzkasse", "01");
    inst(P2, "5", "VDA", "Annahme 302", "03");
    inst(P3, "5", "VDA", "Gefiltert", "03");
    inst(P4, "5", "VDA", "Erlaubt", "03");
    // P1 leads to P2, and P2 has two links of kind "03" that differ in partner and lebld. Their
    // order matters: the filtered one comes first, so taking the first match without the filter
    // would end at P3 and not at P4.
    link(P1, "5", "01", P2);
    link(P2, "5", "03", P3, "", "", "07"); // the first kind-"03" link, but not for this site
    link(P2, "5", "03", P4, "", "", "99");
    // The rows of §302 go into its own files only; a §302 cost bearer's contact filed under §301 finds no
    // institution there and writes no record.
    adr(P2, "1", "20095", "Hamburg", "Alsterufer 5", "", "5");
    adr(P1, "2", "20001", "Hamburg", "", "4711", "5");
    asp(P1, "Vogel", "Datenannahme", "040 1", "040 2", "5");
    asp(P1, "Falsch", "§301", "040 9", "", "4");
    dfu(P2, 3, "ftp://dta.vda.example", "VDA00001", "2", "0700", "1800", "5");
    uem(P4, 2, "3", "I7", "01", "5");
}

// Builds the options the tests share. The switches not set here keep their defaults;
// missingFolderWritesNothing() turns three of them off by hand.
Isd301ExportOptions options(const QString &folder)
{
    Isd301ExportOptions o;
    o.folder = folder;
    // With p300 off, a full run comes to 3 + 2 * 7 = 17 files, the number the tests below expect.
    // Turning it on would mean new golden files as well.
    o.p300 = false;
    o.site = OwnSite{QStringLiteral("260100011"), QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("01")};
    return o;
}
} // namespace

// Runs the export against a real database on connection C, once for each backend row. Apart from
// field(), the tests begin with a fresh database in a temporary folder, so none depends on rows or
// files of another.
class TestIsd301 : public QObject {
    Q_OBJECT
private slots:
    // Qt Test takes this as global data: the whole set of tests is repeated for each row added
    // here, including field(), which needs no database.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Runs after a test function even when a failed check has left it early, so the connection is
    // closed before the next test opens C again.
    void cleanup() { db::close(C); }

    void field()
    {
        // A field has a fixed width: shorter text is filled with blanks on the right ("abc" in 5
        // gives two blanks), longer text is cut, and a null string becomes blanks throughout.
        QCOMPARE(Isd301Export::field(QStringLiteral("abc"), 5), QStringLiteral("abc  "));
        QCOMPARE(Isd301Export::field(QStringLiteral("abcdef"), 3), QStringLiteral("abc"));
        QCOMPARE(Isd301Export::field(QString(), 2), QStringLiteral("  "));
        // A date is turned round to year, month, day and takes nine places: 01.04.2010 becomes
        // 20100401 and one blank. Without a date the places are still filled, so the fields behind
        // it do not shift.
        QCOMPARE(Isd301Export::dateField(QStringLiteral("01.04.2010")), QStringLiteral("20100401 "));
        QCOMPARE(Isd301Export::dateField(QString()), QStringLiteral("         "));
    }

    // Every file byte for byte; the folder given with a trailing separator.
    void filesMatchTheGoldenFiles()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        fill();
        const QString out = dir.filePath(QStringLiteral("export"));
        // The folder has to exist before the run, because the export reports a missing one as an
        // error and does not create it.
        QDir().mkpath(out);
        FakeJobContext ctx;
        Isd301Export exp(C);
        QCOMPARE(exp.run(ctx, options(out + QLatin1Char('/'))), job::End::Return);
        QCOMPARE(ctx.caption, QStringLiteral("Export ins ISD301-Format..."));
        // The progress bar counts in files: 3 + 2 * 7 = 17. The position must end on the same
        // number, or the bar would stop short of full.
        QCOMPARE(ctx.overallMaximum, 3 + 2 * 7);
        QCOMPARE(ctx.overallPosition, 17);
        QCOMPARE(ctx.stepTexts.first(), QStringLiteral("ISD301-Vorbereitung"));
        QCOMPARE(ctx.stepTexts.last(), QStringLiteral("Fertig"));
        QVERIFY(ctx.stepTexts.indexOf(QStringLiteral("Export §302: KTRANS.DAT")) <
                ctx.stepTexts.indexOf(QStringLiteral("Export §301: KTRASP.DAT")));
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Der Exportvorgang wurde erfolgreich abgeschlossen!")});

        const QString golden = QStringLiteral(QUENDAL_TEST_GOLDEN "/isd301");
        const QStringList expected = filesBelow(golden);
        // Comparing the lists first catches a file too many as well as one too few; the loop below
        // looks at the expected names alone.
        QCOMPARE(filesBelow(out), expected);
        for (const QString &name : expected)
            QVERIFY2(read(QDir(out).filePath(name)) == read(QDir(golden).filePath(name)), qPrintable(name));
    }

    // Another workstation commits an update of the directory while the export is between two files: every file
    // still comes from the directory the export began with. PostgreSQL commits the update beside the reading
    // export; on SQLite the export's read lock holds it off until the export is done.
    void filesFromOneStateOfTheDirectory()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        fill();
        const QString out = dir.filePath(QStringLiteral("export"));
        QDir().mkpath(out);
        // A second connection to the same database, standing in for another user while the export
        // reads through C.
        otherworkstation::Workstation other(location);
        const QStringList update = {QStringLiteral("UPDATE v5_institutionen SET kurzname = 'Neu'"),
                                    QStringLiteral("UPDATE v5_kbvik SET vknr = '99999'"),
                                    QStringLiteral("UPDATE v5_institutionsverknuepfungen SET vkgpartnerik = "
                                                   "'109000009' WHERE vkgart = '03'")};
        otherworkstation::ChangeBetweenFiles ctx;
        // The step at which the update is tried. It lies after the §302 file KTRANS.DAT, as the
        // test above checks, so the export has already read part of the directory by then.
        ctx.at = QStringLiteral("Export §301: KTRASP.DAT");
        // Takes the result of the commit: an empty text means it went through, any other text is
        // the reason it did not.
        QString refused;
        ctx.change = [&] { refused = other.commit(update); };
        QCOMPARE(Isd301Export(C).run(ctx, options(out)), job::End::Return);
        // Without this check the test would also pass if the step text had changed and the update
        // had never been tried.
        QVERIFY(ctx.changed);
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Der Exportvorgang wurde erfolgreich abgeschlossen!")});
        const QString golden = QStringLiteral(QUENDAL_TEST_GOLDEN "/isd301");
        for (const QString &name : filesBelow(golden))
            QVERIFY2(read(QDir(out).filePath(name)) == read(QDir(golden).filePath(name)), qPrintable(name));
        // The two engines keep the state in different ways, so the commit must succeed on
        // PostgreSQL and must be turned away on SQLite. Either way the files compared above are
        // the same.
        if (backend == QLatin1String("postgres"))
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
        else
            QVERIFY(!refused.isEmpty());

        // The update does change what the export writes.
        QCOMPARE(other.commit(update), QString());
        // The update has now been committed on both engines, on SQLite because the finished export
        // has given up its lock.
        FakeJobContext after;
        QCOMPARE(Isd301Export(C).run(after, options(out)), job::End::Return);
        // Proves that the comparison with the golden files meant something: had the update not
        // touched exported columns, unchanged files would say nothing about the state they were
        // read from.
        for (const QString &name : {QStringLiteral("301/KTRSTA.DAT"), QStringLiteral("301/KTRIS301.DAT")})
            QVERIFY2(read(QDir(out).filePath(name)) != read(QDir(golden).filePath(name)), qPrintable(name));
    }

    void missingFolderWritesNothing()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        FakeJobContext ctx;
        Isd301Export exp(C);
        // A missing folder is not told by the return value, which is the same as after a
        // successful run. The caller learns of it from the error message alone.
        QCOMPARE(exp.run(ctx, options(dir.filePath(QStringLiteral("fehlt")))), job::End::Return);
        QCOMPARE(ctx.messages.size(), 1);
        QCOMPARE(ctx.messages[0].kind, job::MessageKind::Error);
        QVERIFY(ctx.messages[0].text.startsWith(QStringLiteral("Das Ziel-Verzeichnis")));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("fehlt"))));

        // Nothing chosen: no file, and the run still ends as done.
        Isd301ExportOptions none = options(QString());
        // p300 is already off from options(). With nothing to write, even the empty folder name
        // raises no error, so the folder matters only when a file is chosen.
        none.krankenhaeuser = none.p301 = none.p302 = false;
        FakeJobContext ctx2;
        QCOMPARE(exp.run(ctx2, none), job::End::Return);
        QCOMPARE(ctx2.messageTexts(),
                 QStringList{QStringLiteral("Der Exportvorgang wurde erfolgreich abgeschlossen!")});
        QVERIFY(exp.written.isEmpty());
    }

    // Cancelled while KHANS.DAT is written: the file of the earlier run stays as it was, nothing half-written.
    void cancelKeepsEarlierFiles()
    {
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        fill();
        const QString out = dir.filePath(QStringLiteral("export"));
        QDir().mkpath(out);
        QFile old(QDir(out).filePath(QStringLiteral("KHANS.DAT")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("alt\r\n");
        old.close();
        FakeJobContext ctx;
        // The run is cancelled at its second question whether to stop, which is early enough that
        // KHANS.DAT has not been replaced.
        ctx.cancelAtAsk = 2;
        Isd301Export exp(C);
        QCOMPARE(exp.run(ctx, options(out)), job::End::Cancelled);
        QCOMPARE(read(old.fileName()), QByteArray("alt\r\n"));
        QCOMPARE(filesBelow(out), QStringList{QStringLiteral("KHANS.DAT")});
        // A cancelled run ends without any message, neither success nor error, since the user
        // asked for it.
        QVERIFY(ctx.messages.isEmpty());
    }

    // The files of a run are one set for the program that reads the folder: a run that fails at a later file (a
    // statement, a full disk), cannot write the folder or is cancelled there leaves every file of the run before
    // as it was, and no temporary file; a full disk and a read-only folder are told in words, naming the file.
    void failedRunKeepsTheSetOfTheRunBefore_data()
    {
        // "how" selects the way the second run is made to fail. "message" is the beginning of the
        // expected error with %1 for the folder; an empty one means the wording is not checked.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("failing statement") << "statement" << QString();
        QTest::newRow("cancelled") << "cancel" << QString();
        QTest::newRow("full disk") << "full"
                                   << "Der Datenträger ist voll: Die Datei „%1/";
        QTest::newRow("read-only folder") << "readonly"
                                          << "In das Verzeichnis „%1“ kann nicht geschrieben werden (schreibgeschützt";
    }
    void failedRunKeepsTheSetOfTheRunBefore()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        QTemporaryDir dir;
        OPEN_FRESH_DATABASE(dir, C);
        fill();
        // A volume of 1 MiB of its own, so that filling it up or making it read-only does not
        // touch the folder holding the test database.
        SMALL_DISK(disk, 1024 * 1024);
        const QString out = disk.path();
        FakeJobContext first;
        QCOMPARE(Isd301Export(C).run(first, options(out)), job::End::Return);
        const QStringList files = filesBelow(out);
        QCOMPARE(files.size(), 3 + 2 * 7);
        // The contents after the first, successful run. They have to be taken before anything is
        // changed below, as they are what the failed run is measured against.
        QHash<QString, QByteArray> before;
        for (const QString &f : files)
            before.insert(f, read(QDir(out).filePath(f)));

        // The second run has more to write: every file grows.
        for (int i = 0; i < 150; ++i) {
            // The counter is padded to five digits, so i = 7 gives 260100007 and the numbers stay
            // nine digits long. The range up to 260100149 includes both hospitals of fill(), which
            // get a further row at i = 11 and i = 22.
            const QString ik = QStringLiteral("2601%1").arg(i, 5, 10, QLatin1Char('0'));
            insert(C, "v5_krankenhaus", {{"ik", ik}, {"kurzname", "Klinik " + ik}, {"institutionsart", "01"}});
            insert(C, "v5_krankenhausanschrift",
                   {{"ik", ik}, {"anschriftsart", "1"}, {"plz", "10115"}, {"ort", "Berlin"}, {"strasse", "Weg 1"}});
            // Numbers from 101000000 to 101000149; i = 1 meets K1, which has an institution in
            // fill().
            insert(C, "v5_institutionsanschrift",
                   {{"ik", QStringLiteral("1010%1").arg(i, 5, 10, QLatin1Char('0'))},
                    {"teilprojekt", "4"},
                    {"anschriftsart", "1"},
                    {"plz", "10115"},
                    {"ort", "Berlin"},
                    {"strasse", "Weg 1"}});
        }
        // Cancels at a named file and not at a fixed count, so the test need not know how often
        // the export asks before it gets there.
        struct CancelAt : FakeJobContext {
            QString file;
            void setStepText(const QString &text) override
            {
                FakeJobContext::setStepText(text);
                // An empty name has to be ruled out, because endsWith() is true for an empty text
                // and the other cases would be cancelled too. The check for 0 sets the count once:
                // after 9 questions it becomes 10, and a later step with the same file name does
                // not move it.
                if (!file.isEmpty() && text.endsWith(file) && cancelAtAsk == 0)
                    cancelAtAsk = cancelAsks + 1;
            }
        } ctx;
        // The cause of failure is set up after the first run and after its files were read, so it
        // can affect the second run alone.
        if (how == QLatin1String("statement"))
            db::exec(C, QStringLiteral("DROP TABLE v5_institutionsuebermittlungsmedium")); // KTRUEM.DAT, late
        else if (how == QLatin1String("cancel"))
            ctx.file = QStringLiteral("KTRSTA.DAT");
        else if (how == QLatin1String("full"))
            disk.fillUpTo(40 * 1024);
        else
            disk.readOnly();
        job::End end = job::End::Return;
        QString error;
        // A failing statement or disk leaves run() as an exception, while a cancelled run returns
        // normally. Catching it here lets the test go on to look at the files, which is its real
        // subject.
        try {
            end = Isd301Export(C).run(ctx, options(out));
        } catch (const std::exception &e) {
            error = QString::fromStdString(e.what());
        }
        if (how == QLatin1String("cancel"))
            QCOMPARE(end, job::End::Cancelled);
        else
            QVERIFY(!error.isEmpty());
        // Compares the beginning only, since the text goes on with details such as the file name
        // that the table above does not fix.
        if (!message.isEmpty())
            QVERIFY2(error.startsWith(message.arg(out)), qPrintable(error));
        for (const QString &f : files)
            QVERIFY2(read(QDir(out).filePath(f)) == before.value(f), qPrintable(f));
        // The loop above would not notice an additional file. Comparing the whole list also rules
        // out a temporary one left behind.
        QCOMPARE(disk.files(), files);
    }
};

// Supplies a main() that needs no display. The moc file is included below because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestIsd301)
#include "tst_isd301.moc"

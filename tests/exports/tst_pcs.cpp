// The PCS export on both engines: the template and its copy, the ten tables with their mappings (kinds, groups,
// KBV numbers, post boxes, duplicates kept once), the own-site filter of the links, the numbered errors 93001 to
// 93010 with their rows in v5_fehlerberichte, the export database closed on every way out and put in place only
// when complete (a full disk, a read-only folder, a failed or cancelled run keep the one before).
#include "dateirechte.h"
#include "exportfixture.h"
#include "exports/pcsexport.h"
#include "fakejobcontext.h"
#include "otherworkstation.h"
#include "platform/dialect.h"
#include "smalldisk.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <thread>
#include <utility>

using exportfixture::insert;

namespace {
const QString C = QStringLiteral("pcs");
const QString K1 = "101000001", K2 = "102000002", K3 = "103000003", K5 = "105000005";

void inst(const QString &ik, const QString &verband, const QString &art, const QString &bis = QString(),
          const QVariantMap &more = {})
{
    QVariantMap r{{"ik", ik},
                  {"teilprojekt", "4"},
                  {"verband", verband},
                  {"kurzname", "  Kurz " + ik + "  "},
                  {"institutionsart", art},
                  {"gueltigab", "01.01.2010"},
                  {"gueltigbis", bis},
                  {"bankbezeichnung", ""},
                  {"bankleitzahl", ""},
                  {"kontonummer", ""},
                  {"kontoinhaber", ""}};
    for (auto it = more.constBegin(); it != more.constEnd(); ++it)
        r.insert(it.key(), it.value());
    insert(C, "v5_institutionen", r);
}

void link(const QString &ik, const QString &art, const QString &partner, const QString &lebld = QString(),
          const QString &datenart = QString())
{
    insert(C, "v5_institutionsverknuepfungen",
           {{"ik", ik},
            {"teilprojekt", "4"},
            {"vkgart", art},
            {"vkgpartnerik", partner},
            {"legruppe", ""},
            {"abik", ""},
            {"datenart", datenart},
            {"uemart", ""},
            {"lebld", lebld},
            {"lebzk", ""},
            {"acode", ""}});
}

void fill()
{
    inst(K1, "AOK", "01", "",
         {{"kontonummer", " 1234567890 "},
          {"bankleitzahl", "37050198"},
          {"bankbezeichnung", "Sparkasse"},
          {"kontoinhaber", "AOK"}});
    inst(K1, "AOK", "01"); // listed twice: written once
    inst(K2, "VDA", "03", "01.01.2000");
    inst(K3, "IKK", "04", "31.12.2099");
    inst(K5, "EKK", "01");          // an association without a group number
    inst("106000006", "PKV", "01"); // private insurers are not exported
    inst("107000007", "AOK", "05"); // nor other kinds
    insert(C, "v5_institutionen", {{"ik", K1}, {"teilprojekt", "5"}, {"verband", "AOK"}, {"institutionsart", "01"}});
    insert(C, "v5_institutionsname",
           {{"ik", K1},
            {"teilprojekt", "4"},
            {"name1", " AOK Rheinland "},
            {"name2", "Die Gesundheitskasse"},
            {"name3", ""},
            {"name4", ""}});
    insert(C, "v5_kbvik", {{"vknr", "38825"}, {"ik", "1000001"}});
    insert(C, "v5_kbvik", {{"vknr", "77777"}, {"ik", "3000003"}});
    insert(C, "v5_kbvik", {{"vknr", "11111"}, {"ik", "3000003"}}); // stored second: the first one counts
    link(K1, "01", K3);
    link(K1, "01", K3);       // the same link twice: written once
    link(K5, "01", K3);       // K5 has no KBV number of its own: no partner number either
    link(K2, "03", K3, "05"); // another federal state
    link(K3, "02", K1, "", "07");

    auto adr = [](const QString &ik, const QString &art, const QString &strasse, const QString &postfach) {
        insert(C, "v5_institutionsanschrift",
               {{"ik", ik},
                {"teilprojekt", "4"},
                {"anschriftsart", art},
                {"plz", " 506790"},
                {"ort", "Köln"},
                {"strasse", strasse},
                {"postfach", postfach}});
    };
    adr(K1, "1", "Domstraße 1", "");
    adr(K1, "2", "", "Postfach 1234");
    adr(K2, "2", "", "4711");
    adr(K2, "3", "Großkunde", "");
    auto gst = [](const QString &gik, const QString &strasse, const QString &postfach) {
        insert(C, "v5_institutionsgeschaeftsstellen",
               {{"hauptik", K1},
                {"teilprojekt", "4"},
                {"geschaeftsik", gik},
                {"name1", "Geschäftsstelle"},
                {"name2", ""},
                {"name3", ""},
                {"plz", "50667"},
                {"ort", "Köln"},
                {"strasse", strasse},
                {"ppostfach", postfach},
                {"pplz", "50668"},
                {"telefon", "0221"},
                {"fax", ""}});
    };
    gst("101000099", "Ring 5", "");
    gst("", "", "777");
    auto asp = [](const QString &name) {
        insert(C, "v5_institutionsansprechpartner",
               {{"ik", K1},
                {"teilprojekt", "4"},
                {"name", name},
                {"arbeitsgebiet", "DTA"},
                {"telefon", "0221"},
                {"telefax", ""}});
    };
    asp("Meier");
    asp("meier");
    asp("Meier");
    for (int i = 0; i < 2; ++i)
        insert(C, "v5_institutionsuebermittlungsmedium",
               {{"ik", K2},
                {"teilprojekt", "4"},
                {"mediumart", 5},
                {"parameter", "1"},
                {"zeichensatz", "I8"},
                {"komprimierungsart", "00"}});
    for (const char *kanal : {"ftp://a.example", "ftp://b.example"})
        insert(C, "v5_institutionsdfue",
               {{"ik", K1},
                {"teilprojekt", "4"},
                {"uebertragungsprotokoll", 1},
                {"kommunikationskanal", kanal},
                {"benutzerkennung", "AOK1"},
                {"uebertragungstage", "1"},
                {"uebertragungvon", "0800"},
                {"uebertragungbis", ""}});
    insert(C, "v5_krankenhaus",
           {{"ik", "260100011"}, {"kurzname", "Klinikum"}, {"institutionsart", "01"}, {"email", "info@kh.example"}});
    insert(C, "v5_krankenhaus", {{"ik", "2601 0002"}, {"kurzname", "Mit Blank"}, {"institutionsart", "01"}});
    insert(C, "v5_krankenhausname",
           {{"ik", "260100011"}, {"name1", "Klinikum "}, {"name2", "Süd"}, {"name3", ""}, {"name4", ""}});
    insert(C, "v5_krankenhausanschrift",
           {{"ik", "260100011"}, {"anschriftsart", "1"}, {"plz", "50667"}, {"ort", "Köln"}, {"strasse", "Weg 1"}});
}

struct Env {
    QTemporaryDir dir;
    QString folder() const { return dir.filePath(QStringLiteral("ziel")); }
    QString target() const { return QDir(folder()).filePath(PcsExport::fileName()); }
    QString templ() const { return dir.filePath(PcsExport::templateName()); }
    PcsExportOptions options() const
    {
        PcsExportOptions o;
        o.folder = folder();
        o.site = OwnSite{QStringLiteral("260100011"), QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("01")};
        o.rechnerguid = QStringLiteral("{GUID}");
        o.rechnername = QStringLiteral("PC1");
        o.templatePath = templ();
        return o;
    }
    // The database filled, the template made and the target folder there: what a run needs.
    void prepare() const
    {
        fill();
        PcsExport::createTemplate(templ());
        QDir().mkpath(folder());
    }
    // The file of an earlier export, holding only "alt".
    void writeOldExport() const
    {
        QFile old(target());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("alt");
    }
};

// Rows of the export database as texts joined by "|".
QStringList rows(const QString &path, const QString &sql)
{
    QStringList out;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        d.setDatabaseName(path);
        d.open();
        QSqlQuery q(d);
        q.exec(sql);
        while (q.next()) {
            QStringList v;
            for (int i = 0; i < q.record().count(); ++i)
                v << q.value(i).toString();
            out << v.join(QLatin1Char('|'));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return out;
}

// Every row of every table of the export database, table by table.
QStringList allRows(const QString &path)
{
    QStringList out;
    for (const QString &t : rows(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name "
                                                      "LIKE 'pcs%' ORDER BY name")))
        for (const QString &r : rows(path, QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(t)))
            out << t + QLatin1Char(':') + r;
    return out;
}

bool exportConnectionOpen()
{
    for (const QString &n : QSqlDatabase::connectionNames())
        if (n.startsWith(QLatin1String("pcs_")))
            return true;
    return false;
}
} // namespace

class TestPcs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void cleanup() { db::close(C); }

    void templateIsMarked()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("no database of the engine is used");
        QTemporaryDir dir;
        const QString t = dir.filePath(QStringLiteral("quendal.pcs"));
        PcsExport::createTemplate(t);
        QVERIFY(PcsExport::isTemplate(t));
        QVERIFY(rows(t, QStringLiteral("SELECT name FROM sqlite_master")).isEmpty());
        QFile other(dir.filePath(QStringLiteral("other.db")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("no database");
        other.close();
        QVERIFY(!PcsExport::isTemplate(other.fileName()));
        QVERIFY(!PcsExport::isTemplate(dir.filePath(QStringLiteral("fehlt.pcs"))));
    }

    void tablesAndMappings()
    {
        Env env;
        OPEN_FRESH_DATABASE(env.dir, C);
        env.prepare();
        FakeJobContext ctx;
        PcsExport exp(C);
        QCOMPARE(exp.run(ctx, env.options()), job::End::Return);
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Der Exportvorgang wurde erfolgreich abgeschlossen!")});
        QCOMPARE(exp.failedWith, 0);
        QCOMPARE(ctx.caption, QStringLiteral("Export ins PatiDok-Format..."));
        QCOMPARE(ctx.overallMaximum, 9);
        QVERIFY(ctx.stepTexts.contains(QStringLiteral("Bearbeite Tabelle pcs_vkg")));
        QVERIFY(!exportConnectionOpen());
        const QString db = env.target();

        QCOMPARE(rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'pcs%' ORDER BY name"),
                 (QStringList{"pcs_anschrift", "pcs_asp", "pcs_konto", "pcs_kraz", "pcs_nebenst", "pcs_pat_haus",
                              "pcs_stamm", "pcs_uem", "pcs_uem_dfu", "pcs_vkg"}));
        // ik_num, names, short name, kind mapping ("03" is 4, "04" is 3), type, active, KBV numbers, dates, group.
        QCOMPARE(
            rows(db, "SELECT ik_num, ik_bez1, ik_bez2, ik_kbez, ik_kbezkv, ik_art, int_typ, aktiv, "
                     "COALESCE(vknr_kvk, '-'), COALESCE(vknr_kva, '-'), dat_von, dat_bis, kbv_jn, COALESCE(vk_gr, '-') "
                     "FROM pcs_stamm ORDER BY id"),
            (QStringList{"101000001|AOK Rheinland|Die Gesundheitskasse|Kurz 101000001||1|1|J|38825|77777|20100101||J|1",
                         "102000002|||Kurz 102000002||4|2|N|-|-|20100101|20000101|N|11",
                         "103000003|||Kurz 103000003||3|1|J|77777|-|20100101|20991231|N|3",
                         "105000005|||Kurz 105000005||1|1|J|-|-|20100101||N|-"}));
        QCOMPARE(rows(db, "SELECT ik_num, anschr_art, plz, ort, strasse, ik_art FROM pcs_anschrift ORDER BY id"),
                 (QStringList{"101000001|1|50679|Köln|Domstraße 1|1", "101000001|2|50679|Köln|Postfach 1234|1",
                              "102000002|2|50679|Köln|Postfach 4711|3", "102000002|3|50679|Köln||3"}));
        QCOMPARE(rows(db, "SELECT ik_num, ik_gst, strasse, plz_pstf, ik_bez1, ik, typ, art FROM pcs_nebenst "
                          "ORDER BY id"),
                 (QStringList{"101000001|101000099|Ring 5|50668|Geschäftsstelle|101000001|07|AOK",
                              "101000001|0|Postfach 777|50668|Geschäftsstelle|101000001|07|AOK"}));
        QCOMPARE(rows(db, "SELECT name, ik_art FROM pcs_asp ORDER BY name"), (QStringList{"Meier|1", "meier|1"}));
        QCOMPARE(rows(db, "SELECT ik_num, ik_art, uem_art, uem_para, zeichens, kompr FROM pcs_uem"),
                 QStringList{"102000002|3|5|1|I8|0"});
        QCOMPARE(rows(db, "SELECT proto, benutzer, von, bis, tage, kanal FROM pcs_uem_dfu"),
                 QStringList{"1|AOK1|800|0|1|ftp://a.example"});
        QCOMPARE(rows(db, "SELECT ik_num, ik_art, konto_nr, ik_blz FROM pcs_konto"),
                 QStringList{"101000001|1|1234567890|37050198"});
        QCOMPARE(rows(db, "SELECT kh_code, kh_ik_art, kh_bez, kh_kurz, kh_plz, kh_adr, kh_mail, kh_tel FROM pcs_kraz"),
                 QStringList{"260100011|1|Klinikum Süd|Klinikum|50667|Weg 1|info@kh.example|"});
        QCOMPARE(rows(db, "SELECT ik_num, ik_art, vkg_art, vkg_ik, le_grupp, ik_abr, dl_art, bundesl, "
                          "COALESCE(le_art, '-') FROM pcs_vkg ORDER BY id"),
                 (QStringList{"101000001|1|1|103000003|0|0|0|0|-", "103000003|4|2|101000001|0|0|7|0|-",
                              "105000005|1|1|103000003|0|0|0|0|-"}));
        QCOMPARE(rows(db, "SELECT COUNT(*) FROM pcs_pat_haus"), QStringList{"0"});
        // Empty dates and the street of a large-customer address are empty texts, not NULL.
        QCOMPARE(rows(db, "SELECT COUNT(*) FROM pcs_stamm WHERE dat_von IS NULL OR dat_bis IS NULL OR ik_kbezkv IS "
                          "NULL"),
                 QStringList{"0"});
        QCOMPARE(rows(db, "SELECT COUNT(*) FROM pcs_stamm WHERE dat_bis = ''"), QStringList{"2"});
        QCOMPARE(rows(db, "SELECT COUNT(*) FROM pcs_anschrift WHERE strasse IS NULL"), QStringList{"0"});
        QCOMPARE(exportfixture::one(C, "SELECT COUNT(*) FROM v5_fehlerberichte"), QStringLiteral("0"));
    }

    // Another workstation commits an update of the directory while the export is between its first table and the
    // rest: the database still comes from the directory the export began with, as a run without the update writes
    // it. PostgreSQL commits the update beside the reading export; on SQLite the export's read lock holds it off.
    void databaseFromOneStateOfTheDirectory()
    {
        Env env;
        OPEN_FRESH_DATABASE(env.dir, C);
        env.prepare();
        FakeJobContext alone;
        QCOMPARE(PcsExport(C).run(alone, env.options()), job::End::Return);
        const QStringList before = allRows(env.target());
        QVERIFY(before.size() > 10);

        otherworkstation::Workstation other(location);
        const QStringList update = {QStringLiteral("UPDATE v5_institutionen SET kurzname = 'Neu'"),
                                    QStringLiteral("UPDATE v5_institutionsanschrift SET ort = 'Neustadt'"),
                                    QStringLiteral("UPDATE v5_krankenhaus SET kurzname = 'Neu'")};
        otherworkstation::ChangeBetweenFiles ctx;
        ctx.at = QStringLiteral("Bearbeite Tabelle pcs_anschrift");
        QString refused;
        ctx.change = [&] { refused = other.commit(update); };
        QCOMPARE(PcsExport(C).run(ctx, env.options()), job::End::Return);
        QVERIFY(ctx.changed);
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Der Exportvorgang wurde erfolgreich abgeschlossen!")});
        QCOMPARE(allRows(env.target()), before);
        if (backend == QLatin1String("postgres"))
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
        else
            QVERIFY(!refused.isEmpty());

        // The update does change what the export writes.
        QCOMPARE(other.commit(update), QString());
        FakeJobContext after;
        QCOMPARE(PcsExport(C).run(after, env.options()), job::End::Return);
        QVERIFY(allRows(env.target()) != before);
    }

    // Each numbered failure: its messages, its row in v5_fehlerberichte, the rows before it kept, no success.
    void numberedErrors_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("93001 create") << 93001;
        QTest::newRow("93002 pcs_stamm") << 93002;
        QTest::newRow("93003 pcs_anschrift") << 93003;
        QTest::newRow("93005 pcs_asp") << 93005;
        QTest::newRow("93006 pcs_uem") << 93006;
        QTest::newRow("93007 pcs_uem_dfu") << 93007;
        QTest::newRow("93008 pcs_konto") << 93008;
        QTest::newRow("93009 pcs_kraz") << 93009;
        QTest::newRow("93010 pcs_vkg") << 93010;
    }
    void numberedErrors()
    {
        QFETCH(int, number);
        Env env;
        OPEN_FRESH_DATABASE(env.dir, C);
        env.prepare();
        switch (number) {
        case 93001: { // a table already in the template
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("t"));
            d.setDatabaseName(env.templ());
            d.open();
            QSqlQuery(d).exec(QStringLiteral("CREATE TABLE pcs_uem (x integer)"));
            d.close();
            d = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("t"));
            break;
        }
        case 93002: // an IK that is no number
            inst("10900000x", "AOK", "02");
            break;
        case 93003: // a lookup of the step that fails
            Dialect(C).dropColumn(QStringLiteral("v5_institutionsanschrift"), QStringLiteral("postfach"));
            break;
        case 93005:
            Dialect(C).dropColumn(QStringLiteral("v5_institutionsansprechpartner"), QStringLiteral("arbeitsgebiet"));
            break;
        case 93006: // a parameter that is no number
            insert(C, "v5_institutionsuebermittlungsmedium",
                   {{"ik", K5}, {"teilprojekt", "4"}, {"mediumart", 1}, {"parameter", "abc"}});
            break;
        case 93007: // a transfer time that is no number
            insert(C, "v5_institutionsdfue",
                   {{"ik", K5}, {"teilprojekt", "4"}, {"uebertragungsprotokoll", 1}, {"uebertragungvon", "8 Uhr"}});
            break;
        case 93008:
            Dialect(C).dropColumn(QStringLiteral("v5_institutionen"), QStringLiteral("kontoinhaber"));
            break;
        case 93009: // a hospital kind that is no number
            insert(C, "v5_krankenhaus", {{"ik", "260100099"}, {"institutionsart", "X"}});
            break;
        case 93010: // a link whose IK has no institution
            link("199999999", "01", K1);
            break;
        }
        FakeJobContext ctx;
        PcsExport exp(C);
        QCOMPARE(exp.run(ctx, env.options()), job::End::Return);
        QCOMPARE(exp.failedWith, number);
        QCOMPARE(ctx.messageTexts().last(), QStringLiteral("Fehlernummer: #%1 Es ist ein unvorhergesehener Fehler "
                                                           "aufgetreten. Bitte versuchen Sie es erneut")
                                                .arg(number));
        QCOMPARE(ctx.messages.last().kind, job::MessageKind::Error);
        if (number == 93002) {
            QCOMPARE(ctx.messages.size(), 3);
            QVERIFY(ctx.messages[0].text.startsWith(QStringLiteral("Fehler: ")));
            QCOMPARE(ctx.messages[1].text, QStringLiteral("Fehler: "));
        } else {
            QCOMPARE(ctx.messages.size(), 1);
        }
        QVERIFY(!ctx.messageTexts().contains(QStringLiteral("Der Exportvorgang wurde erfolgreich abgeschlossen!")));
        QCOMPARE(exportfixture::column(C, "SELECT rechnerguid || '|' || rechnername || '|' || fehlernummer FROM "
                                          "v5_fehlerberichte"),
                 QStringList{QStringLiteral("{GUID}|PC1|%1").arg(number)});
        QVERIFY(!exportConnectionOpen());
        // A run that does not reach its end puts no database in place and leaves nothing behind.
        QCOMPARE(QDir(env.folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A run that fails (a numbered error, a full disk, a folder that has become read-only) or is cancelled leaves
    // the database of the run before as it was, and no file of its own.
    void failedRunKeepsThePreviousExport_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("numbered error")
            << "93009"
            << "Fehlernummer: #93009 Es ist ein unvorhergesehener Fehler aufgetreten. Bitte versuchen Sie es "
               "erneut";
        QTest::newRow("cancelled") << "cancel" << QString();
        QTest::newRow("full disk") << "full"
                                   << "Der Datenträger ist voll: Die Datei „%1“";
        QTest::newRow("disk fills at the commit") << "fullAtCommit"
                                                  << "Der Datenträger ist voll: Die Datei „%1“";
        QTest::newRow("read-only folder") << "readonly"
                                          << "In das Verzeichnis „%2“ kann nicht geschrieben werden "
                                             "(schreibgeschützt oder ohne Schreibrecht): Die Datei „%1“";
    }
    void failedRunKeepsThePreviousExport()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        Env env;
        OPEN_FRESH_DATABASE(env.dir, C);
        fill();
        PcsExport::createTemplate(env.templ());
        SMALL_DISK(disk, 4 * 1024 * 1024);
        PcsExportOptions o = env.options();
        o.folder = disk.path();
        const QString target = disk.filePath(PcsExport::fileName());
        FakeJobContext first;
        QCOMPARE(PcsExport(C).run(first, o), job::End::Return);
        QCOMPARE(rows(target, "SELECT COUNT(*) FROM pcs_stamm"), QStringList{"4"});

        inst("108000008", "AOK", "02"); // the second run has a cost bearer more
        // Filled up when the last table begins, which has no rows this time: what the run wrote reaches the
        // database file only at the commit.
        struct FillsAtLastTable : FakeJobContext {
            smalldisk::SmallDisk *disk = nullptr;
            void setStepText(const QString &text) override
            {
                FakeJobContext::setStepText(text);
                if (disk && text == QLatin1String("Bearbeite Tabelle pcs_vkg"))
                    std::exchange(disk, nullptr)->fillUpTo(0);
            }
        } ctx;
        if (how == QLatin1String("fullAtCommit")) {
            ctx.disk = &disk;
            db::exec(C, QStringLiteral("DELETE FROM v5_institutionsverknuepfungen"));
        } else if (how == QLatin1String("93009"))
            insert(C, "v5_krankenhaus", {{"ik", "260100099"}, {"institutionsart", "X"}});
        else if (how == QLatin1String("cancel"))
            ctx.cancelAtAsk = 4;
        else if (how == QLatin1String("full"))
            disk.fillUpTo(24 * 1024);
        else
            disk.readOnly();
        PcsExport exp(C);
        QCOMPARE(exp.run(ctx, o), how == QLatin1String("cancel") ? job::End::Cancelled : job::End::Return);
        if (message.isEmpty()) {
            QVERIFY(ctx.messages.isEmpty());
        } else {
            const QString expected = message.arg(QDir::toNativeSeparators(target), disk.path());
            QVERIFY2(ctx.messages.last().text.startsWith(expected), qPrintable(ctx.messages.last().text));
            // German sentences only, nothing of the library's own text.
            for (const QString &english : {QStringLiteral("database"), QStringLiteral("Unable")})
                QVERIFY2(!ctx.messages.last().text.contains(english), qPrintable(ctx.messages.last().text));
        }
        QVERIFY(!exportConnectionOpen());
        QCOMPARE(rows(target, "SELECT COUNT(*) FROM pcs_stamm"), QStringList{"4"});
        QCOMPARE(disk.files(), QStringList{PcsExport::fileName()});
    }

    // An existing file: "Nein" leaves it as it was; "Ja" replaces it (after a failed run too: nothing holds it).
    void existingFile()
    {
        Env env;
        OPEN_FRESH_DATABASE(env.dir, C);
        env.prepare();
        env.writeOldExport();
        QFile old(env.target());
        FakeJobContext no;
        no.answers = {false};
        PcsExport exp(C);
        QCOMPARE(exp.run(no, env.options()), job::End::Return);
        QCOMPARE(no.questions, QStringList{QStringLiteral(
                                   "Die Datei quendal_pcs.db existiert schon in diesem Verzeichnis. Möchten Sie "
                                   "diese ersetzen?")});
        QVERIFY(no.messages.isEmpty());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("alt"));
        old.close();

        FakeJobContext yes;
        QCOMPARE(exp.run(yes, env.options()), job::End::Return);
        QCOMPARE(rows(env.target(), "SELECT COUNT(*) FROM pcs_stamm"), QStringList{"4"});
    }

    // A previous export that is read-only is replaced all the same, and the new one keeps its mode: the export is
    // written under its temporary name first and takes the old file's mode only then.
    void readOnlyPreviousExport()
    {
        Env env;
        OPEN_FRESH_DATABASE(env.dir, C);
        env.prepare();
        env.writeOldExport();
        QFile old(env.target());
        const QFileDevice::Permissions lesen = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(old.setPermissions(lesen));
        // Run as a user without the right to write any file would run it.
        FakeJobContext ctx;
        bool aufgegeben = false;
        std::optional<job::End> ende;
        std::thread benutzer([&] {
            aufgegeben = dateirechte::aufgeben();
            const QString name = QStringLiteral("pcs_benutzer");
            db::open(location, name);
            try {
                ende = PcsExport(name).run(ctx, env.options());
            } catch (const std::exception &) {
            }
            db::close(name);
        });
        benutzer.join();
        QVERIFY(aufgegeben);
        QCOMPARE(ende, std::optional<job::End>(job::End::Return));
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Der Exportvorgang wurde erfolgreich abgeschlossen!")});
        QCOMPARE(QFileInfo(env.target()).permissions() &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 lesen);
        QCOMPARE(rows(env.target(), "SELECT COUNT(*) FROM pcs_stamm"), QStringList{"4"});
        QCOMPARE(QDir(env.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{PcsExport::fileName()});
    }

    // Another program reads the file the export is writing, so its commit cannot take the file: the rows are gone
    // again, the export says so instead of reporting success, and no database is put in place.
    void commitRefused()
    {
        Env env;
        OPEN_FRESH_DATABASE(env.dir, C);
        env.prepare();
        struct ReaderDuringExport : FakeJobContext {
            QString folder;
            std::optional<QSqlDatabase> reader;
            void setStepText(const QString &text) override
            {
                FakeJobContext::setStepText(text);
                if (reader || !text.startsWith(QLatin1String("Bearbeite Tabelle")))
                    return;
                const QStringList building =
                    QDir(folder).entryList({QStringLiteral(".quendal_pcs.db.*")}, QDir::Files | QDir::Hidden);
                QCOMPARE(building.size(), 1);
                reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("leser"));
                reader->setDatabaseName(QDir(folder).filePath(building[0]));
                reader->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=100"));
                reader->open();
                QSqlQuery q(*reader);
                q.exec(QStringLiteral("BEGIN"));
                q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
                q.next();
            }
        } ctx;
        ctx.folder = env.folder();
        PcsExport exp(C);
        QCOMPARE(exp.run(ctx, env.options()), job::End::Return);
        ctx.reader->rollback();
        ctx.reader->close();
        ctx.reader.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("leser"));
        QCOMPARE(ctx.messages.size(), 1);
        QCOMPARE(ctx.messages[0].kind, job::MessageKind::Error);
        QVERIFY2(ctx.messages[0].text.startsWith(QLatin1String("Die Exportdatenbank")),
                 qPrintable(ctx.messages[0].text));
        QVERIFY2(!ctx.messages[0].text.contains(QLatin1String("locked")), qPrintable(ctx.messages[0].text));
        QCOMPARE(QDir(env.folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A run that was killed left its temporary database and SQLite's journal beside it: the next run removes
    // them, and only its export is left.
    void leftoversOfAKilledRunGo()
    {
        Env env;
        OPEN_FRESH_DATABASE(env.dir, C);
        env.prepare();
        for (const QString &n :
             {QStringLiteral(".quendal_pcs.db.Ab12Cd"), QStringLiteral(".quendal_pcs.db.Ab12Cd-journal"),
              QStringLiteral(".quendal_pcs.db.Zz99Yy-journal")}) {
            QFile f(QDir(env.folder()).filePath(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("vom abgebrochenen Lauf");
        }
        FakeJobContext ctx;
        QCOMPARE(PcsExport(C).run(ctx, env.options()), job::End::Return);
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Der Exportvorgang wurde erfolgreich abgeschlossen!")});
        QCOMPARE(QDir(env.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{PcsExport::fileName()});
    }

    // No template, a damaged one, no folder: said so, nothing written.
    void templateAndFolderChecked_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::newRow("no template") << "template";
        QTest::newRow("damaged template") << "damaged";
        QTest::newRow("no folder") << "folder";
    }
    void templateAndFolderChecked()
    {
        QFETCH(QString, problem);
        Env env;
        OPEN_FRESH_DATABASE(env.dir, C);
        if (problem != QLatin1String("template")) {
            QFile t(env.templ());
            QVERIFY(t.open(QIODevice::WriteOnly));
            t.write(problem == QLatin1String("damaged") ? "kaputt" : "");
        }
        if (problem == QLatin1String("folder"))
            PcsExport::createTemplate(env.templ());
        else
            QDir().mkpath(env.folder());
        FakeJobContext ctx;
        QCOMPARE(PcsExport(C).run(ctx, env.options()), job::End::Return);
        QCOMPARE(ctx.messages.size(), 1);
        QCOMPARE(ctx.messages[0].kind, job::MessageKind::Error);
        QVERIFY(!QFileInfo::exists(env.target()));
        QVERIFY(!exportConnectionOpen());
    }
};

QTEST_GUILESS_MAIN(TestPcs)
#include "tst_pcs.moc"

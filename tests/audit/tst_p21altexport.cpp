// The older §21 layout written from the case tables, on SQLite and PostgreSQL: the standard and the extended
// format, the placeholders and dates, and the hospital's files taken for the hospital of the last case.
#include "audit/auditdb.h"
#include "audit/p21altexport.h"
#include "auditfixture.h"
#include "fakejobcontext.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/query.h"
#include "testdb.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace audit;

namespace {

// The connection's name. AuditDatabase opens it, and the fixture, the queries, the export and
// cleanup() all reach the database through it.
const QString A = QStringLiteral("p21alt_test");

// Splits at CR LF alone, so a line ended in any other way would show up as one long entry. A file
// that cannot be opened gives the entry "<missing>", which then appears in the failed comparison.
QStringList zeilen(const QString &pfad)
{
    QFile f(pfad);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    QStringList z = ansi::decode(f.readAll()).split(QStringLiteral("\r\n"));
    // The line end of the last line leaves an empty piece behind it, which is not a line of the
    // file. split() gives at least one piece, so last() is valid for an empty file too.
    if (z.last().isEmpty())
        z.removeLast();
    return z;
}

// Builds a local time. An hour the zone skips in spring cannot be had this way, which is why
// springGap() writes its values differently.
QDateTime dt(int y, int m, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi));
}

// Stores three cases of two hospitals: A1 with nearly all fields filled, B2 from HL7 with few, and
// C3 as the auditor's own. It needs the connection A to be open already.
void fuellen()
{
    using auditfixture::insert;
    const QString fall = QStringLiteral("v5_ecatfall");
    // The placeholders are mixed in on purpose: a health insurer of nine zeros, the postcode 00000
    // and dates of 1900-01-01 have to come out as empty fields, while the admission weight 0 stays
    // a 0.
    insert(A, fall,
           {{"fallnummer", "A1"},
            {"ik", "260100023"},
            {"entlassenderstandort", 0},
            {"ikderkrankenkasse", "000000000"},
            {"geburtsjahr", 1950},
            {"geburtsmonat", 3},
            {"geschlecht", "w"},
            {"plz", "00000"},
            {"aufnahmedatum", dt(2007, 1, 15, 8, 30)},
            {"aufnahmeanlass", "E"},
            {"aufnahmegrund", "0101"},
            {"aufnahmegewicht", 0},
            {"entlassungsdatum", dt(2007, 1, 20, 10, 0)},
            {"entlassungsgrund", "011"},
            {"alterintagen", 0},
            {"alterinjahren", 56},
            {"beurlaubungstage", 0},
            {"patientennummer", "P1"},
            {"interkurrentedialysen", 0},
            {"beatmungsstunden", "0"},
            {"behandlungsbeginnvorstationaer", dt(1900, 1, 1)},
            {"behandlungstagevorstationaer", 0},
            {"behandlungsendenachstationaer", dt(2007, 1, 25)},
            {"behandlungstagenachstationaer", 1},
            {"ikdesverlegendenkh", "000000000"},
            {"belegungstageausserhalb", 0},
            {"aud_aufnahmedatum", dt(1900, 1, 1)},
            {"aud_entlassungsdatum", dt(2007, 1, 21, 9, 15)},
            {"aud_aufnahmegewicht", 0},
            {"aud_aufnahmeanlass", "N"},
            {"aud_entlassungsgrund", "019"},
            {"aud_beatmungsstunden", "5"},
            {"aud_bemerkung", "geprüft"},
            {"drg_kh", "G67D"},
            {"drg_aud", "G67C"},
            {"cm_kh", "0.5"},
            {"cm_aud", "0.6"},
            {"letzteaenderung", dt(2007, 2, 1, 12, 0)},
            {"geprueft", "ja"},
            {"status_fall", 1},
            {"quelle", "p21"}});
    insert(A, fall,
           {{"fallnummer", "B2"},
            {"ik", "260100099"},
            {"aufnahmedatum", dt(2007, 3, 1)},
            {"entlassungsdatum", dt(2007, 3, 2)},
            {"quelle", "hl7"}});
    // C3 belongs to the same hospital as B2. So the last case's hospital is 260100099 in both
    // formats, although C3 itself is left out of the standard one.
    insert(A, fall, {{"fallnummer", "C3"}, {"ik", "260100099"}, {"quelle", "aud"}});
    // Number 2 is inserted before number 1, so the expected order, main diagnosis first, cannot
    // come from the order of insertion.
    insert(A, QStringLiteral("v5_ecatdiagnosen"),
           {{"fallnummer", "A1"},
            {"laufendenummer", 2},
            {"ik", "260100023"},
            {"entlassenderstandort", 0},
            {"art", "ND"},
            {"version", "2007"},
            {"kh_kode", "B02.1"},
            {"aud_kode", "B02.2"},
            {"datum_aenderung", dt(2007, 2, 1, 11, 5)},
            {"benutzer_aenderung", "anna"}});
    insert(A, QStringLiteral("v5_ecatdiagnosen"),
           {{"fallnummer", "A1"},
            {"laufendenummer", 1},
            {"ik", "260100023"},
            {"entlassenderstandort", 0},
            {"art", "HD"},
            {"version", "2007"},
            {"kh_kode", "A01.0"},
            {"lokalisation", "L"}});
    insert(A, QStringLiteral("v5_ecatprozeduren"),
           {{"fallnummer", "A1"},
            {"laufendenummer", 1},
            {"ik", "260100023"},
            {"entlassenderstandort", 0},
            {"version", "2007"},
            {"kh_kode", "5-361"},
            {"opsdatum", dt(2007, 1, 16, 11, 45)}});
    // Both hospitals get a full set of rows, so a line of 260100023 in the hospital's files would
    // show that the export chose the wrong one or did not choose at all.
    for (const char *ik : {"260100023", "260100099"}) {
        // The last two digits make the name: 260100023 becomes "Haus 23" and 260100099 "Haus 99".
        const QString name = QStringLiteral("Haus %1").arg(QLatin1String(ik).right(2));
        insert(A, QStringLiteral("v5_ecatkrankenhaus"),
               {{"ik", ik}, {"krankenhausname", name}, {"art", "1"}, {"traeger", "ö"}, {"betten", "100"}});
        insert(A, QStringLiteral("v5_ecatabrechnung"), {{"ik", ik}, {"faellevereinbart", "10"}});
        // Both cost rows name case B2 and differ in the hospital's number, so it is this number
        // that has to keep the first one out.
        insert(A, QStringLiteral("v5_ecatkosten"),
               {{"ik", ik},
                {"fallnummer", "B2"},
                {"entlassenderstandort", 0},
                {"stellengruppe", "1"},
                {"artengruppe", "2"},
                {"wert", 7.5}});
    }
}

} // namespace

// Each test fills a fresh database, runs the export directly on the test's thread with a
// FakeJobContext, and compares the written files line by line.
class TestP21AltExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // A is closed by name after each row, so that the next row can open the same name on another
    // database.
    void cleanup() { db::close(A); }

    // Together with the global rows this runs formats() twice on each backend.
    void formats_data()
    {
        QTest::addColumn<bool>("erweitert");
        QTest::newRow("standard") << false;
        QTest::newRow("extended") << true;
    }
    void formats()
    {
        QFETCH_GLOBAL(QString, backend);
        QFETCH(bool, erweitert);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        AuditDatabase database([location] { return location; }, A);
        // The fixture writes through the connection's name and not through this object, so the
        // connection has to be open before fuellen().
        database.ensureOpen();
        fuellen();
        const QString aus = dir.filePath(QStringLiteral("aus"));
        QDir().mkpath(aus);
        FakeJobContext ctx;
        QCOMPARE(P21AltExport(A, aus, erweitert).run(ctx), job::End::Return);
        // The whole list is compared: a warning beside the success message would fail the test
        // too.
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Export erfolgreich!")});

        const QStringList fall = zeilen(QDir(aus).filePath(QStringLiteral("fall.csv")));
        // The auditor's own case only in the extended format; every line has the header's field count.
        QCOMPARE(fall.size(), erweitert ? 4 : 3);
        QCOMPARE(fall.first(), P21AltExport::kopfzeile(QStringLiteral("fall.csv"), erweitert));
        // File name, then the field count of the standard and of the extended format. The number
        // of fields is the number of semicolons plus one, so a line of 26 fields has 25; the
        // header lines are counted as well.
        for (const auto &[name, standard, erw] :
             {std::tuple{"fall.csv", 26, 44}, std::tuple{"icd.csv", 9, 14}, std::tuple{"ops.csv", 10, 15}}) {
            for (const QString &z : zeilen(QDir(aus).filePath(QLatin1String(name))))
                QCOMPARE(int(z.count(QLatin1Char(';'))) + 1, erweitert ? erw : standard);
        }
        // The first 26 fields, equal in both formats. Admission and discharge carry the time, as
        // in 200701150830, while the end of the treatment after the stay is a plain date,
        // 20070125.
        const QString a1 =
            QStringLiteral("260100023;0;A1;;1950;3;w;;200701150830;E;0101;0;200701201000;011;;56;;P1;0;;;;"
                           "20070125;1;;");
        // The extended line continues the standard one with 18 fields. The first is empty, because
        // the auditor's admission date is the placeholder of 1900; the auditor's weight 0 and the
        // four closing zeros are written out.
        QCOMPARE(fall.at(1),
                 erweitert ? a1 + QStringLiteral(";;200701210915;0;N;019;5;geprüft;G67D;G67C;0.5;0.6;200702011200;ja;"
                                                 "1;0;0;0;0")
                           : a1);
        // The extended format adds five fields to the nine: the auditor's code B02.2 comes tenth,
        // the time and the user of the change come last. The main diagnosis was never changed, so
        // its five stay empty.
        QCOMPARE(zeilen(QDir(aus).filePath(QStringLiteral("icd.csv"))).mid(1),
                 erweitert ? QStringList({"260100023;0;A1;HD;2007;A01.0;L;;;;;;;",
                                          "260100023;0;A1;ND;2007;B02.1;;;;B02.2;;;200702011105;anna"})
                           : QStringList({"260100023;0;A1;HD;2007;A01.0;L;;", "260100023;0;A1;ND;2007;B02.1;;;"}));
        // The first ten fields are the same in both formats, so one expected text serves both.
        // value(1) gives an empty string if the line is missing, and the comparison fails instead
        // of the program.
        QCOMPARE(zeilen(QDir(aus).filePath(QStringLiteral("ops.csv"))).value(1).section(QLatin1Char(';'), 0, 9),
                 QStringLiteral("260100023;0;A1;2007;5-361;;200701161145;;;"));
        // The hospital's files are those of the last case's hospital.
        QCOMPARE(zeilen(QDir(aus).filePath(QStringLiteral("krankenhaus.csv"))).mid(1),
                 QStringList{"260100099;Haus 99;1;ö;100;"});
        QCOMPARE(zeilen(QDir(aus).filePath(QStringLiteral("kosten.csv"))).mid(1),
                 QStringList{"260100099;0;B2;1;2;7.5"});
        // The header and one line, although both hospitals have a billing row.
        QCOMPARE(zeilen(QDir(aus).filePath(QStringLiteral("abrechnung.csv"))).size(), 2);
        // No charges were stored, so this file consists of its header.
        QCOMPARE(zeilen(QDir(aus).filePath(QStringLiteral("entgelte.csv"))),
                 QStringList{"IK;Entlassender-Standort;KH-internes-Kennzeichen;IK-Krankenkasse;Entgeltart;"
                             "Entgeltbetrag;Entgeltanzahl"});
    }

    // Each older run of the import appends the hospital's billing line again: the export takes the newest.
    void newestBillingLine()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        AuditDatabase database([location] { return location; }, A);
        database.ensureOpen();
        fuellen();
        // With the row from fuellen() the hospital now has three billing rows, 10, 20 and 30 in
        // the order of insertion.
        for (const char *n : {"20", "30"})
            auditfixture::insert(A, QStringLiteral("v5_ecatabrechnung"),
                                 {{"ik", "260100099"}, {"faellevereinbart", n}});
        FakeJobContext ctx;
        QCOMPARE(P21AltExport(A, dir.path(), false).run(ctx), job::End::Return);
        // One line comes out, with the 30 stored last; the 10 and the 20 do not appear.
        QCOMPARE(zeilen(dir.filePath(QStringLiteral("abrechnung.csv"))).mid(1), QStringList{"260100099;30;;;;;"});
    }

    // A date-time of the hour the workstation's zone skips in spring (25.03.2007 02:30 in Europe/Berlin, where this
    // test also runs) is written to the files as the hospital sent it, not left empty.
    void springGap()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        AuditDatabase database([location] { return location; }, A);
        database.ensureOpen();
        fuellen();
        Query q(A);
        // The value goes through wandzeit() and wandzeitWert() instead of dt(), so that 02:30
        // reaches the column as a wall-clock reading, without being resolved in the local zone.
        q.exec(QStringLiteral("UPDATE v5_ecatfall SET aufnahmedatum = ? WHERE fallnummer = 'A1'"),
               {wandzeitWert(wandzeit(QDate(2007, 3, 25), QTime(2, 30)))});
        q.exec(QStringLiteral("UPDATE v5_ecatprozeduren SET opsdatum = ? WHERE fallnummer = 'A1'"),
               {wandzeitWert(wandzeit(QDate(2007, 3, 25), QTime(2, 15)))});
        FakeJobContext ctx;
        QCOMPARE(P21AltExport(A, dir.path(), false).run(ctx), job::End::Return);
        // section() counts from zero: field 8 is the ninth, the admission time.
        QCOMPARE(zeilen(dir.filePath(QStringLiteral("fall.csv"))).value(1).section(QLatin1Char(';'), 8, 8),
                 QStringLiteral("200703250230"));
        // Field 6, the seventh, is the time of the procedure.
        QCOMPARE(zeilen(dir.filePath(QStringLiteral("ops.csv"))).value(1).section(QLatin1Char(';'), 6, 6),
                 QStringLiteral("200703250215"));
    }

    // Without cases the ten files hold their headers only, not a line of empty fields.
    void noCase()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        AuditDatabase database([location] { return location; }, A);
        database.ensureOpen();
        FakeJobContext ctx;
        QCOMPARE(P21AltExport(A, dir.path(), false).run(ctx), job::End::Return);
        // No case means no last case, hence no hospital whose line could be written.
        QCOMPARE(zeilen(dir.filePath(QStringLiteral("krankenhaus.csv"))).size(), 1);
        QCOMPARE(zeilen(dir.filePath(QStringLiteral("abrechnung.csv"))).size(), 1);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.csv")}).size(), 10);
    }
};

// Nothing here uses widgets, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestP21AltExport)
#include "tst_p21altexport.moc"

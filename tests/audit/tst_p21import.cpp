// The §21 import and export against the audit tables, on SQLite and PostgreSQL: what a small data set stores
// (running numbers, codes, defaults), the export in both modes, a byte-identical round trip, and the faults that
// must leave the tables as they were (a broken file, a wrong folder, a cancel).
#include "audit/auditdb.h"
#include "audit/p21datensatz.h"
#include "audit/p21export.h"
#include "audit/p21import.h"
#include "auditfixture.h"
#include "fakejobcontext.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "testdb.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

using namespace audit;

namespace {

const QString A = QStringLiteral("p21_test");

// The hand-made data set: two cases of one hospital, with interleaved, empty and code-less lines (an empty line
// in fall.csv or fab.csv would otherwise be a case or department without dates).
QMap<QString, QStringList> datensatz()
{
    QMap<QString, QStringList> m;
    m[QStringLiteral("krankenhaus.csv")] = {QStringLiteral("260100023;Klinikum Süd;1;ö;450;")};
    m[QStringLiteral("abrechnung.csv")] = {QStringLiteral("260100023;1200;1180;1234,5;1201.25;0;-12,5")};
    m[QStringLiteral("ausbildung.csv")] = {
        QStringLiteral("260100023;1;Pflege;20;15;5;3,5;14;5;5;4;1;100000,5;80000;20000;45000,25")};
    m[QStringLiteral("entgelte.csv")] = {QStringLiteral("260100023;0;1001;101234567;70012;2500,5;1;;"),
                                         QStringLiteral("260100023;0;1001;101234567;70012;100;2;J;1"),
                                         QStringLiteral("260100023;0;1002;101234567;1;50;1;;")};
    m[QStringLiteral("fab.csv")] = {QStringLiteral("260100023;0;1001;0100;200701150830;200701200900"),
                                    QStringLiteral("260100023;0;1001;1500;200701200900;200701251000"),
                                    QStringLiteral("260100023;0;1002;0100;20070301;20070305"), QString()};
    m[QStringLiteral("fall.csv")] = {
        QStringLiteral("260100023;0;1001;101234567;1950;3;w;1234;200701150830;E;0101;;200701251000;011;;56;;P-77;0;"
                       ";20070110;2;;;;"),
        QStringLiteral("260100023;;1002;;;;m;;200703010000;N;;3500;20070305;;;;;Pat 2;;;;;;;;"), QStringLiteral("  ")};
    m[QStringLiteral("icd.csv")] = {
        QStringLiteral("260100023;0;1001;HD;2007;A01.0;L;B95.2;R"), QStringLiteral("260100023;0;1001;ND;2007;B02.1;;;"),
        QStringLiteral("260100023;0;1002;HD;2007;C03;;;"),          QString(),
        QStringLiteral("260100023;0;1001;ND;2007;D04;;;"),          QStringLiteral("260100023;0;1002;ND;2007; ;;;"),
        QStringLiteral("260100023;0;1002;ND;2007;E05;;;")};
    m[QStringLiteral("kosten.csv")] = {QStringLiteral("260100023;0;1001;1;2;12,5"),
                                       QStringLiteral("260100023;0;1001;1;3;7")};
    m[QStringLiteral("kostenmodul.csv")] = {QStringLiteral("260100023;1;2;A;B")};
    m[QStringLiteral("ops.csv")] = {QStringLiteral("260100023;0;1001;2007;531a12;R;200701161145;;;"),
                                    QStringLiteral("260100023;0;1001;2007;5361;;20070116;J;;"),
                                    QStringLiteral("260100023;0;1002;2007;;;;;;")};
    return m;
}

// kopfMitSemikolon: the header lines end in ";" as well.
void schreiben(const QString &ordner, const QMap<QString, QStringList> &dateien, bool kopfMitSemikolon = false)
{
    QDir().mkpath(ordner);
    for (auto it = dateien.cbegin(); it != dateien.cend(); ++it) {
        const P21Datensatz::Datei *d = P21Datensatz::datei(it.key());
        const QString kopf = d->kopfzeile() + (kopfMitSemikolon ? QStringLiteral(";") : QString());
        QVERIFY(ansi::writeTextFile(QDir(ordner).filePath(it.key()), QStringList{kopf} + it.value()));
    }
}

QByteArray lesen(const QString &pfad)
{
    QFile f(pfad);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

QStringList zeilen(const QString &pfad)
{
    return ansi::decode(lesen(pfad)).split(QStringLiteral("\r\n"));
}

// Every row of the ten tables as text, sorted, without the insertion sequence that every import draws anew: equal
// for two imports of one data set.
QStringList inhalt()
{
    QStringList out;
    for (const auto &d : P21Datensatz::importReihenfolge()) {
        Query q(A);
        q.open(QStringLiteral("SELECT * FROM ") + d.tabelle);
        for (q.first(); !q.eof(); q.next()) {
            QStringList r;
            for (int i = 0; i < q.fieldNames().size(); ++i)
                if (q.fieldNames().at(i) != QLatin1String("folge"))
                    r << q.field(i);
            out << d.tabelle + QLatin1Char(':') + r.join(QLatin1Char('|'));
        }
    }
    out.sort();
    return out;
}

// The ten files of an export folder, byte for byte, and every other file there.
QMap<QString, QByteArray> exportDateien(const QString &ordner)
{
    QMap<QString, QByteArray> m;
    for (const QString &name : QDir(ordner).entryList(QDir::Files | QDir::Hidden))
        m.insert(name, lesen(QDir(ordner).filePath(name)));
    return m;
}

// A context that stops the body when it shows a step text, until the test lets it go on.
class HaltKontext : public FakeJobContext {
public:
    QString haltBei;
    QSemaphore angekommen, weiter;
    std::function<void()> dort;
    void setStepText(const QString &text) override
    {
        FakeJobContext::setStepText(text);
        if (text != haltBei)
            return;
        if (dort)
            dort();
        angekommen.release();
        weiter.acquire();
    }
};

QStringList spalte(const QString &sql)
{
    Query q(A);
    q.open(sql);
    QStringList out;
    for (q.first(); !q.eof(); q.next()) {
        QStringList r;
        for (int i = 0; i < q.fieldNames().size(); ++i)
            r << q.field(i);
        out << r.join(QLatin1Char('/'));
    }
    return out;
}

job::End importieren(const QString &ordner, FakeJobContext &ctx, QString *fehler = nullptr)
{
    P21Import imp(A, ordner);
    const job::End end = imp.run(ctx);
    if (fehler)
        *fehler = imp.fehler;
    return end;
}

// Writes the files (the data set unless others are given) into the folder and imports it.
job::End einlesen(const QString &ordner, const QMap<QString, QStringList> &dateien = datensatz(),
                  QString *fehler = nullptr)
{
    schreiben(ordner, dateien);
    FakeJobContext ctx;
    return importieren(ordner, ctx, fehler);
}

job::End exportieren(const QString &ordner, bool audit, FakeJobContext &ctx, QString *fehler = nullptr)
{
    QDir().mkpath(ordner);
    P21Export exp(A, ordner, audit);
    const job::End end = exp.run(ctx);
    if (fehler)
        *fehler = exp.fehler;
    return end;
}

job::End exportieren(const QString &ordner, bool audit = false)
{
    FakeJobContext ctx;
    return exportieren(ordner, audit, ctx);
}

// The data set with one empty field more at the end of every line that is not empty.
QMap<QString, QStringList> mitSemikolonAmEnde()
{
    auto mit = datensatz();
    for (auto it = mit.begin(); it != mit.end(); ++it)
        for (QString &z : it.value())
            if (!z.trimmed().isEmpty())
                z += QLatin1Char(';');
    return mit;
}

// Imports the data set and exports it to a folder: the files of that export, none where either run failed.
QMap<QString, QByteArray> fruehererExport(const QString &in, const QString &aus)
{
    if (einlesen(in) != job::End::Return)
        return {};
    if (exportieren(aus) != job::End::Return)
        return {};
    return exportDateien(aus);
}

// Imports the folder: the run is refused with one error naming the fault, and the tables are as before.
void abgelehnt(const QString &ordner, const QString &meldung, const QStringList &vorher)
{
    FakeJobContext ctx;
    QString fehler;
    QCOMPARE(importieren(ordner, ctx, &fehler), job::End::Return);
    QVERIFY2(fehler.contains(meldung), qPrintable(fehler));
    QCOMPARE(ctx.messages.size(), 1);
    QCOMPARE(ctx.messages.first().kind, job::MessageKind::Error);
    QCOMPARE(auditfixture::allRows(A), vorher);
}

} // namespace

#define OPEN_AUDIT(env)                                                                                                \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, (env).dir, location);                                                                        \
    (env).db = std::make_unique<AuditDatabase>([location] { return location; }, A);                                    \
    (env).db->ensureOpen();

struct Env {
    QTemporaryDir dir;
    std::unique_ptr<AuditDatabase> db;
    QString pfad(const QString &name) const { return dir.filePath(name); }
};

class TestP21Import : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void cleanup() { db::close(A); }

    // What the data set stores: converted values, the audit defaults, running numbers over consecutive lines (a
    // code-less line counted though not stored),
    // code-less and empty lines not stored.
    void importStores()
    {
        Env env;
        OPEN_AUDIT(env);
        db::exec(A, QStringLiteral("INSERT INTO v5_auditfall (khinterneskennzeichen) VALUES ('alt')"));
        schreiben(env.pfad("in"), datensatz());
        FakeJobContext ctx;
        QCOMPARE(importieren(env.pfad("in"), ctx), job::End::Return);
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Import der §21-Daten erfolgreich!")});
        QCOMPARE(ctx.caption, QStringLiteral("Importiere §21-Daten"));
        QCOMPARE(ctx.overallPosition, 11);

        QCOMPARE(spalte(QStringLiteral("SELECT khinterneskennzeichen, plz, geburtsjahr, geburtsmonat, "
                                       "ikderkrankenkasse, aufnahmegewicht, pruefung, statusnummer, importversion "
                                       "FROM v5_auditfall ORDER BY khinterneskennzeichen")),
                 QStringList({"1001/01234/1950/3/101234567/0/fe/0/2007", "1002/00000/0/0/000000000/3500/fe/0/2007"}));
        Query q(A);
        q.open(QStringLiteral("SELECT * FROM v5_auditfall WHERE khinterneskennzeichen = '1002'"));
        QVERIFY(istLeeresDatum(datum(q.value(QStringLiteral("aud_aufnahmedatum")))));
        QVERIFY(istLeeresDatum(datum(q.value(QStringLiteral("behandlungsbeginnvorstationaer")))));
        QCOMPARE(datum(q.value(QStringLiteral("entlassungsdatum"))), QDateTime(QDate(2007, 3, 5), QTime(0, 0)));
        QCOMPARE(q.field(QStringLiteral("aud_bemerkung")), QString());
        QVERIFY(!q.isNull(QStringLiteral("aud_bemerkung")));

        QCOMPARE(spalte(QStringLiteral("SELECT khinterneskennzeichen, laufendenummer, diagnoseschluessel FROM "
                                       "v5_auditicd ORDER BY diagnoseschluessel")),
                 QStringList({"1001/1/A01.0", "1001/2/B02.1", "1002/1/C03", "1001/1/D04", "1002/2/E05"}));
        // Empty fields are empty texts, never NULL.
        QCOMPARE(spalte(QStringLiteral("SELECT COUNT(*) FROM v5_auditicd WHERE lokalisation IS NULL OR "
                                       "sekundaerdiagnoseschluessel IS NULL")),
                 QStringList{"0"});
        QCOMPARE(spalte(QStringLiteral("SELECT khinterneskennzeichen, laufendenummer, prozedurenschluessel FROM "
                                       "v5_auditops ORDER BY laufendenummer")),
                 QStringList({"1001/1/5-31a.12", "1001/2/5-361"}));
        QCOMPARE(spalte(QStringLiteral("SELECT COUNT(*) FROM v5_auditfab")), QStringList{"3"});
        QCOMPARE(spalte(QStringLiteral("SELECT khinterneskennzeichen, laufendenummer, entgeltart FROM "
                                       "v5_auditentgelte ORDER BY entgeltbetrag")),
                 QStringList({"1002/1/00000001", "1001/2/00070012", "1001/1/00070012"}));
        QCOMPARE(spalte(QStringLiteral("SELECT bewertungsrelationvereinbart, erloesausgleichp4a9, drgvereinbart "
                                       "FROM v5_auditabrechnung")),
                 QStringList{"1234.5/-12.5/1200"});
        QCOMPARE(spalte(QStringLiteral("SELECT krankenhausname, traegerschaftart FROM v5_auditkrankenhaus")),
                 QStringList{"Klinikum Süd/ö"});
    }

    // Hospital values, and the auditor's where the auditor reviews them.
    void exportModes()
    {
        Env env;
        OPEN_AUDIT(env);
        QCOMPARE(einlesen(env.pfad("in")), job::End::Return);
        db::exec(A,
                 QStringLiteral("UPDATE v5_auditfall SET aud_aufnahmedatum = ?, aud_aufnahmeanlass = 'N', "
                                "aud_entlassungsgrund = '019', aud_beatmungsstunden = '12' "
                                "WHERE khinterneskennzeichen = '1001'"),
                 {QDateTime(QDate(2007, 1, 15), QTime(9, 0))});
        db::exec(A, QStringLiteral("UPDATE v5_auditicd SET aud_diagnoseschluessel = 'A01.1' WHERE "
                                   "diagnoseschluessel = 'A01.0'"));

        FakeJobContext kh, aud;
        QCOMPARE(exportieren(env.pfad("kh"), false, kh), job::End::Return);
        QCOMPARE(exportieren(env.pfad("aud"), true, aud), job::End::Return);
        QCOMPARE(kh.messageTexts(), QStringList{QStringLiteral("Export erfolgreich!")});
        QCOMPARE(kh.overallText, QStringLiteral("Export: Audit-Daten"));
        QCOMPARE(kh.overallMaximum, 8);

        const QStringList fallKh = zeilen(env.pfad("kh/fall.csv"));
        QCOMPARE(fallKh.size(), 4); // header, two cases, the empty rest after the last CR LF
        QCOMPARE(fallKh.first(), P21Datensatz::datei(QStringLiteral("fall.csv"))->kopfzeile());
        QCOMPARE(fallKh.last(), QString());
        QVERIFY(fallKh.contains(QStringLiteral("260100023;0;1001;101234567;1950;3;w;01234;200701150830;E;0101;;"
                                               "200701251000;011;;56;;P-77;0;;20070110;2;;;;")));
        QVERIFY(fallKh.contains(
            QStringLiteral("260100023;0;1002;;;;m;;200703010000;N;;3500;200703050000;;;;;Pat 2;0;;;;;;;")));
        const QStringList fallAud = zeilen(env.pfad("aud/fall.csv"));
        QVERIFY(fallAud.contains(QStringLiteral(
            "260100023;0;1001;101234567;1950;3;w;01234;200701150900;N;;;;019;;56;;P-77;0;12;20070110;2;;;;")));
        QVERIFY(fallAud.contains(QStringLiteral("260100023;0;1002;;;;m;;;;;;;;;;;Pat 2;0;;;;;;;")));

        QVERIFY(zeilen(env.pfad("kh/icd.csv")).contains(QStringLiteral("260100023;0;1001;HD;2007;A01.0;L;B95.2;R")));
        QVERIFY(zeilen(env.pfad("aud/icd.csv")).contains(QStringLiteral("260100023;0;1001;HD;2007;A01.1;L;;")));
        QVERIFY(zeilen(env.pfad("kh/ops.csv"))
                    .contains(QStringLiteral("260100023;0;1001;2007;5-31a.12;R;"
                                             "200701161145;;;")));
        QVERIFY(zeilen(env.pfad("aud/ops.csv")).contains(QStringLiteral("260100023;0;1001;2007;;R;200701161145;;;")));
        // The other seven files are the same in both modes; text in the code page, every line ended by CR LF.
        for (const char *name : {"abrechnung.csv", "ausbildung.csv", "entgelte.csv", "fab.csv", "kosten.csv",
                                 "kostenmodul.csv", "krankenhaus.csv"})
            QCOMPARE(lesen(env.pfad(QLatin1String("aud/") + QLatin1String(name))),
                     lesen(env.pfad(QLatin1String("kh/") + QLatin1String(name))));
        QCOMPARE(lesen(env.pfad("kh/krankenhaus.csv")),
                 QByteArray("IK;KH-Name;KH-Art;KH-Tr\xE4ger;Betten;Merkmal-Zu-Abschl\xE4ge\r\n"
                            "260100023;Klinikum S\xFC"
                            "d;1;\xF6;450;\r\n"));
        QCOMPARE(zeilen(env.pfad("kh/abrechnung.csv")).at(1),
                 QStringLiteral("260100023;1200;1180;1234.5;1201.25;0;-12.5"));
    }

    // Each case's lines together in running-number order, whatever an auditor changed or added: an edit moves a
    // row to the end of a PostgreSQL table, and a code added in review is stored after every other case.
    void exportOrder()
    {
        Env env;
        OPEN_AUDIT(env);
        auto d = datensatz();
        d[QStringLiteral("icd.csv")] = {
            QStringLiteral("260100023;0;1001;HD;2007;A01.0;;;"), QStringLiteral("260100023;0;1001;ND;2007;B02.1;;;"),
            QStringLiteral("260100023;0;1002;HD;2007;C03;;;"), QStringLiteral("260100023;0;1002;ND;2007;E05;;;")};
        QCOMPARE(einlesen(env.pfad("in"), d), job::End::Return);
        db::exec(A, QStringLiteral("UPDATE v5_auditicd SET aud_diagnoseschluessel = 'A01.1' WHERE "
                                   "diagnoseschluessel = 'A01.0'"));
        db::exec(A, QStringLiteral("UPDATE v5_auditfall SET aud_bemerkung = 'geprüft' WHERE khinterneskennzeichen = "
                                   "'1001'"));
        db::exec(A, QStringLiteral("INSERT INTO v5_auditicd (ik, entlassenderstandort, khinterneskennzeichen, "
                                   "diagnoseart, icdversion, diagnoseschluessel, lokalisation, "
                                   "sekundaerdiagnoseschluessel, sekundaerlokalisation, importversion, laufendenummer, "
                                   "pruefung, aud_diagnoseschluessel, aud_diagnosebezeichnung, aud_bemerkung) VALUES "
                                   "('260100023', 0, '1001', 'ND', '2007', 'Z99.9', '', '', '', '', 3, '0', 'Z99.9', "
                                   "'', '')"));
        QCOMPARE(exportieren(env.pfad("aus")), job::End::Return);
        QCOMPARE(zeilen(env.pfad("aus/icd.csv")).mid(1),
                 QStringList({"260100023;0;1001;HD;2007;A01.0;;;", "260100023;0;1001;ND;2007;B02.1;;;",
                              "260100023;0;1001;ND;2007;Z99.9;;;", "260100023;0;1002;HD;2007;C03;;;",
                              "260100023;0;1002;ND;2007;E05;;;", ""}));
        QStringList faelle;
        for (const QString &z : zeilen(env.pfad("aus/fall.csv")).mid(1))
            faelle << z.section(QLatin1Char(';'), 2, 2);
        QCOMPARE(faelle, QStringList({"1001", "1002", ""}));
        // Read back, the main diagnosis is the case's first line again and no running number is taken twice.
        FakeJobContext c3;
        QCOMPARE(importieren(env.pfad("aus"), c3), job::End::Return);
        QCOMPARE(spalte(QStringLiteral("SELECT khinterneskennzeichen, laufendenummer, diagnoseart FROM v5_auditicd "
                                       "ORDER BY khinterneskennzeichen, laufendenummer")),
                 QStringList({"1001/1/HD", "1001/2/ND", "1001/3/ND", "1002/1/HD", "1002/2/ND"}));
    }

    // Date-times in the hour the workstation's zone skips (25.03.2007 02:30 in Europe/Berlin, where this test also
    // runs) are the hospital's wall-clock values: stored and written back as they stand.
    void daylightSavingGap()
    {
        if (qgetenv("TZ") == "Europe/Berlin")
            QVERIFY(!QDateTime(QDate(2007, 3, 25), QTime(2, 30)).isValid());
        Env env;
        OPEN_AUDIT(env);
        auto d = datensatz();
        d[QStringLiteral("fall.csv")][0].replace(QStringLiteral("200701150830"), QStringLiteral("200703250230"));
        d[QStringLiteral("fab.csv")][0].replace(QStringLiteral("200701150830"), QStringLiteral("200703250230"));
        d[QStringLiteral("ops.csv")][0].replace(QStringLiteral("200701161145"), QStringLiteral("200703250215"));
        QString fehler;
        QCOMPARE(einlesen(env.pfad("in"), d, &fehler), job::End::Return);
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler));
        const Dialect sql(A);
        QCOMPARE(spalte(QStringLiteral("SELECT %1 FROM v5_auditfall WHERE khinterneskennzeichen = '1001'")
                            .arg(sql.dateTimeText(QStringLiteral("aufnahmedatum")))),
                 QStringList{"25.03.2007 02:30:00"});
        QCOMPARE(spalte(QStringLiteral("SELECT %1 FROM v5_auditops WHERE laufendenummer = 1")
                            .arg(sql.dateTimeText(QStringLiteral("opsdatum")))),
                 QStringList{"25.03.2007 02:15:00"});
        QCOMPARE(exportieren(env.pfad("aus")), job::End::Return);
        QCOMPARE(zeilen(env.pfad("aus/fall.csv")).at(1).section(QLatin1Char(';'), 8, 8),
                 QStringLiteral("200703250230"));
        QCOMPARE(zeilen(env.pfad("aus/fab.csv")).at(1).section(QLatin1Char(';'), 4, 4), QStringLiteral("200703250230"));
        QCOMPARE(zeilen(env.pfad("aus/ops.csv")).at(1).section(QLatin1Char(';'), 6, 6), QStringLiteral("200703250215"));
    }

    // Export, import, export: the second export is the first, byte for byte.
    void roundTrip()
    {
        Env env;
        OPEN_AUDIT(env);
        QCOMPARE(einlesen(env.pfad("in")), job::End::Return);
        QCOMPARE(exportieren(env.pfad("eins")), job::End::Return);
        FakeJobContext c3;
        QCOMPARE(importieren(env.pfad("eins"), c3), job::End::Return);
        QCOMPARE(exportieren(env.pfad("zwei")), job::End::Return);
        for (const auto &d : P21Datensatz::exportReihenfolge()) {
            const QByteArray eins = lesen(env.pfad("eins/" + d.name));
            QVERIFY2(eins.count("\r\n") >= 2, qPrintable(d.name));
            QCOMPARE(lesen(env.pfad("zwei/" + d.name)), eins);
        }
    }

    // A faulty line anywhere rolls the whole import back and names file, line and field.
    void brokenFileLeavesTables_data()
    {
        QTest::addColumn<QString>("datei");
        QTest::addColumn<QString>("von");
        QTest::addColumn<QString>("nach");
        QTest::addColumn<QString>("meldung");
        QTest::newRow("date that is none") << "fall.csv"
                                           << "200703010000"
                                           << "200713010000"
                                           << "fall.csv, Zeile 3, Feld „Aufnahmedatum“";
        QTest::newRow("empty admission date") << "fall.csv"
                                              << "200703010000"
                                              << ""
                                              << "fall.csv, Zeile 3, Feld „Aufnahmedatum“";
        QTest::newRow("text in a number field") << "fall.csv"
                                                << ";1950;"
                                                << ";19x0;"
                                                << "fall.csv, Zeile 2, Feld „Geburtsjahr“";
        QTest::newRow("decimal that is none") << "kosten.csv"
                                              << "12,5"
                                              << "12,5,3"
                                              << "kosten.csv, Zeile 2, Feld „Kostenwert“";
        QTest::newRow("line shifted by a semicolon") << "icd.csv"
                                                     << "B02.1;"
                                                     << "B02;1;"
                                                     << "icd.csv, Zeile 3: 10 Felder statt 9";
        // Dates that exist but no stay has would be taken for one.
        QTest::newRow("admission in the year 1") << "fall.csv"
                                                 << "200703010000"
                                                 << "000103010000"
                                                 << "fall.csv, Zeile 3, Feld „Aufnahmedatum“: „000103010000“ liegt vor "
                                                    "dem Jahr 1900";
        QTest::newRow("discharge in 9999") << "fall.csv"
                                           << ";20070305;"
                                           << ";99991231;"
                                           << "fall.csv, Zeile 3, Feld „Entlassungsdatum“: „99991231“ liegt mehr als "
                                              "ein Jahr in der Zukunft";
        QTest::newRow("procedure date in the year 1") << "ops.csv"
                                                      << ";20070116;"
                                                      << ";00010116;"
                                                      << "ops.csv, Zeile 3, Feld „OPS-Datum“: „00010116“ liegt vor dem "
                                                         "Jahr 1900";
        QTest::newRow("last file") << "ops.csv"
                                   << "20070116;"
                                   << "2007011x;"
                                   << "ops.csv, Zeile 3, Feld „OPS-Datum“";
    }
    void brokenFileLeavesTables()
    {
        QFETCH(QString, datei);
        QFETCH(QString, von);
        QFETCH(QString, nach);
        QFETCH(QString, meldung);
        Env env;
        OPEN_AUDIT(env);
        QCOMPARE(einlesen(env.pfad("gut")), job::End::Return);
        db::exec(A, QStringLiteral("UPDATE v5_auditfall SET statusnummer = 2, aud_bemerkung = 'geprüft'"));
        const QStringList vorher = auditfixture::allRows(A);

        auto kaputt = datensatz();
        QStringList &z = kaputt[datei];
        bool ersetzt = false;
        for (QString &zeile : z)
            if (!ersetzt && zeile.contains(von)) {
                zeile.replace(von, nach);
                ersetzt = true;
            }
        QVERIFY(ersetzt);
        schreiben(env.pfad("kaputt"), kaputt);
        abgelehnt(env.pfad("kaputt"), meldung, vorher);
    }

    // On the server the rows go in by COPY and are checked at the end of the file: a value the server refuses (a
    // number above its integers) still rolls everything back and names the file's line, not the row's place.
    void valueTheServerRefuses()
    {
        Env env;
        OPEN_AUDIT(env);
        if (backend != QLatin1String("postgres"))
            QSKIP("SQLite keeps the number as it is");
        QCOMPARE(einlesen(env.pfad("gut")), job::End::Return);
        const QStringList vorher = auditfixture::allRows(A);
        auto kaputt = datensatz();
        QStringList &fall = kaputt[QStringLiteral("fall.csv")];
        QVERIFY(fall.at(1).contains(QStringLiteral(";1002;;;;m;")));
        fall[1].replace(QStringLiteral(";1002;;;;m;"), QStringLiteral(";1002;;99999999999;;m;"));
        fall.insert(1, QString());
        schreiben(env.pfad("kaputt"), kaputt);
        abgelehnt(env.pfad("kaputt"), QStringLiteral("fall.csv, Zeile 4: "), vorher);
    }

    // The server ends the import's session (an administrator, a restart): the user reads that the connection was
    // lost, not the server's English words with a row of the file; the audit data stay as they were.
    void lostConnection()
    {
        Env env;
        OPEN_AUDIT(env);
        if (backend != QLatin1String("postgres"))
            QSKIP("the embedded file has no server session");
        QCOMPARE(einlesen(env.pfad("gut")), job::End::Return);
        const QStringList vorher = auditfixture::allRows(A);
        const QString pid = spalte(QStringLiteral("SELECT pg_backend_pid()")).value(0);
        const QString admin = QStringLiteral("p21_admin");
        db::open(location, admin);
        HaltKontext ctx;
        ctx.haltBei = QStringLiteral("Importiere fall.csv");
        ctx.dort = [&] {
            db::exec(admin, QStringLiteral("SELECT pg_terminate_backend(?)"), {pid.toInt()});
            QVERIFY(QTest::qWaitFor([&] {
                Query q(admin);
                q.open(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = ?"), {pid.toInt()});
                return q.field(0) == QLatin1String("0");
            }));
        };
        ctx.weiter.release();
        P21Import imp(A, env.pfad("gut"));
        QCOMPARE(imp.run(ctx), job::End::Return);
        db::close(admin);
        QCOMPARE(imp.fehler, QStringLiteral("Der Import wurde abgebrochen; die Audit-Daten bleiben unverändert.\n\n"
                                            "Die Verbindung zum Datenbankserver ist abgebrochen: der Server hat die "
                                            "Sitzung beendet oder ist nicht mehr erreichbar."));
        db::close(A);
        env.db->ensureOpen();
        QCOMPARE(auditfixture::allRows(A), vorher);
    }

    // A file that is not one of lines beginning with its header (or not of this layout), cut short, in UTF-8, with
    // a line above the limit or a control character inside a value stops the import before anything changes,
    // naming file and line.
    void badFileLeavesTables_data()
    {
        QTest::addColumn<QString>("datei");
        QTest::addColumn<QByteArray>("inhalt");
        QTest::addColumn<QString>("meldung");
        const QByteArray kopf = ansi::encode(P21Datensatz::datei(QStringLiteral("fall.csv"))->kopfzeile());
        const QByteArray zeile = "260100023;0;1003;;;;m;;200703010000;N;;3500;20070305;;;;;Pat 3;;;;;;;;";
        const QByteArray zeile2 = "260100023;0;1004;;;;w;;200703020000;N;;3500;20070306;;;;;Pat 4;;;;;;;;";
        const QString f = QStringLiteral("fall.csv");
        QTest::newRow("empty") << f << QByteArray() << "fall.csv: die Datei ist leer";
        QTest::newRow("line ends CR only") << f << kopf + "\r" + zeile + "\r"
                                           << "fall.csv: die Zeilen enden nur auf CR";
        // One LF at the end made the whole file its header line, and the cases were emptied.
        QTest::newRow("line ends CR, only the last CR LF")
            << f << kopf + "\r" + zeile + "\r" + zeile2 + "\r\n"
            << "fall.csv: die Zeilen enden nur auf CR statt auf CR LF (Zeile 1";
        QTest::newRow("without its header") << f << zeile + "\r\n"
                                            << "fall.csv: die erste Zeile ist nicht die Kopfzeile";
        QTest::newRow("line above the limit")
            << f << kopf + "\r\n" + QByteArray(zeile).replace("Pat 3", "Pat " + QByteArray(70000, 'x')) + "\r\n"
            << "fall.csv, Zeile 2: die Zeile ist länger als 64 KB";
        QTest::newRow("NUL inside a value")
            << f << kopf + "\r\n" + QByteArray(zeile).replace("Pat 3", QByteArray("Pat\0003", 5)) + "\r\n"
            << "fall.csv, Zeile 2, Feld „Patientennummer“: der Wert enthält das Steuerzeichen U+0000";
        QTest::newRow("DEL inside a value")
            << f << kopf + "\r\n" + QByteArray(zeile).replace("Pat 3", "Pat\x7f") + "\r\n"
            << "fall.csv, Zeile 2, Feld „Patientennummer“: der Wert enthält das Steuerzeichen U+007f";
        QTest::newRow("a byte Windows-1252 leaves undefined")
            << f << kopf + "\r\n" + QByteArray(zeile).replace("Pat 3", "Pat\x81x") + "\r\n"
            << "fall.csv, Zeile 2, Feld „Patientennummer“: der Wert enthält das Steuerzeichen U+0081";
        QTest::newRow("CR inside a value")
            << f << kopf + "\r\n" + QByteArray(zeile).replace("Pat 3", "Pat\r3") + "\r\n"
            << "fall.csv, Zeile 2, Feld „Patientennummer“: der Wert enthält das Steuerzeichen U+000d";
        // Cut short, or still being written: the last line has neither its CR LF nor all its fields.
        QTest::newRow("last line without CR LF") << f << kopf + "\r\n" + zeile2 + "\r\n" + zeile.left(60)
                                                 << "fall.csv, Zeile 3: die letzte Zeile endet nicht auf CR LF";
        const QByteArray icdKopf = ansi::encode(P21Datensatz::datei(QStringLiteral("icd.csv"))->kopfzeile());
        QTest::newRow("code cut short") << QStringLiteral("icd.csv")
                                        << icdKopf + "\r\n260100023;0;1001;HD;2007;A01.0;;;\r\n260100023;0;1001;ND;"
                                                     "2007;I10"
                                        << "icd.csv, Zeile 3: die letzte Zeile endet nicht auf CR LF";
        // A file of another layout: its values would land in the wrong columns.
        QTest::newRow("a column more")
            << f << kopf + ";Neues-Feld\r\n" + zeile + ";5\r\n"
            << "fall.csv: die Datei hat nicht den Aufbau des Formats 2007: die Kopfzeile hat 27 Namen statt 26; der "
               "27. Name „Neues-Feld“ gehört nicht zum Format 2007";
        QTest::newRow("a column inserted")
            << QStringLiteral("icd.csv")
            << QByteArray(icdKopf).replace("IK;", "IK;DRG;") + "\r\n260100023;A01;0;1001;HD;2007;A01.0;;;\r\n"
            << "icd.csv: die Datei hat nicht den Aufbau des Formats 2007: der 2. Name der Kopfzeile ist „DRG“, im "
               "Format 2007 steht dort „Entlassender-Standort“";
        QTest::newRow("a column missing")
            << QStringLiteral("icd.csv")
            << ansi::encode(P21Datensatz::datei(QStringLiteral("icd.csv"))
                                ->kopfzeile()
                                .replace(QStringLiteral(";Sekundär-Kode;Lokalisation"), QString()) +
                            QStringLiteral("\r\n"))
            << "icd.csv: die Datei hat nicht den Aufbau des Formats 2007: die Kopfzeile hat 7 Namen statt 9; es fehlt "
               "der Name „Sekundär-Kode“";
        // UTF-8 read as Windows-1252 would store "MÃ¼ller".
        const QByteArray utf8Kopf = P21Datensatz::datei(QStringLiteral("fall.csv"))->kopfzeile().toUtf8();
        QTest::newRow("UTF-8") << f
                               << utf8Kopf + "\r\n" + QByteArray(zeile).replace("Pat 3", "P-M\xC3\xBCller") + "\r\n"
                               << "fall.csv ist in UTF-8 geschrieben, erwartet wird Windows-1252";
        QTest::newRow("UTF-8 byte-order mark")
            << f << "\xEF\xBB\xBF" + kopf + "\r\n" + zeile + "\r\n"
            << "fall.csv beginnt mit der Byte-Order-Mark von UTF-8 (EF BB BF): die Datei ist in UTF-8 geschrieben, "
               "erwartet wird Windows-1252";
        // One line cannot tell a closing ";" from one inside a value, and the other files of the set end in none.
        QTest::newRow("one line with a semicolon in a value")
            << QStringLiteral("krankenhaus.csv")
            << ansi::encode(P21Datensatz::datei(QStringLiteral("krankenhaus.csv"))->kopfzeile() +
                            QStringLiteral("\r\n260100023;Klinikum;Süd;1;ö;450;\r\n"))
            << "krankenhaus.csv, Zeile 2: 7 Felder statt 6";
        // Several lines of that form were taken for lines closed by ";" and stored shifted.
        QTest::newRow("lines with a semicolon in a value and an empty last field")
            << QStringLiteral("krankenhaus.csv")
            << ansi::encode(P21Datensatz::datei(QStringLiteral("krankenhaus.csv"))->kopfzeile() +
                            QStringLiteral("\r\n267877893;\"Klinikum; Haus Süd\";1;öffentlich;0350;\r\n"
                                           "267877894;\"Klinikum; Haus Nord\";1;öffentlich;0120;\r\n"))
            << "krankenhaus.csv, Zeile 2: 7 Felder statt 6: die Zeile endet auf „;“, die Kopfzeile nicht; ob ein "
               "Wert ein „;“ enthält oder das letzte „;“ die Zeile nur abschließt, lässt sich nicht entscheiden";
    }
    void badFileLeavesTables()
    {
        QFETCH(QString, datei);
        QFETCH(QByteArray, inhalt);
        QFETCH(QString, meldung);
        Env env;
        OPEN_AUDIT(env);
        QCOMPARE(einlesen(env.pfad("gut")), job::End::Return);
        db::exec(A, QStringLiteral("UPDATE v5_auditfall SET statusnummer = 2, aud_bemerkung = 'geprüft'"));
        const QStringList vorher = auditfixture::allRows(A);
        auto kaputt = datensatz();
        // A broken fall.csv alone: the codes and fees of the cases it no longer holds would be refused first.
        if (datei == QLatin1String("fall.csv"))
            for (const char *proFall : {"entgelte.csv", "fab.csv", "icd.csv", "kosten.csv", "ops.csv"})
                kaputt.remove(QString::fromLatin1(proFall));
        schreiben(env.pfad("kaputt"), kaputt);
        QFile f(env.pfad("kaputt/" + datei));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(inhalt);
        f.close();
        abgelehnt(env.pfad("kaputt"), meldung, vorher);
    }

    // Files of sound data sets as other programs write them are read as the plain ones: the last line complete but
    // without its line end (or with its CR only), an empty or header-only file of a kind the set may leave out
    // (taken as missing), header names in another letter case.
    void soundFilesAreRead_data()
    {
        QTest::addColumn<QString>("art");
        QTest::newRow("every last line without CR LF") << "ohneZeilenende";
        QTest::newRow("every last line with its CR only") << "nurCr";
        QTest::newRow("an empty kostenmodul.csv") << "leer";
        QTest::newRow("kostenmodul.csv of its header only, without CR LF") << "nurKopf";
        QTest::newRow("header names in small letters") << "klein";
        QTest::newRow("header names in capitals") << "gross";
    }
    void soundFilesAreRead()
    {
        QFETCH(QString, art);
        Env env;
        OPEN_AUDIT(env);
        const bool ohneKostenmodul = art == QLatin1String("leer") || art == QLatin1String("nurKopf");
        auto erwartet = datensatz();
        if (ohneKostenmodul)
            erwartet.remove(QStringLiteral("kostenmodul.csv"));
        QCOMPARE(einlesen(env.pfad("plain"), erwartet), job::End::Return);
        const QStringList plain = inhalt();
        // Another state first, which the import must replace.
        QCOMPARE(einlesen(env.pfad("vorher")), job::End::Return);
        db::exec(A, QStringLiteral("UPDATE v5_auditfall SET aud_bemerkung = 'vorher'"));
        QVERIFY(inhalt() != plain);

        schreiben(env.pfad("anders"), datensatz());
        for (const QString &name : QDir(env.pfad("anders")).entryList(QDir::Files)) {
            const QString pfad = env.pfad("anders/" + name);
            QByteArray bytes = lesen(pfad);
            const qsizetype kopfEnde = bytes.indexOf("\r\n");
            if (art == QLatin1String("ohneZeilenende"))
                bytes.chop(2);
            else if (art == QLatin1String("nurCr"))
                bytes.chop(1);
            else if (art == QLatin1String("klein") || art == QLatin1String("gross")) {
                const QString kopf = ansi::decode(bytes.left(kopfEnde));
                bytes =
                    ansi::encode(art == QLatin1String("klein") ? kopf.toLower() : kopf.toUpper()) + bytes.mid(kopfEnde);
            } else if (name == QLatin1String("kostenmodul.csv")) {
                bytes = art == QLatin1String("leer") ? QByteArray() : bytes.left(kopfEnde);
            }
            QFile f(pfad);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        FakeJobContext ctx;
        QString fehler;
        QCOMPARE(importieren(env.pfad("anders"), ctx, &fehler), job::End::Return);
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler));
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Import der §21-Daten erfolgreich!")});
        QCOMPARE(inhalt(), plain);
    }

    // A file that changes between its check and its reading is still being written: refused, nothing changed.
    void fileChangesWhileRead()
    {
        Env env;
        OPEN_AUDIT(env);
        QCOMPARE(einlesen(env.pfad("gut")), job::End::Return);
        const QStringList vorher = auditfixture::allRows(A);
        HaltKontext ctx;
        ctx.haltBei = QStringLiteral("Importiere fall.csv");
        ctx.dort = [&env] {
            QFile f(env.pfad("gut/fall.csv"));
            QVERIFY(f.open(QIODevice::Append));
            f.write("260100023;0;1003;;;;m;;200703010000;N;;3500;20070305;;;;;Pat 3;;;;;;;;\r\n");
        };
        ctx.weiter.release();
        P21Import imp(A, env.pfad("gut"));
        QCOMPARE(imp.run(ctx), job::End::Return);
        QVERIFY2(imp.fehler.contains(QStringLiteral("fall.csv: die Datei hat sich während des Imports verändert")),
                 qPrintable(imp.fehler));
        QCOMPARE(auditfixture::allRows(A), vorher);
    }

    // Two imports at once end as one after the other: the second empties what the first stored, so the data set
    // is there once, and both say so.
    void twoImportsAtOnce()
    {
        Env env;
        OPEN_AUDIT(env);
        QCOMPARE(einlesen(env.pfad("in")), job::End::Return);
        const QStringList einmal = inhalt();

        HaltKontext erster;
        erster.haltBei = QStringLiteral("Importiere fall.csv"); // inside its transaction, tables emptied
        FakeJobContext zweiter;
        QString f1 = QStringLiteral("-"), f2 = QStringLiteral("-");
        std::atomic<bool> zweiterFertig{false};
        std::thread t1([&] {
            P21Import imp(A, env.pfad("in"), true);
            imp.run(erster);
            f1 = imp.fehler;
        });
        const bool angekommen = erster.angekommen.tryAcquire(1, 120000);
        std::thread t2([&] {
            P21Import imp(A, env.pfad("in"), true);
            imp.run(zweiter);
            f2 = imp.fehler;
            zweiterFertig = true;
        });
        // The server shows the second waiting for a lock; SQLite's write lock cannot be watched, and the second,
        // let go at once, waits there or comes after.
        if (angekommen && backend == QLatin1String("postgres")) {
            const QDeadlineTimer frist(120000);
            while (!zweiterFertig && !frist.hasExpired() &&
                   spalte(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE NOT granted")) == QStringList{"0"})
                QThread::msleep(20);
        }
        erster.weiter.release();
        t1.join();
        t2.join();
        QVERIFY(angekommen);
        QVERIFY2(f1.isEmpty(), qPrintable(f1));
        QVERIFY2(f2.isEmpty(), qPrintable(f2));
        QVERIFY(erster.messageTexts().contains(QStringLiteral("Import der §21-Daten erfolgreich!")));
        QVERIFY(zweiter.messageTexts().contains(QStringLiteral("Import der §21-Daten erfolgreich!")));
        QCOMPARE(spalte(QStringLiteral("SELECT COUNT(*) FROM v5_auditkrankenhaus")), QStringList{"1"});
        QCOMPARE(inhalt(), einmal);
    }

    // Lines closed by ";" (one empty field after the last) are read as the plain ones when the header is closed so
    // too: its names hold no ";", so it tells a closing ";" from a ";" inside a value, which a line alone cannot.
    // What a line leaves open is refused, naming what is wrong with it.
    void linesEndingInSeparator_data()
    {
        QTest::addColumn<bool>("kopfMitSemikolon");
        QTest::addColumn<QString>("aenderung");
        QTest::addColumn<QString>("meldung"); // empty: read as the plain data set
        QTest::newRow("every line and the header closed") << true << QString() << QString();
        // Its values are the same whichever way it is read.
        QTest::newRow("a line of fewer fields not closed")
            << true << "icd:260100023;0;1001;ND;2007;D04;;;" << QString();
        QTest::newRow("the lines closed, the header not")
            << false << QString()
            << "krankenhaus.csv, Zeile 2: 7 Felder statt 6: die Zeile endet auf „;“, die Kopfzeile nicht; ob ein Wert "
               "ein „;“ enthält oder das letzte „;“ die Zeile nur abschließt, lässt sich nicht entscheiden";
        QTest::newRow("a semicolon in a value of a closed line")
            << true << "krankenhaus:260100023;Klinikum;Süd;1;ö;450;;"
            << "krankenhaus.csv, Zeile 2: 8 Felder statt 7 (6 und das „;“ am Zeilenende, wie in der Kopfzeile); ein "
               "Wert enthält vermutlich ein „;“";
        // Was "10 Felder statt 10".
        QTest::newRow("a line not closed, of one field more")
            << true << "icd:260100023;0;1001;ND;2007;D04;;B95;2;R"
            << "icd.csv, Zeile 6: 10 Felder statt 9; ein Wert enthält vermutlich ein „;“";
    }
    void linesEndingInSeparator()
    {
        QFETCH(bool, kopfMitSemikolon);
        QFETCH(QString, aenderung);
        QFETCH(QString, meldung);
        Env env;
        OPEN_AUDIT(env);
        QCOMPARE(einlesen(env.pfad("plain")), job::End::Return);
        const QStringList plain = inhalt();
        auto mit = mitSemikolonAmEnde();
        if (!aenderung.isEmpty()) {
            // The line of the case 1001's code D04, or the hospital's line.
            QStringList &datei = mit[aenderung.section(QLatin1Char(':'), 0, 0) + QStringLiteral(".csv")];
            datei[datei.size() > 1 ? 4 : 0] = aenderung.section(QLatin1Char(':'), 1);
        }
        schreiben(env.pfad("mit"), mit, kopfMitSemikolon);
        FakeJobContext ctx;
        QString fehler;
        QCOMPARE(importieren(env.pfad("mit"), ctx, &fehler), job::End::Return);
        if (meldung.isEmpty())
            QVERIFY2(fehler.isEmpty(), qPrintable(fehler));
        else
            QVERIFY2(fehler.contains(meldung), qPrintable(fehler));
        QCOMPARE(inhalt(), plain);
    }

    // A data set whose cases do not hold together is refused whole, naming file and line: codes and fees of a case
    // fall.csv does not hold (a fall.csv of its header only, or cut at a line end), a case twice, or an entry of a
    // file's name that is no file.
    void incompleteDataSet_data()
    {
        QTest::addColumn<QString>("fall"); // how fall.csv is changed
        QTest::addColumn<QString>("meldung");
        QTest::newRow("fall.csv of its header only")
            << "leer"
            << "entgelte.csv, Zeile 2: der Fall „1001“ (KH-internes-Kennzeichen) steht nicht in fall.csv";
        QTest::newRow("fall.csv cut at a line end")
            << "gekuerzt"
            << "entgelte.csv, Zeile 4: der Fall „1002“ (KH-internes-Kennzeichen) steht nicht in fall.csv";
        QTest::newRow("a case twice") << "doppelt"
                                      << "fall.csv, Zeile 5: der Fall „1001“ (KH-internes-Kennzeichen) steht schon in "
                                         "Zeile 2";
        QTest::newRow("a diagnosis of another case")
            << "fremd"
            << "icd.csv, Zeile 9: der Fall „1003“ (KH-internes-Kennzeichen) steht nicht in fall.csv";
        QTest::newRow("a folder named ops.csv")
            << "ordner"
            << "ops.csv: im Importverzeichnis steht unter diesem Namen ein Verzeichnis, keine Datei.";
    }
    void incompleteDataSet()
    {
        QFETCH(QString, fall);
        QFETCH(QString, meldung);
        Env env;
        OPEN_AUDIT(env);
        QCOMPARE(einlesen(env.pfad("gut")), job::End::Return);
        const QStringList vorher = auditfixture::allRows(A);
        auto d = datensatz();
        QStringList &f = d[QStringLiteral("fall.csv")];
        if (fall == QLatin1String("leer"))
            f.clear();
        else if (fall == QLatin1String("gekuerzt"))
            f = f.mid(0, 1);
        else if (fall == QLatin1String("doppelt"))
            f << f.first();
        else if (fall == QLatin1String("fremd"))
            d[QStringLiteral("icd.csv")] << QStringLiteral("260100023;0;1003;HD;2007;F06;;;");
        else if (fall == QLatin1String("ordner"))
            d.remove(QStringLiteral("ops.csv"));
        schreiben(env.pfad("kaputt"), d);
        if (fall == QLatin1String("ordner"))
            QVERIFY(QDir().mkpath(env.pfad("kaputt/ops.csv")));
        abgelehnt(env.pfad("kaputt"), meldung, vorher);

        // The same data set whole is read.
        QCOMPARE(einlesen(env.pfad("wieder")), job::End::Return);
        QCOMPARE(auditfixture::allRows(A).size(), vorher.size());
    }

    // Windows-1252 text whose bytes happen to be valid UTF-8 ("ß" before a non-breaking space, a dash, a quote or
    // a sign) is read as Windows-1252, not refused as UTF-8.
    void windows1252LooksLikeUtf8_data()
    {
        QTest::addColumn<QString>("datei");
        QTest::addColumn<QString>("von");
        QTest::addColumn<QString>("nach");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("erwartet");
        // Files whose header has no umlaut: a lower-case one there would have shown Windows-1252 before.
        QTest::newRow("cost group with ß and a non-breaking space")
            << "kosten.csv"
            << ";1;3;7"
            << ";Straß\u00a0;3;7"
            << "SELECT kostenstellengruppe FROM v5_auditkosten WHERE kostenartengruppe = '3'"
            << "Straß\u00a0";
        QTest::newRow("calculation method with ß and a dash") << "kostenmodul.csv"
                                                              << ";A;B"
                                                              << ";Groß–Klein;B"
                                                              << "SELECT kalkulationsverfahren FROM v5_auditkostenmodul"
                                                              << "Groß–Klein";
        QTest::newRow("department with ß and a degree sign")
            << "fab.csv"
            << ";1500;"
            << ";Groß°;"
            << "SELECT fachabteilung FROM v5_auditfab WHERE laufendenummer = 2"
            << "Groß°";
    }
    void windows1252LooksLikeUtf8()
    {
        QFETCH(QString, datei);
        QFETCH(QString, von);
        QFETCH(QString, nach);
        QFETCH(QString, sql);
        QFETCH(QString, erwartet);
        Env env;
        OPEN_AUDIT(env);
        auto d = datensatz();
        bool ersetzt = false;
        for (QString &zeile : d[datei])
            if (!ersetzt && zeile.contains(von)) {
                zeile.replace(von, nach);
                ersetzt = true;
            }
        QVERIFY(ersetzt);
        QString fehler;
        QCOMPARE(einlesen(env.pfad("in"), d, &fehler), job::End::Return);
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler));
        QCOMPARE(spalte(sql), QStringList{erwartet});
    }

    // Blanks and control characters at the ends of a value are dropped, as the data set's rules say; inside a value
    // a control character refuses the file (badFileLeavesTables).
    void controlCharactersAtValueEnds()
    {
        Env env;
        OPEN_AUDIT(env);
        auto d = datensatz();
        d[QStringLiteral("kostenmodul.csv")] = {QStringLiteral("260100023;1;2;A\u0001 ;\u0002\tB")};
        QString fehler;
        QCOMPARE(einlesen(env.pfad("in"), d, &fehler), job::End::Return);
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler));
        QCOMPARE(spalte(QStringLiteral("SELECT kalkulationsverfahren, leistungsart FROM v5_auditkostenmodul")),
                 QStringList{QStringLiteral("A/B")});
    }

    // A full disk is told in German, naming file and line; the tables stay as they were.
    void fullDisk()
    {
        Env env;
        OPEN_AUDIT(env);
        const QStringList vorher = auditfixture::allRows(A);
        auto d = datensatz();
        // A name longer than a page of the file: its row needs pages the file cannot get.
        d[QStringLiteral("krankenhaus.csv")][0].replace(QStringLiteral("Klinikum Süd"),
                                                        QString(9000, QLatin1Char('x')));
        schreiben(env.pfad("in"), d);
        if (Dialect(A).isPostgres()) {
            db::exec(A, QStringLiteral("CREATE FUNCTION voll() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                                       "'could not extend file \"base/16384/16385\": No space left on device' USING "
                                       "ERRCODE = 'disk_full'; END $$ LANGUAGE plpgsql"));
            db::exec(A, QStringLiteral("CREATE TRIGGER voll BEFORE INSERT ON v5_auditkrankenhaus FOR EACH ROW EXECUTE "
                                       "FUNCTION voll()"));
        } else {
            Query q(A);
            q.open(QStringLiteral("PRAGMA page_count"));
            db::exec(A, QStringLiteral("PRAGMA max_page_count = %1").arg(q.value(0).toLongLong()));
        }
        FakeJobContext ctx;
        QString fehler;
        QCOMPARE(importieren(env.pfad("in"), ctx, &fehler), job::End::Return);
        // The server names the row when it refuses it, not always when a trigger stands for the disk.
        QVERIFY2(
            fehler.startsWith(QStringLiteral("Der Import wurde abgebrochen; die Audit-Daten bleiben unverändert.\n\n"
                                             "krankenhaus.csv")) &&
                fehler.endsWith(QStringLiteral(": Auf dem Datenträger der Datenbank ist kein Platz mehr frei.")),
            qPrintable(fehler));
        QCOMPARE(auditfixture::allRows(A), vorher);
    }

    // A folder that is not chosen, missing or without the files changes nothing and reports no success.
    void folderCheckedFirst_data()
    {
        QTest::addColumn<QString>("ordner");
        QTest::addColumn<QString>("meldung");
        QTest::newRow("not chosen") << ""
                                    << "gibt es nicht";
        QTest::newRow("initial text of the edit") << "16.05.2006"
                                                  << "gibt es nicht";
        QTest::newRow("missing") << "fehlt"
                                 << "gibt es nicht";
        QTest::newRow("without files") << "leer"
                                       << "liegt keine der §21-Dateien";
        // The codes and fees of the set would belong to no case, and the cases stored would be gone.
        QTest::newRow("without fall.csv") << "ohnefall"
                                          << "fehlt die Datei fall.csv";
    }
    void folderCheckedFirst()
    {
        QFETCH(QString, ordner);
        QFETCH(QString, meldung);
        Env env;
        OPEN_AUDIT(env);
        QCOMPARE(einlesen(env.pfad("gut")), job::End::Return);
        const QStringList vorher = auditfixture::allRows(A);
        QVERIFY(!vorher.isEmpty());
        QDir().mkpath(env.pfad("leer"));
        QVERIFY(QFile(env.pfad("leer/andere.csv")).open(QIODevice::WriteOnly));
        auto ohneFall = datensatz();
        ohneFall.remove(QStringLiteral("fall.csv"));
        schreiben(env.pfad("ohnefall"), ohneFall);
        const QString pfad = ordner.isEmpty() || ordner.contains('.') ? ordner : env.pfad(ordner);
        FakeJobContext ctx;
        QString fehler;
        QCOMPARE(importieren(pfad, ctx, &fehler), job::End::Return);
        QVERIFY2(fehler.contains(meldung), qPrintable(fehler));
        QVERIFY(!ctx.messageTexts().contains(QStringLiteral("Import der §21-Daten erfolgreich!")));
        QCOMPARE(auditfixture::allRows(A), vorher);
    }

    // A cancel rolls back what the run stored; the file names match without regard to case.
    void cancelLeavesTables()
    {
        Env env;
        OPEN_AUDIT(env);
        QCOMPARE(einlesen(env.pfad("gut")), job::End::Return);
        const QStringList vorher = inhalt();
        auto zwei = datensatz();
        zwei[QStringLiteral("krankenhaus.csv")][0].replace(QStringLiteral("Klinikum Süd"),
                                                           QStringLiteral("Klinikum Nord"));
        schreiben(env.pfad("zwei"), zwei);
        QVERIFY(QFile::rename(env.pfad("zwei/ausbildung.csv"), env.pfad("zwei/Ausbildung.csv")));

        FakeJobContext nein;
        nein.cancelAtAsk = 11; // the line of fall.csv; "Nein" goes on
        nein.answers = {false};
        QCOMPARE(importieren(env.pfad("zwei"), nein), job::End::Return);
        QCOMPARE(nein.questions, QStringList{job::cancelQuestion()});
        QCOMPARE(spalte(QStringLiteral("SELECT krankenhausname FROM v5_auditkrankenhaus")),
                 QStringList{"Klinikum Nord"});
        QCOMPARE(spalte(QStringLiteral("SELECT COUNT(*) FROM v5_auditausbildung")), QStringList{"1"});

        FakeJobContext nochmal;
        QCOMPARE(importieren(env.pfad("gut"), nochmal), job::End::Return);
        FakeJobContext ja;
        ja.cancelAtAsk = 11;
        QCOMPARE(importieren(env.pfad("zwei"), ja), job::End::Cancelled);
        QVERIFY(ja.messages.isEmpty());
        QCOMPARE(inhalt(), vorher);
    }

    // Empty tables give ten files of their header lines.
    void exportEmptyTables()
    {
        Env env;
        OPEN_AUDIT(env);
        FakeJobContext ctx;
        QCOMPARE(exportieren(env.pfad("aus"), true, ctx), job::End::Return);
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Export erfolgreich!")});
        for (const auto &d : P21Datensatz::exportReihenfolge())
            QCOMPARE(lesen(env.pfad("aus/" + d.name)), ansi::encode(d.kopfzeile()) + "\r\n");
    }

    // A value holding ";" would shift its line: the export stops and names where; that file is not written.
    // Without a chosen folder nothing is written at all.
    void exportRefuses()
    {
        Env env;
        OPEN_AUDIT(env);
        QCOMPARE(einlesen(env.pfad("in")), job::End::Return);
        db::exec(A, QStringLiteral("UPDATE v5_auditfall SET patientennummer = 'Pat;2' WHERE khinterneskennzeichen = "
                                   "'1002'"));
        FakeJobContext ctx;
        QString fehler;
        QCOMPARE(exportieren(env.pfad("aus"), false, ctx, &fehler), job::End::Return);
        QVERIFY2(fehler.contains(QStringLiteral("fall.csv, Zeile 3 (Fall 1002), Feld „Patientennummer“")),
                 qPrintable(fehler));
        QCOMPARE(QDir(env.pfad("aus")).entryList(QDir::Files), QStringList());
        QVERIFY(!ctx.messageTexts().contains(QStringLiteral("Export erfolgreich!")));

        FakeJobContext leer;
        QCOMPARE(P21Export(A, QString(), false).run(leer), job::End::Return);
        QCOMPARE(leer.messageTexts(),
                 QStringList{QStringLiteral("Bitte wählen Sie zuerst das Exportverzeichnis aus.")});
    }

    // A cancel is asked before the first row of a file with a cancel test; the files of the export before stay as
    // they were (the ten files are replaced as one set), and no success is told.
    void exportCancel()
    {
        Env env;
        OPEN_AUDIT(env);
        const QMap<QString, QByteArray> vorher = fruehererExport(env.pfad("in"), env.pfad("aus"));
        QCOMPARE(vorher.size(), 10);
        db::exec(A, QStringLiteral("UPDATE v5_auditfall SET patientennummer = 'neu'"));
        FakeJobContext ctx;
        ctx.cancelAtAsk = 1;
        QCOMPARE(exportieren(env.pfad("aus"), false, ctx), job::End::Cancelled);
        QCOMPARE(ctx.questions, QStringList{job::cancelQuestion()});
        QVERIFY(ctx.messages.isEmpty());
        QCOMPARE(exportDateien(env.pfad("aus")), vorher);
        FakeJobContext leer;
        leer.cancelAtAsk = 1;
        QCOMPARE(exportieren(env.pfad("leer"), false, leer), job::End::Cancelled);
        QCOMPARE(exportDateien(env.pfad("leer")), (QMap<QString, QByteArray>()));
    }

    // An export that fails at its last file leaves the ten files of the export before, never a new fall.csv beside
    // an old ops.csv, and no temporary file.
    void exportReplacesSetWhole()
    {
        Env env;
        OPEN_AUDIT(env);
        const QMap<QString, QByteArray> vorher = fruehererExport(env.pfad("in"), env.pfad("aus"));
        QCOMPARE(vorher.size(), 10);
        db::exec(A, QStringLiteral("UPDATE v5_auditfall SET patientennummer = 'neu'"));
        db::exec(A, QStringLiteral("UPDATE v5_auditops SET lokalisation = 'R;L'"));
        FakeJobContext ctx;
        QString fehler;
        QCOMPARE(exportieren(env.pfad("aus"), false, ctx, &fehler), job::End::Return);
        QVERIFY2(fehler.contains(QStringLiteral("ops.csv, Zeile 2 (Fall 1001), Feld „Lokalisation“")),
                 qPrintable(fehler));
        QVERIFY(!ctx.messageTexts().contains(QStringLiteral("Export erfolgreich!")));
        QCOMPARE(exportDateien(env.pfad("aus")), vorher);
    }

    // Another workstation imports a new data set between two files of the export: every file is the state before
    // (on PostgreSQL the import commits beside the export, on SQLite its commit waits for the export's reads and,
    // here after a short wait, is refused whole), never the old cases beside the new set's codes.
    void exportDuringImport()
    {
        Env env;
        OPEN_AUDIT(env);
        const QMap<QString, QByteArray> vorher = fruehererExport(env.pfad("in"), env.pfad("vorher"));
        QCOMPARE(vorher.size(), 10);
        auto neu = datensatz();
        neu[QStringLiteral("fall.csv")][0].replace(QStringLiteral("P-77"), QStringLiteral("P-neu"));
        neu[QStringLiteral("icd.csv")][0].replace(QStringLiteral("A01.0"), QStringLiteral("A09.9"));
        neu[QStringLiteral("ops.csv")][0].replace(QStringLiteral("531a12"), QStringLiteral("8930"));
        schreiben(env.pfad("neu"), neu);

        DatabaseLocation andere = location;
        andere.busyTimeoutMs = 300;
        const QString B = QStringLiteral("p21_andere");
        db::open(andere, B);
        verbindungEinrichten(B);
        const auto schliessen = qScopeGuard([&B] { db::close(B); });
        HaltKontext ctx;
        ctx.haltBei = P21Datensatz::datei(QStringLiteral("icd.csv"))->exportLabel;
        FakeJobContext importKontext;
        QString importFehler = QStringLiteral("-");
        ctx.dort = [&] {
            P21Import imp(B, env.pfad("neu"));
            imp.run(importKontext);
            importFehler = imp.fehler;
        };
        ctx.weiter.release();
        QCOMPARE(exportieren(env.pfad("aus"), false, ctx), job::End::Return);
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Export erfolgreich!")});
        QCOMPARE(exportDateien(env.pfad("aus")), vorher);
        if (backend == QLatin1String("postgres")) {
            QVERIFY2(importFehler.isEmpty(), qPrintable(importFehler));
        } else {
            QVERIFY2(importFehler.contains(QStringLiteral("ein anderes Programm liest gerade aus ihr")),
                     qPrintable(importFehler));
            FakeJobContext wieder;
            QCOMPARE(P21Import(B, env.pfad("neu")).run(wieder), job::End::Return);
            QCOMPARE(wieder.messageTexts(), QStringList{QStringLiteral("Import der §21-Daten erfolgreich!")});
        }
        // The new set does change what the export writes, in the three files.
        QCOMPARE(exportieren(env.pfad("danach")), job::End::Return);
        for (const char *name : {"fall.csv", "icd.csv", "ops.csv"})
            QVERIFY2(lesen(env.pfad("danach/") + QLatin1String(name)) != vorher.value(QLatin1String(name)), name);
    }

    // Rows of one case with one running number (lines of a case that were not consecutive) keep the order they
    // were stored in, also after an auditor's edit, which on the server moves a row's physical place.
    void exportOrderOfEqualNumbers()
    {
        Env env;
        OPEN_AUDIT(env);
        auto d = datensatz();
        d[QStringLiteral("icd.csv")] = {
            QStringLiteral("260100023;0;1001;HD;2007;A01.0;;;"), QStringLiteral("260100023;0;1002;HD;2007;C03;;;"),
            QStringLiteral("260100023;0;1001;ND;2007;B02.1;;;"), QStringLiteral("260100023;0;1002;ND;2007;E05;;;"),
            QStringLiteral("260100023;0;1001;ND;2007;D04;;;")};
        QCOMPARE(einlesen(env.pfad("in"), d), job::End::Return);
        QCOMPARE(spalte(QStringLiteral("SELECT DISTINCT laufendenummer FROM v5_auditicd")), QStringList{"1"});
        const QStringList erwartet = {"260100023;0;1001;HD;2007;A01.0;;;", "260100023;0;1001;ND;2007;B02.1;;;",
                                      "260100023;0;1001;ND;2007;D04;;;",   "260100023;0;1002;HD;2007;C03;;;",
                                      "260100023;0;1002;ND;2007;E05;;;",   ""};
        QCOMPARE(exportieren(env.pfad("vorher")), job::End::Return);
        QCOMPARE(zeilen(env.pfad("vorher/icd.csv")).mid(1), erwartet);
        // The main diagnoses are reviewed first, then the others.
        for (const char *kode : {"A01.0", "C03", "B02.1"})
            db::exec(A, QStringLiteral("UPDATE v5_auditicd SET aud_bemerkung = 'geprüft' WHERE diagnoseschluessel = ?"),
                     {QString::fromLatin1(kode)});
        QCOMPARE(exportieren(env.pfad("nachher")), job::End::Return);
        QCOMPARE(zeilen(env.pfad("nachher/icd.csv")).mid(1), erwartet);
    }
};

QTEST_GUILESS_MAIN(TestP21Import)
#include "tst_p21import.moc"

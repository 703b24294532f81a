// Imports generated ADT messages (half admissions of new cases, half code messages with two diagnoses and a
// procedure each on those cases) with the HL7 import into a fresh SQLite audit database, and runs the same rows'
// statements through the sqlite3 shell into an audit database of the same schema, one transaction per message in
// both; prints both times and their ratio. With --pg the audit database is a database of its own on that server, and
// psql runs the same statements, one transaction per message, in another one.
//
//   bench_hl7_import [messages] [--pg postgresql://user@host:port/db]
#include "audit/auditdb.h"
#include "audit/hl7import.h"
#include "benchutil.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "quietcontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

using namespace audit;

namespace {

struct Fall {
    QString nummer, nachname, vorname, geburt, aufnahme, geschlecht, plz;
    QStringList diagnosen;
    QString prozedur;
};

QString sql(const QString &s)
{
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

QString datum(const QString &ziffern)
{
    const QDateTime t = QDateTime::fromString(ziffern, QStringLiteral("yyyyMMddHHmmss"));
    return sql(t.toString(Qt::ISODate));
}

int run(const QTemporaryDir &dir, int nachrichten, const QString &pg)
{
    QTextStream out(stdout);
    const QString pfad = dir.filePath(QStringLiteral("hl7"));
    QRandomGenerator rnd(7);
    const QStringList namen = {QStringLiteral("Müller"), QStringLiteral("Schmidt"), QStringLiteral("Weiß"),
                               QStringLiteral("Özdemir"), QStringLiteral("Becker")};
    const QStringList icd = {QStringLiteral("I10.00"), QStringLiteral("E11.90"), QStringLiteral("J18.9"),
                             QStringLiteral("K80.20"), QStringLiteral("N39.0")};
    const QStringList ops = {QStringLiteral("5-470.0"), QStringLiteral("1-632.0"), QStringLiteral("3-200")};
    const int faelle = nachrichten / 2;
    QList<Fall> liste;
    for (int i = 0; i < faelle; ++i) {
        Fall f;
        f.nummer = QStringLiteral("F%1").arg(i + 1, 7, 10, QLatin1Char('0'));
        f.nachname = namen.at(int(rnd.bounded(namen.size())));
        f.vorname = QStringLiteral("Vorname%1").arg(i);
        f.geburt = QStringLiteral("%1%2%3")
                       .arg(1930 + rnd.bounded(70))
                       .arg(1 + rnd.bounded(12), 2, 10, QLatin1Char('0'))
                       .arg(1 + rnd.bounded(28), 2, 10, QLatin1Char('0')) +
                   QStringLiteral("000000");
        // The day's placeholder apart from the digits after it: "%1083000" would read as placeholder %10.
        f.aufnahme =
            QStringLiteral("200701%1").arg(1 + rnd.bounded(28), 2, 10, QLatin1Char('0')) + QStringLiteral("083000");
        f.geschlecht = rnd.bounded(2) ? QStringLiteral("M") : QStringLiteral("F");
        f.plz = QString::number(10000 + rnd.bounded(89999));
        f.diagnosen = {icd.at(int(rnd.bounded(icd.size()))), icd.at(int(rnd.bounded(icd.size())))};
        if (f.diagnosen.at(0) == f.diagnosen.at(1))
            f.diagnosen[1] = QStringLiteral("Z99.9");
        f.prozedur = ops.at(int(rnd.bounded(ops.size())));
        liste << f;
    }
    const auto schreiben = [&](const QString &ereignis, const QString &name, const QStringList &segmente) {
        const QString ordner = QDir(pfad).filePath(ereignis);
        QFile h(QDir(ordner).filePath(name + QStringLiteral(".HL7")));
        h.open(QIODevice::WriteOnly);
        h.write(ansi::encode(segmente.join(QLatin1Char('\r')) + QLatin1Char('\r')));
        QFile s(QDir(ordner).filePath(name + QStringLiteral(".sem")));
        s.open(QIODevice::WriteOnly);
    };
    QDir().mkpath(QDir(pfad).filePath(QStringLiteral("A01")));
    QDir().mkpath(QDir(pfad).filePath(QStringLiteral("A13")));
    const QString pv1Luecke = QString(QStringLiteral("|")).repeated(41);
    for (const Fall &f : std::as_const(liste)) {
        const QString msh = QStringLiteral("MSH|^~\\&|KIS|KH|ECAT|KH|20070601120000||ADT^A01|%1|P|2.3").arg(f.nummer);
        const QString pid = QStringLiteral("PID|||P%1^^^KH|%1|%2^%3||%4|%5|||Weg 1^^Ort^^%6^DE")
                                .arg(f.nummer, f.nachname, f.vorname, f.geburt, f.geschlecht, f.plz);
        schreiben(QStringLiteral("A01"), f.nummer,
                  {msh, QStringLiteral("EVN|A01|20070601120000"), pid,
                   QStringLiteral("PV1||I|STA^ZI^BE^INN") + pv1Luecke + f.aufnahme + QLatin1Char('|'),
                   QStringLiteral("IN1|1|AOK|101234567")});
        schreiben(QStringLiteral("A13"), f.nummer,
                  {msh, QStringLiteral("EVN|A13|20070601120000"), pid,
                   QStringLiteral("PV1||I|STA^ZI^BE^INN") + pv1Luecke + f.aufnahme + QLatin1Char('|'),
                   QStringLiteral("DG1|1|ICD10GM2007|x^y^z^%1^Diagnose||%2").arg(f.diagnosen.at(0), f.aufnahme),
                   QStringLiteral("DG1|2|ICD10GM2007|x^y^z^%1^Diagnose||%2").arg(f.diagnosen.at(1), f.aufnahme),
                   QStringLiteral("PR1|1|OPS301V2007|%1|Prozedur|%2").arg(f.prozedur, f.aufnahme),
                   QStringLiteral("IN1|1|AOK|101234567")});
    }
    out << faelle * 2 << " messages for " << faelle << " cases written\n";
    out.flush();

    qint64 importMs = 0;
    const auto ort = [&dir, &pg](const QString &datei, const QString &name) {
        DatabaseLocation loc;
        loc.file = dir.filePath(datei);
        if (!pg.isEmpty())
            loc = benchutil::freshPgDatabase(pg, QStringLiteral("quendal_bench_") + name);
        return loc;
    };
    const auto schemaDatenbank = [](const DatabaseLocation &loc, const QString &name) {
        auto d = std::make_unique<AuditDatabase>([loc] { return loc; }, name);
        d->ensureOpen();
        return d;
    };
    {
        const auto database =
            schemaDatenbank(ort(QStringLiteral("audit.db"), QStringLiteral("bench")), QStringLiteral("bench"));
        QuietContext ctx;
        Hl7Import imp(QStringLiteral("bench"), pfad);
        QElapsedTimer t;
        t.start();
        imp.run(ctx);
        importMs = t.elapsed();
        if (!ctx.error.isEmpty()) {
            out << "import failed: " << ctx.error << "\n";
            return 1;
        }
        if (imp.angewandt != faelle * 2) {
            out << "import applied " << imp.angewandt << " messages\n";
            return 1;
        }
        // Every admission is a time stamp the import converts: none may be stored as the no-date value.
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("bench"), false));
        db::run(q, QStringLiteral("SELECT COUNT(*) FROM v5_ecatfall WHERE aufnahmedatum = ?"), {leeresDatum()});
        if (q.next() && q.value(0).toInt() != 0) {
            out << q.value(0).toInt() << " cases stored without their admission time\n";
            return 1;
        }
    }
    // The same rows in the same tables, one transaction per message, through the shell.
    const DatabaseLocation zweite = ort(QStringLiteral("sqlite3.db"), QStringLiteral("bench2"));
    schemaDatenbank(zweite, QStringLiteral("bench2"));
    db::close(QStringLiteral("bench2"));
    QString script;
    if (pg.isEmpty()) {
        script = QStringLiteral(".bail on\n");
        for (const QString &s : db::sqliteSettings(dir.filePath(QStringLiteral("sqlite3.db"))))
            script += s + QStringLiteral(";\n");
    }
    const QString leer = sql(QString());
    const QString keinDatum = sql(QStringLiteral("1900-01-01T00:00:00"));
    for (const Fall &f : std::as_const(liste))
        script +=
            QStringLiteral("BEGIN;\nINSERT INTO v5_ecatfall (pruefung, fallnummer, fachbereich, nachname, vorname, "
                           "geburtsdatum, geschlecht, alterinjahren, aufnahmedatum, aud_aufnahmedatum, "
                           "entlassungsdatum, aud_entlassungsdatum, entlassungsgrund, letzteaenderung, geprueft, "
                           "ikderkrankenkasse, geburtsjahr, geburtsmonat, plz, patientennummer, quelle, "
                           "groupingdatum, aufnahmenummer, verweildauer, alterintagen, aufnahmeanlass, "
                           "aufnahmegrund, aufnahmegewicht, beurlaubungstage, beatmungsstunden, "
                           "drgausdateientgelte, fab301, fehlernummer, statusnummer, drg_kh, drg_aud, cm_kh, "
                           "cm_aud, krankenhausid, ik, entlassenderstandort, interkurrentedialysen, "
                           "behandlungsbeginnvorstationaer, behandlungstagevorstationaer, "
                           "behandlungsendenachstationaer, behandlungstagenachstationaer, ikdesverlegendenkh, "
                           "belegungstageausserhalb, aud_aufnahmegewicht, aud_aufnahmeanlass, "
                           "aud_entlassungsgrund, aud_beatmungsstunden, aud_bemerkung) VALUES ('ok', %1, 'INN', "
                           "%2, %3, %4, %5, 50, %6, %6, %7, %7, '', %7, 'n', '101234567', 1960, 5, %8, %9, 'hl7', "
                           "%7, '', 0, 0, '', '', 0, 0, '', '', '', '', 0, '', '', '', '', '', '', 0, 0, %7, 0, "
                           "%7, 0, '', 0, 0, '', '', '', '');\nCOMMIT;\n")
                .arg(sql(f.nummer), sql(f.nachname), sql(f.vorname), datum(f.geburt), sql(f.geschlecht.toLower()),
                     datum(f.aufnahme), keinDatum, sql(f.plz), sql(QStringLiteral("P") + f.nummer));
    for (const Fall &f : std::as_const(liste)) {
        script += QStringLiteral("BEGIN;\n");
        int nr = 0;
        for (const QString &d : f.diagnosen)
            script +=
                QStringLiteral("INSERT INTO v5_ecatdiagnosen (pruefung, laufendenummer, fallnummer, art, version, "
                               "kh_kode, kh_bezeichnung, aud_kode, aud_bezeichnung, aud_bemerkung, ik, "
                               "entlassenderstandort, lokalisation, sekundaerkode, sekundaerkodelokalisation, "
                               "quelle, datum_aenderung, benutzer_aenderung) VALUES ('', %1, %2, '', '2007', %3, "
                               "'Diagnose', '', '', '', '', 0, '', '', '', 'hl7', %4, '');\n")
                    .arg(++nr)
                    .arg(sql(f.nummer), sql(d), keinDatum);
        script +=
            QStringLiteral("INSERT INTO v5_ecatprozeduren (pruefung, laufendenummer, fallnummer, version, kh_kode, "
                           "kh_bezeichnung, aud_kode, aud_bezeichnung, aud_bemerkung, ik, entlassenderstandort, "
                           "lokalisation, opsdatum, beleganaesthesist, beleghebamme, quelle, datum_aenderung, "
                           "benutzer_aenderung) VALUES ('', 1, %1, '2007', %2, 'Prozedur', '', '', '', '', 0, '', "
                           "%3, '', '', 'hl7', %4, '');\n")
                .arg(sql(f.nummer), sql(f.prozedur), datum(f.aufnahme), keinDatum);
        script += QStringLiteral("UPDATE v5_ecatfall SET geschlecht = %1, alterinjahren = 50, aufnahmedatum = %2, "
                                 "entlassungsgrund = '', entlassungsdatum = %3, ikderkrankenkasse = '101234567', "
                                 "geburtsjahr = 1960, geburtsmonat = 5, plz = %4, geburtsdatum = %5 WHERE fallnummer = "
                                 "%6;\nCOMMIT;\n")
                      .arg(sql(f.geschlecht.toLower()), datum(f.aufnahme), keinDatum, sql(f.plz), datum(f.geburt),
                           sql(f.nummer));
    }
    if (!pg.isEmpty()) {
        const benchutil::Shell psql = benchutil::psql(benchutil::pgUri(zweite), script);
        if (!psql.started || psql.exitCode != 0) {
            out << "psql failed: " << QString::fromUtf8(psql.standardError) << "\n";
            return 1;
        }
        out << "HL7 import:        " << importMs << " ms\n";
        out << "psql same rows:    " << psql.ms << " ms\n";
        out << "ratio:             " << benchutil::ratio(importMs, psql.ms) << " (target: within 3.00)\n";
        return 0;
    }
    QProcess sqlite;
    QElapsedTimer t;
    t.start();
    sqlite.start(QStringLiteral("sqlite3"), {dir.filePath(QStringLiteral("sqlite3.db"))});
    if (!sqlite.waitForStarted()) {
        out << "sqlite3 is not installed\n";
        return 1;
    }
    sqlite.write(script.toUtf8());
    sqlite.closeWriteChannel();
    sqlite.waitForFinished(-1);
    const qint64 sqliteMs = t.elapsed();
    if (sqlite.exitCode() != 0) {
        out << "sqlite3 failed: " << sqlite.readAllStandardError() << "\n";
        return 1;
    }
    out << "HL7 import:        " << importMs << " ms\n";
    out << "sqlite3 same rows: " << sqliteMs << " ms\n";
    out << "ratio:             " << QString::number(double(importMs) / double(qMax<qint64>(1, sqliteMs)), 'f', 2)
        << " (target: within 3.00)\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString pg = benchutil::pgArgument(app.arguments());
    const int nachrichten = argc > 1 && !app.arguments().at(1).startsWith(QLatin1String("--"))
                                ? qMax(2, QString::fromLocal8Bit(argv[1]).toInt())
                                : 10000;
    QTemporaryDir dir;
    try {
        return run(dir, nachrichten, pg);
    } catch (const DbError &e) {
        QTextStream(stderr) << e.text() << "\n";
        return 1;
    } catch (const std::exception &e) {
        QTextStream(stderr) << e.what() << "\n";
        return 1;
    }
}

// Imports generated ADT messages (half admissions of new cases, half code messages with two diagnoses and a
// procedure each on those cases) with the HL7 import into a fresh audit database, in a process of its own started
// afresh for every round, as the automatic import runs in a quendal; and runs the same rows' statements through the
// sqlite3 shell (or, with --pg, psql) into an audit database of the same schema, one transaction per message in
// both; round after round, in turn; prints both sides' median and best and their ratio. With --pg the audit
// databases are databases of their own on that server.
//
// With --codes, one case's message of that many codes (three quarters diagnoses, a quarter procedures) after its
// admission, for each count given, against the same rows inserted by the shell in one transaction: the import's
// time should grow with the count, not with its square. A run that fails prints its time and the failure. With
// --again the same codes come once more in a later message, as a hospital system sends a case's whole list again:
// each then changes its stored row (the yardstick stays the one insert of the rows).
//
//   bench_hl7_import [messages] [--pg postgresql://user@host:port/db] [--rounds N]
//   bench_hl7_import --codes [count ...] [--again] [--pg postgresql://user@host:port/db] [--rounds N]
#include "audit/auditdb.h"
#include "audit/hl7import.h"
#include "benchutil.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "quietcontext.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

using namespace audit;

namespace {

// One generated case. The messages and the shell's statements are both built from it, so a new
// field has to be brought into both. `geburt` and `aufnahme` hold digits in the form
// yyyyMMddHHmmss, as the messages carry them.
struct Fall {
    QString nummer, nachname, vorname, geburt, aufnahme, geschlecht, plz;
    QStringList diagnosen;
    QString prozedur;
};

// A value as an SQL literal: quotes inside are doubled, so O'Neil becomes 'O''Neil', and an empty
// string becomes ''. The copy is needed because replace() changes the string it is called on.
QString sql(const QString &s)
{
    return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Turns the digits of a message into the quoted ISO form used in the scripts: 20070115083000
// becomes '2007-01-15T08:30:00'. Digits that do not fit the pattern give an invalid date and so
// ''.
QString datum(const QString &ziffern)
{
    const QDateTime t = QDateTime::fromString(ziffern, QStringLiteral("yyyyMMddHHmmss"));
    return sql(t.toString(Qt::ISODate));
}

// An audit database with its schema, closed again.
void schemaDatenbank(const DatabaseLocation &loc)
{
    {
        // The inner block ends the object's life before the connection it used is closed by name.
        AuditDatabase d([loc] { return loc; }, QStringLiteral("schema"));
        d.ensureOpen();
    }
    db::close(QStringLiteral("schema"));
}

// The messages of a round: the folder tree copied.
void kopieren(const QString &von, const QString &nach)
{
    // Subfolders are walked too, and the path below `von` is kept: A13/m1.HL7 lands as A13/m1.HL7
    // below `nach`.
    QDirIterator it(von, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString datei = it.next();
        const QString ziel = QDir(nach).filePath(QDir(von).relativeFilePath(datei));
        // QFile::copy() creates no folders, so the target's folder is made first. It does not
        // overwrite either: a file left from an earlier round would end the run with the exception
        // below, which is why callers empty the target beforehand.
        QDir().mkpath(QFileInfo(ziel).path());
        if (!QFile::copy(datei, ziel))
            throw std::runtime_error("cannot copy " + datei.toStdString());
    }
}

// The timed run in a process of its own: the HL7 import of the messages below `ordner` into a fresh audit database
// (a file or a server address), its schema made first, outside the time. Every message must be applied, and every
// admission stored with its time. With `weiter` (--codes) a failure is printed with the time, not ended on, so that
// the parent shows how long the run took before it failed.
int importieren(const QString &ordner, const QString &setting, bool weiter)
{
    const DatabaseLocation loc = benchutil::locationOf(setting);
    const QString c = QStringLiteral("bench");
    AuditDatabase database([loc] { return loc; }, c);
    database.ensureOpen();
    // Counted before the import, which moves the messages away. Each message has one .sem file
    // beside its .HL7 file, so the number of .sem files is the number of messages.
    int nachrichten = 0;
    for (QDirIterator it(ordner, {QStringLiteral("*.sem")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();
         it.next())
        ++nachrichten;
    QuietContext ctx;
    Hl7Import imp(c, ordner);
    // Only the import itself is timed; opening the database, making the schema and counting the
    // files are done by now.
    QElapsedTimer t;
    t.start();
    imp.run(ctx);
    const qint64 ms = t.elapsed();
    // Either sign is enough: an error reported through the context, or fewer messages applied than
    // were laid out.
    if (!ctx.error.isEmpty() || imp.angewandt != nachrichten) {
        if (!weiter) {
            QTextStream(stderr) << "import applied " << imp.angewandt << " of " << nachrichten << " messages\n";
            return 1;
        }
        // kodes() looks for a line beginning with "failed: ", so this prefix belongs to both.
        // simplified() turns line breaks into blanks, which keeps a long error on the one line the
        // parent reads.
        QTextStream(stdout) << "failed: " << QString(ctx.error + imp.abgewiesen.join(QLatin1Char(' '))).simplified()
                            << "\n";
    } else {
        // A case without its admission time would still count as applied, so the stored rows are
        // asked for the empty date. The `false` takes the connection as it is, without opening it.
        // A hit ends the run with 1 even under `weiter`.
        QSqlQuery q(QSqlDatabase::database(c, false));
        db::run(q, QStringLiteral("SELECT COUNT(*) FROM v5_ecatfall WHERE aufnahmedatum = ?"), {leeresDatum()});
        if (q.next() && q.value(0).toInt() != 0) {
            QTextStream(stderr) << q.value(0).toInt() << " cases stored without their admission time\n";
            return 1;
        }
    }
    // Reached after a failed import too when `weiter` is set, so the parent gets a time in both
    // cases.
    benchutil::reportTime(ms);
    return 0;
}

// The yardstick: the script's statements run by sqlite3 (or psql) into a fresh audit database of the same schema;
// its milliseconds.
qint64 schale(const QTemporaryDir &dir, const QString &pg, const QString &script)
{
    // The names differ from those of the import's target, so the two sides of a round do not touch
    // each other's database.
    const DatabaseLocation zweite =
        benchutil::freshTarget(dir, QStringLiteral("sqlite3.db"), pg, QStringLiteral("quendal_bench_bench2"));
    // The schema is made through the program before the shell starts, so the shell's time covers
    // the script and not the creation of the tables.
    schemaDatenbank(zweite);
    if (!pg.isEmpty()) {
        const benchutil::Shell psql = benchutil::psql(benchutil::pgUri(zweite), script);
        if (!psql.started || psql.exitCode != 0)
            throw std::runtime_error("psql failed: " + psql.standardError.toStdString());
        return psql.ms;
    }
    // Without .bail the sqlite3 shell carries on after a failing statement when it reads a script,
    // and the time of a partly inserted set would pass as a result.
    QString settings = QStringLiteral(".bail on\n");
    // SQLite settings belong largely to the connection, so the shell has to be given the ones the
    // platform code names for this file; otherwise the two sides would run under different
    // conditions.
    for (const QString &s : db::sqliteSettings(zweite.file))
        settings += s + QStringLiteral(";\n");
    const benchutil::Shell sqlite = benchutil::sqlite3({zweite.file}, settings + script);
    if (!sqlite.failure().isEmpty())
        throw std::runtime_error(sqlite.failure().toStdString());
    return sqlite.ms;
}

// For each count, writes a template folder of messages and a script with the same codes, then
// times both in turn. The summary lines are kept until the end, so they stand together below the
// output of the rounds.
int kodes(const QTemporaryDir &dir, const QList<int> &anzahlen, bool nochmal, const QString &pg, int rounds)
{
    QTextStream out(stdout);
    const QString pid = QStringLiteral("PID|||P1^^^KH|F1|Muster^Max||19650312083000|M|||Weg 1^^Ort^^50667^DE");
    // The text before the bars ends in field 3 of the segment, and 41 more bars lead to field 44,
    // the admission time in HL7. One bar more or less would put the time into a different field.
    const QString pv1 = QStringLiteral("PV1||I|STA^ZI^BE^INN") + QString(QStringLiteral("|")).repeated(41) +
                        QStringLiteral("20070115083000|");
    const auto schreiben = [](const QString &pfad, const QString &ereignis, const QString &name, const QString &zeit,
                              const QStringList &segmente) {
        const QString ordner = QDir(pfad).filePath(ereignis);
        QDir().mkpath(ordner);
        QFile h(QDir(ordner).filePath(name + QStringLiteral(".HL7")));
        h.open(QIODevice::WriteOnly);
        // Segments are separated by a carriage return, as HL7 wants it, and the last one gets its
        // own. The text is written in the single-byte encoding of ansi::encode(), not as UTF-8.
        h.write(ansi::encode(
            (QStringList{QStringLiteral("MSH|^~\\&|KIS|KH|ECAT|KH|%1||ADT^%2|1|P|2.3").arg(zeit, ereignis)} + segmente)
                .join(QLatin1Char('\r')) +
            QLatin1Char('\r')));
        // Opening for writing is enough to create the empty .sem file; importieren() counts these
        // files as messages.
        QFile s(QDir(ordner).filePath(name + QStringLiteral(".sem")));
        s.open(QIODevice::WriteOnly);
    };
    QStringList zeilen;
    for (int anzahl : anzahlen) {
        const QString vorlage = dir.filePath(QStringLiteral("vorlage%1").arg(anzahl));
        QStringList segmente = {pid, pv1};
        // One transaction around all codes, as they come in one message.
        QString script = QStringLiteral("BEGIN;\n");
        // The division rounds down, and the diagnoses take the rest: 1000 codes are 750 diagnoses
        // and 250 procedures, 10 are 8 and 2. The minimum of 4 set in main() gives 3 and 1, so
        // both tables get rows.
        const int diagnosen = anzahl - anzahl / 4;
        for (int i = 1; i <= anzahl; ++i) {
            if (i <= diagnosen) {
                // One arg() call replaces each %1 in the text, so the running number also makes
                // the code and its name distinct: the seventh is D7.9, "Diagnose 7". The statement
                // below must yield the same values.
                segmente << QStringLiteral("DG1|%1|ICD10GM2007|x^y^z^D%1.9^Diagnose %1").arg(i);
                script += QStringLiteral("INSERT INTO v5_ecatdiagnosen (pruefung, laufendenummer, fallnummer, art, "
                                         "version, kh_kode, kh_bezeichnung, aud_kode, aud_bezeichnung, aud_bemerkung, "
                                         "ik, entlassenderstandort, lokalisation, sekundaerkode, "
                                         "sekundaerkodelokalisation, quelle, datum_aenderung, benutzer_aenderung) "
                                         "VALUES ('', %1, 'F1', '', '2007', 'D%1.9', 'Diagnose %1', '', '', '', '', 0, "
                                         "'', '', '', 'hl7', '1900-01-01T00:00:00', '');\n")
                              .arg(i);
            } else {
                // Procedures are numbered from 1 in their own table: of 1000 codes, number 751 is
                // procedure 1.
                const int nr = i - diagnosen;
                segmente << QStringLiteral("PR1|%1|OPS301V2007|5-%1|Prozedur %1|20070115083000").arg(nr);
                script += QStringLiteral("INSERT INTO v5_ecatprozeduren (pruefung, laufendenummer, fallnummer, "
                                         "version, kh_kode, kh_bezeichnung, aud_kode, aud_bezeichnung, aud_bemerkung, "
                                         "ik, entlassenderstandort, lokalisation, opsdatum, beleganaesthesist, "
                                         "beleghebamme, quelle, datum_aenderung, benutzer_aenderung) VALUES ('', %1, "
                                         "'F1', '2007', '5-%1', 'Prozedur %1', '', '', '', '', 0, '', "
                                         "'2007-01-15T08:30:00', '', '', 'hl7', '1900-01-01T00:00:00', '');\n")
                              .arg(nr);
            }
        }
        script += QStringLiteral("COMMIT;\n");
        // The times in the message headers rise by an hour from the admission to the codes and on
        // to the repeat. The two files named m1 do not collide, since each event has its own
        // folder. The script holds the codes alone, so the import's time includes the admission on
        // top.
        schreiben(vorlage, QStringLiteral("A01"), QStringLiteral("m1"), QStringLiteral("20070115083000"), {pid, pv1});
        schreiben(vorlage, QStringLiteral("A13"), QStringLiteral("m1"), QStringLiteral("20070115093000"), segmente);
        // The repeat needs a name of its own, or it would overwrite the first message. The script
        // stays as it is.
        if (nochmal)
            schreiben(vorlage, QStringLiteral("A13"), QStringLiteral("m2"), QStringLiteral("20070115103000"), segmente);
        out << anzahl << " codes: message of "
            << QFileInfo(QDir(vorlage).filePath(QStringLiteral("A13/m1.HL7"))).size() / 1024 << " KB\n";
        out.flush();
        const QString ordner = dir.filePath(QStringLiteral("hl7"));
        benchutil::Rounds times;
        QString fehlschlag;
        for (int round = 0; round < rounds; ++round) {
            qint64 importMs = 0, otherMs = 0;
            // Emptying the folder, copying and making the database happen out here in the parent;
            // `importMs` is the time that comes back from the child.
            const auto runImport = [&] {
                QDir(ordner).removeRecursively();
                kopieren(vorlage, ordner);
                // A fresh database in each round, so that the codes of the first message are
                // inserted again and do not meet rows stored by the round before.
                const DatabaseLocation ziel =
                    benchutil::freshTarget(dir, QStringLiteral("audit.db"), pg, QStringLiteral("quendal_bench_bench"));
                QList<QByteArray> gedruckt;
                // With the program's name these make the four arguments main() asks for before it
                // enters the child's part.
                importMs = benchutil::timedChild(
                    {QStringLiteral("--import-codes"), ordner,
                     ziel.kind == DatabaseLocation::PostgreSQL ? benchutil::pgUri(ziel) : ziel.file},
                    &gedruckt);
                // If several rounds fail, the text of the last one stays and is printed once after
                // the rounds; the times still count, and the summary line is marked.
                for (const QByteArray &z : std::as_const(gedruckt))
                    if (z.startsWith("failed: "))
                        fehlschlag = QString::fromUtf8(z);
            };
            const auto runOther = [&] { otherMs = schale(dir, pg, script); };
            times.run(out, runImport, runOther, importMs, otherMs);
        }
        if (!fehlschlag.isEmpty())
            out << "  the import " << fehlschlag << "\n";
        const qint64 m = benchutil::median(times.code);
        // The time per 1 000 codes shows how the import grows: 800 ms for 4000 codes are 200 ms.
        // If the figure stays level from count to count, the time grows with the count; if it
        // doubles whenever the count doubles, it grows with the square.
        zeilen << QStringLiteral("%1 codes: import median %2 ms (%3 ms per 1 000 codes), %4 median %5 ms, ratio %6%7")
                      .arg(anzahl)
                      .arg(m)
                      .arg(QString::number(double(m) * 1000.0 / anzahl, 'f', 0))
                      .arg(pg.isEmpty() ? QStringLiteral("sqlite3") : QStringLiteral("psql"))
                      .arg(benchutil::median(times.reference))
                      .arg(QString::number(times.medianRatio(), 'f', 2))
                      .arg(fehlschlag.isEmpty() ? QString() : QStringLiteral(" (FAILED)"));
    }
    out << "\n" << zeilen.join(QLatin1Char('\n')) << "\n";
    return 0;
}

// Generates the cases, writes an admission and a code message for each, builds the script with the
// matching statements, and then lets both sides run in turn. Messages and script are made once,
// before the rounds, and reused in each.
int run(const QTemporaryDir &dir, int nachrichten, const QString &pg, int rounds)
{
    QTextStream out(stdout);
    const QString vorlage = dir.filePath(QStringLiteral("vorlage"));
    const QString &pfad = vorlage;
    // A fixed seed gives the same cases in each run, which keeps results comparable. The values
    // depend on the order of the draws, so an added or moved call of `rnd` changes the data that
    // follows.
    QRandomGenerator rnd(7);
    // Umlauts and ß are among the names, so the import has to decode characters beyond ASCII as
    // well.
    const QStringList namen = {QStringLiteral("Müller"), QStringLiteral("Schmidt"), QStringLiteral("Weiß"),
                               QStringLiteral("Özdemir"), QStringLiteral("Becker")};
    const QStringList icd = {QStringLiteral("I10.00"), QStringLiteral("E11.90"), QStringLiteral("J18.9"),
                             QStringLiteral("K80.20"), QStringLiteral("N39.0")};
    const QStringList ops = {QStringLiteral("5-470.0"), QStringLiteral("1-632.0"), QStringLiteral("3-200")};
    // Two messages per case, so an odd number is rounded down: 5 messages become 2 cases and 4
    // messages.
    const int faelle = nachrichten / 2;
    QList<Fall> liste;
    for (int i = 0; i < faelle; ++i) {
        Fall f;
        // Padded to seven digits, the first case is F0000001. The number also serves as file name
        // and as message number, so it has to be unique.
        f.nummer = QStringLiteral("F%1").arg(i + 1, 7, 10, QLatin1Char('0'));
        f.nachname = namen.at(int(rnd.bounded(namen.size())));
        f.vorname = QStringLiteral("Vorname%1").arg(i);
        // Month and day are padded to two digits, or the fourteen-digit form would break: 1964, 3
        // and 7 give 19640307000000. Days end at 28, so the date exists in each month.
        f.geburt = QStringLiteral("%1%2%3")
                       .arg(1930 + rnd.bounded(70))
                       .arg(1 + rnd.bounded(12), 2, 10, QLatin1Char('0'))
                       .arg(1 + rnd.bounded(28), 2, 10, QLatin1Char('0')) +
                   QStringLiteral("000000");
        // The day's placeholder apart from the digits after it: "%1083000" would read as placeholder %10.
        f.aufnahme =
            QStringLiteral("200701%1").arg(1 + rnd.bounded(28), 2, 10, QLatin1Char('0')) + QStringLiteral("083000");
        f.geschlecht = rnd.bounded(2) ? QStringLiteral("M") : QStringLiteral("F");
        // Yields 10000 to 99998, so the postcode has five digits without padding.
        f.plz = QString::number(10000 + rnd.bounded(89999));
        f.diagnosen = {icd.at(int(rnd.bounded(icd.size()))), icd.at(int(rnd.bounded(icd.size())))};
        // The two draws may hit the same code. The replacement is not in the list above, so the
        // two diagnoses of a case differ.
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
    // The writer above makes no folders, unlike the one in kodes(), and QFile does not create them
    // on opening; so both have to exist before the loop.
    QDir().mkpath(QDir(pfad).filePath(QStringLiteral("A01")));
    QDir().mkpath(QDir(pfad).filePath(QStringLiteral("A13")));
    const QString pv1Luecke = QString(QStringLiteral("|")).repeated(41);
    for (const Fall &f : std::as_const(liste)) {
        const QString msh = QStringLiteral("MSH|^~\\&|KIS|KH|ECAT|KH|20070601120000||ADT^A01|%1|P|2.3").arg(f.nummer);
        // All six values go in with a single arg() call, so a percent sign inside a value could
        // not be taken for a placeholder. The number appears twice: with a P in front as patient
        // number, and plain as case number.
        const QString pid = QStringLiteral("PID|||P%1^^^KH|%1|%2^%3||%4|%5|||Weg 1^^Ort^^%6^DE")
                                .arg(f.nummer, f.nachname, f.vorname, f.geburt, f.geschlecht, f.plz);
        schreiben(QStringLiteral("A01"), f.nummer,
                  {msh, QStringLiteral("EVN|A01|20070601120000"), pid,
                   QStringLiteral("PV1||I|STA^ZI^BE^INN") + pv1Luecke + f.aufnahme + QLatin1Char('|'),
                   QStringLiteral("IN1|1|AOK|101234567")});
        // Repeats the patient, stay and insurance data of the admission and adds the three codes.
        // The case therefore gets its data a second time, which the UPDATE in the script stands
        // for.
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

    // The same rows in the same tables, one transaction per message, through the shell.
    QString script;
    const QString leer = sql(QString());
    // Stands in the date columns for which the messages bring no value.
    const QString keinDatum = sql(QStringLiteral("1900-01-01T00:00:00"));
    // First all admissions, then in the loop below all code messages, each in a transaction of its
    // own: 2000 messages make 1000 and 1000 transactions. Age, birth year and birth month are the
    // same constants for each case; what varies comes from the case's fields. %6 and %7 fill
    // several columns each.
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
        // Starts again for each case, so its diagnoses are numbered 1 and 2.
        int nr = 0;
        // The first arg() call fills the lowest placeholder, %1, with the number; the second then
        // fills %2 to %4 with its three strings in order. For the first case the row begins with
        // '', 1, 'F0000001'.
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
        // Belongs to the same transaction as the three inserts above: the BEGIN before the
        // diagnoses is closed by the COMMIT here.
        script += QStringLiteral("UPDATE v5_ecatfall SET geschlecht = %1, alterinjahren = 50, aufnahmedatum = %2, "
                                 "entlassungsgrund = '', entlassungsdatum = %3, ikderkrankenkasse = '101234567', "
                                 "geburtsjahr = 1960, geburtsmonat = 5, plz = %4, geburtsdatum = %5 WHERE fallnummer = "
                                 "%6;\nCOMMIT;\n")
                      .arg(sql(f.geschlecht.toLower()), datum(f.aufnahme), keinDatum, sql(f.plz), datum(f.geburt),
                           sql(f.nummer));
    }
    Q_UNUSED(leer);
    out << "each round: the import in a process of its own and " << (pg.isEmpty() ? "sqlite3" : "psql")
        << " with the same rows, in turn\n";
    out.flush();

    const QString ordner = dir.filePath(QStringLiteral("hl7"));
    benchutil::Rounds times;
    for (int round = 0; round < rounds; ++round) {
        qint64 importMs = 0, otherMs = 0;
        const auto runImport = [&] {
            // The messages anew: the import moves them to its archive.
            QDir(ordner).removeRecursively();
            // The template folder itself is left alone, so each round starts from the same
            // messages.
            kopieren(vorlage, ordner);
            importMs = benchutil::timedImport(ordner, benchutil::freshTarget(dir, QStringLiteral("audit.db"), pg,
                                                                             QStringLiteral("quendal_bench_bench")));
        };
        // The script is the same in each round too, and schale() makes a new database for it, so
        // its inserts do not meet earlier rows.
        const auto runOther = [&] { otherMs = schale(dir, pg, script); };
        times.run(out, runImport, runOther, importMs, otherMs);
    }
    out << "\n";
    times.print(out, QStringLiteral("HL7 import"), pg.isEmpty() ? QStringLiteral("sqlite3") : QStringLiteral("psql"),
                QStringLiteral("3.00"));
    return 0;
}

} // namespace

// The program plays two parts: as the parent it prepares messages and compares times, and with
// --import or --import-codes it is the child that runs one import.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        // The child's calls are recognised before the command line is checked, since its options
        // are not among those listed there. They differ in how a failure ends: --import gives up
        // with 1, --import-codes prints it along with the time.
        if (args.size() == 4 && args[1] == QLatin1String("--import"))
            return importieren(args[2], args[3], false);
        if (args.size() == 4 && args[1] == QLatin1String("--import-codes"))
            return importieren(args[2], args[3], true);
        // Needed before the check of the command line, because it decides how many plain arguments
        // are allowed: up to 64 counts, or a single number of messages.
        const bool kodeLauf = args.contains(QStringLiteral("--codes"));
        const benchutil::CommandLine line = benchutil::commandLine(
            args, {"bench_hl7_import [messages] [--pg postgresql://user@host:port/db] [--rounds N]\n"
                   "       bench_hl7_import --codes [count ...] [--again] [--pg postgresql://user@host:port/db] "
                   "[--rounds N]",
                   {"--pg", "--rounds"},
                   {"--codes", "--again"},
                   kodeLauf ? 64 : 1});
        if (line.ended())
            return line.exitCode;
        const QString pg = benchutil::pgArgument(args);
        // At least 2 messages, so that there is one case; text that is no number reads as 0 and
        // becomes 2 as well. With --codes the plain arguments are counts and do not matter here.
        const int nachrichten = line.plain.isEmpty() || kodeLauf ? 2000 : qMax(2, line.plain[0].toInt());
        const qsizetype r = args.indexOf(QStringLiteral("--rounds"));
        // A value below 1 is raised to 1, as a median needs at least one round. The default of 5
        // is for the plain run; a run with --codes takes 3 unless --rounds is given.
        const int rounds = r >= 0 && r + 1 < args.size() ? std::max(1, args[r + 1].toInt()) : 5;
        // Caught here, so that the temporary folder goes also when a step fails.
        QTemporaryDir dir;
        if (kodeLauf) {
            QList<int> anzahlen;
            const bool nochmal = args.contains(QStringLiteral("--again"));
            // A smaller count would leave no procedure, since a quarter of it rounds down to 0.
            for (const QString &anzahl : line.plain)
                anzahlen << qMax(4, anzahl.toInt());
            if (anzahlen.isEmpty())
                anzahlen = {1000, 4000, 10000, 16000};
            return kodes(dir, anzahlen, nochmal, pg, r >= 0 ? rounds : 3);
        }
        return run(dir, nachrichten, pg, rounds);
    } catch (const DbError &e) {
        QTextStream(stderr) << e.text() << "\n";
        return 1;
    } catch (const std::exception &e) {
        QTextStream(stderr) << e.what() << "\n";
        return 1;
    }
}

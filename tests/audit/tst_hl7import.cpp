// The HL7 import on SQLite and PostgreSQL: the events applied to the case tables with their history rows, the
// archive below history\<event>\, names found without regard to letter case, and a message that cannot be read,
// applied or archived, which changes nothing and stays in its folder.
#include "audit/auditdb.h"
#include "audit/hl7import.h"
#include "auditfixture.h"
#include "fakejobcontext.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "testdb.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace audit;

namespace {

// Connection name shared by the helpers, the database that OPEN sets up and the import under test.
// Because they all use one connection, a check reads what the run wrote there, and cleanup() has
// to close it before the next row opens a new database under the same name.
const QString A = QStringLiteral("hl7imp_test");
// The import's clock, set to noon on 1 June 2007 so that stamps in history rows can be compared as
// fixed text. Changing it breaks each expected 01.06.2007 12:00:00 next to hl7update. The age of
// 42 expected for a birth on 12.03.1965 fits this day, whereas the completed years at the
// admission on 15.01.2007 would be 41.
const QDateTime kJetzt(QDate(2007, 6, 1), QTime(12, 0));

// Runs a query and gives one text per row, its values joined by slashes, so a whole result
// compares with a list of literals on both engines. A NULL shows as an empty part, as in Z99//neu
// for a diagnosis without a number. Rows come in the order of the query, so a test that expects
// several rows needs an ORDER BY or has to know there is one.
QStringList zeilen(const QString &sql, const QVariantList &werte = {})
{
    Query q(A);
    q.open(sql, werte);
    QStringList out;
    for (q.first(); !q.eof(); q.next()) {
        QStringList r;
        for (int i = 0; i < q.fieldNames().size(); ++i) {
            const QVariant v = q.value(i);
            // The conversion is tried on each value but used only for real date-times and for text
            // that both converts and holds a colon. The colon keeps codes, postcodes and plain
            // numbers as they are, even where the conversion would accept them as a date.
            const QDateTime t = datum(v);
            // Date-times compared as the case tables' text, whatever the engine returns.
            r << (v.typeId() == QMetaType::QDateTime ||
                          (v.typeId() == QMetaType::QString && t.isValid() && q.field(i).contains(QLatin1Char(':')))
                      ? t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                      : q.field(i));
        }
        // Slashes inside a value are not escaped, so test data for these comparisons should not
        // contain one.
        out << r.join(QLatin1Char('/'));
    }
    return out;
}

QStringList alles()
{
    // Reads the three case tables and their three history tables, each row prefixed by its table
    // name. An empty list therefore shows that a message left neither a case, a code nor a history
    // copy behind.
    QStringList out;
    for (const char *t : {"v5_ecatfall", "v5_ecatfallhistory", "v5_ecatdiagnosen", "v5_ecatdiagnosenhistory",
                          "v5_ecatprozeduren", "v5_ecatprozedurenhistory"})
        for (const QString &r : zeilen(QStringLiteral("SELECT * FROM ") + QLatin1String(t)))
            out << QLatin1String(t) + QLatin1Char(':') + r;
    // The queries above name no order, so the rows are sorted to make the result the same on both
    // engines.
    out.sort();
    return out;
}

// Every file below the HL7 path, by its path there.
QStringList baum(const QString &pfad)
{
    // Hidden files are listed too, so a leftover with a leading dot would show up in a comparison.
    // Directories are not: an event folder emptied by the run may stay without any test noticing.
    QStringList out;
    QDirIterator it(pfad, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(pfad).relativeFilePath(it.next());
    // The iterator promises no order, so the expected lists have to be written in plain code point
    // order, capitals first: m1.HL7 before m1.sem.
    out.sort();
    return out;
}

QString pid(const QString &fall, const QString &weiteres = QString())
{
    // The one argument fills both places: pid("4711") gives patient number P-4711^^^KH in PID-3
    // and case number 4711 in PID-4. The import stores PID-3 whole, components included, which is
    // why expected rows show P-4711^^^KH. PID-7 holds the birth time, PID-8 the sex, and the fifth
    // component of PID-11 the postcode 50667.
    return QStringLiteral("PID|||P-%1^^^KH|%1|Muster^Max||19650312083000|F|||Weg 1^^Köln^^50667^DE").arg(fall) +
           weiteres;
}

QString pv1(const QString &aufnahme, const QString &entlassung = QString())
{
    // The text before the bars ends in PV1-3, so 41 more bars put the admission into PV1-44 and
    // the one after it the discharge into PV1-45. The fourth component of PV1-3, CHI, is what a
    // new case gets as its department.
    return QStringLiteral("PV1||I|STA^ZI^BE^CHI") + QString(QStringLiteral("|")).repeated(41) + aufnahme +
           QLatin1Char('|') + entlassung;
}

// The stay of a message whose event writes the admission (A01 to A08, A13).
QString aufenthalt()
{
    // Admission on 15.01.2007 at 12:30:00 with an empty discharge, which leaves a stored discharge
    // date as it is.
    return pv1(QStringLiteral("20070115123000"));
}

// Puts the header before the segments and ends each segment, the last one too, with a carriage
// return. The send time goes into MSH-7, which decides the order in which waiting messages are
// applied. Messages built with the default all carry the same time and are then ordered by their
// names, so m1 comes before m2.
QString nachricht(const QString &ereignis, const QStringList &segmente,
                  const QString &gesendet = QStringLiteral("200701151230"))
{
    // Both values are passed to one arg call, so they are replaced in a single pass and a percent
    // sign inside a value cannot be taken for a place to fill.
    return (QStringList{QStringLiteral("MSH|^~\\&|KIS|KH|ECAT|KH|%2||ADT^%1|1|P|2.3").arg(ereignis, gesendet)} +
            segmente)
               .join(QLatin1Char('\r')) +
           QLatin1Char('\r');
}

// Writes a pair into the event folder, the message in the ANSI code page.
void ablegen(const QString &pfad, const QString &ordner, const QString &sem, const QString &hl7, const QString &text)
{
    // Creates the event folder together with the HL7 path above it. OPEN only names that path, so
    // it is the first ablegen of a test that makes it exist; a run on a path that is not there
    // ends with an error.
    const QString dir = QDir(pfad).filePath(ordner);
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(hl7));
    // A failed QVERIFY returns from this helper only. The test is marked as failed, but its
    // function goes on with the next statement.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ansi::encode(text));
    // The message file is closed, and so written out, before the ready file is created. That is
    // the order an engine has to keep, because the ready file announces that the message is
    // complete.
    f.close();
    // The ready file stays empty; its name and its being there are all these tests give the
    // import.
    QFile s(QDir(dir).filePath(sem));
    QVERIFY(s.open(QIODevice::WriteOnly));
}

// The usual case: a pair of the same base name with the default send time. Tests that need another
// send time or names that do not match call the longer overload.
void ablegen(const QString &pfad, const QString &ereignis, const QString &name, const QStringList &segmente)
{
    ablegen(pfad, ereignis, name + QStringLiteral(".sem"), name + QStringLiteral(".HL7"),
            nachricht(ereignis, segmente));
}

QStringList dateien(const QString &pfad, const QString &ordner)
{
    // A folder that does not exist gives an empty list, just like an empty one, so this cannot
    // tell whether the run removed an event folder. Sorting by name is case-sensitive, which puts
    // X.SEM before x.hl7.
    QStringList l = QDir(QDir(pfad).filePath(ordner)).entryList(QDir::Files, QDir::Name);
    return l;
}

// What a run left behind, copied out of the import so that tests can look at it after the import
// object is gone. The job context beside it holds what the user would have been shown: messages
// with their kind and the progress texts.
struct Lauf {
    FakeJobContext ctx;
    // Set when the run had to stop, as for a full disk, a locked database or an archive that
    // cannot be written; the message it stopped at stays where it was. A message that is merely
    // refused leaves this empty.
    QString fehler;
    // Notes on messages that were archived although they changed nothing, such as one without a
    // case number or a merge that does not find its old case.
    QStringList hinweise;
    // One text for each refused message, beginning with event folder and ready file, as in
    // A13/m1.sem: followed by the reason. Their files are in the error folder afterwards.
    QStringList abgewiesen;
    // Counts messages carried through, not rows written: an A04 counts although it stores no case.
    int angewandt = 0;
};

// One complete run in this process, on the shared connection and with the fixed clock. Each call
// builds a new import object, so whatever a later run still knows about an earlier one was kept
// outside the object: in the tables, the folders or the process.
Lauf importieren(const QString &pfad)
{
    Lauf l;
    Hl7Import imp(A, pfad);
    // The clock is replaced before run() starts, since the history stamps are taken during the
    // run.
    imp.jetzt = [] { return kJetzt; };
    imp.run(l.ctx);
    l.fehler = imp.fehler;
    l.hinweise = imp.hinweise;
    l.abgewiesen = imp.abgewiesen;
    l.angewandt = imp.angewandt;
    return l;
}

// Stores a case as another source would have left it. Its values differ from those pid() and pv1()
// send (sex m against F, admission 02.01.2007 against 15.01.2007), so a kept column and an
// overwritten one can be told apart.
void fall(const QString &nummer, const QVariantMap &mehr = {})
{
    QVariantMap r = {{"fallnummer", nummer},
                     {"pruefung", "fe"},
                     {"nachname", "Alt"},
                     {"vorname", "Anna"},
                     {"fachbereich", "INN"},
                     {"patientennummer", "P-alt"},
                     {"geschlecht", "m"},
                     {"entlassungsgrund", "011"},
                     {"quelle", "p21"},
                     {"statusnummer", 1},
                     {"aufnahmedatum", QDateTime(QDate(2007, 1, 2), QTime(8, 0))}};
    // Inserting under an existing key replaces the default, so a caller can change a single
    // column, as the merge tests do with patientennummer.
    for (auto it = mehr.cbegin(); it != mehr.cend(); ++it)
        r.insert(it.key(), it.value());
    auditfixture::insert(A, QStringLiteral("v5_ecatfall"), r);
}

// Stores one code in the table of diagnoses or of procedures, with a stamp and a user that the
// import never writes itself. A history copy that still shows 03.02.2007 04:05:06 has therefore
// kept the old row's values. The tables accept a code without its case, which several tests rely
// on.
void kode(bool diagnose, const QString &fall, int nr, const QString &kode)
{
    auditfixture::insert(A, diagnose ? QStringLiteral("v5_ecatdiagnosen") : QStringLiteral("v5_ecatprozeduren"),
                         {{"fallnummer", fall},
                          {"laufendenummer", nr},
                          {"kh_kode", kode},
                          {"kh_bezeichnung", "alt"},
                          {"quelle", "p21"},
                          {"datum_aenderung", QDateTime(QDate(2007, 2, 3), QTime(4, 5, 6))},
                          {"benutzer_aenderung", "anna"}});
}

// Runs an import in a process of its own that ends (as a kill does) at the mal-th time it reaches punkt; false when
// the run did not reach it.
bool abbrechenBei(const QString &pfad, const QString &punkt, int mal)
{
    // A process of its own is needed because the end must come without any clean-up: no
    // destructors, no rollback by the program, no closing of files. What remains is what the
    // database and the file system had at that moment.
    const pid_t kind = ::fork();
    if (kind < 0)
        return false;
    if (kind == 0) {
        // Nothing of the parent's connection is used here: the run opens one of its own.
        Hl7Import imp(A, pfad, true);
        // The same clock as in importieren(), so that rows written before the kill equal those of
        // a run that was not interrupted.
        imp.jetzt = [] { return kJetzt; };
        // Counts how often the point was reached in the whole run, not per message. With three
        // waiting messages and a point reached once for each, 3 means the last message.
        int n = 0;
        // The import calls this hook with the name of each point it passes. Ending there with code
        // 0 tells the parent that the point was reached; a run that gets to its end leaves with 3
        // instead, so a misspelt name or too high a count does not pass as a kill.
        imp.haltepunkt = [&](const QString &p) {
            if (p == punkt && ++n == mal)
                ::_exit(0);
        };
        FakeJobContext ctx;
        imp.run(ctx);
        ::_exit(3);
    }
    int status = 0;
    // Waiting also makes sure that the child is gone, and its locks with it, before the test goes
    // on. A child that died by a signal counts as not having reached the point.
    return ::waitpid(kind, &status, 0) == kind && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The database's disk is full from now on: on SQLite the file may not grow, on the server a row of the table meets
// the error a full disk gives.
void plattVoll(const QString &connection, const QString &tabelle)
{
    // The server's disk cannot be limited from here, so a trigger raises the error with the code
    // and wording the server uses for a full disk. It fires on the named table's inserts only,
    // whereas the limit on SQLite holds for the whole file.
    if (Dialect(connection).isPostgres()) {
        db::exec(connection, QStringLiteral("CREATE FUNCTION voll() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                                            "'could not extend file \"base/16384/16385\": No space left on device' "
                                            "USING ERRCODE = 'disk_full'; END $$ LANGUAGE plpgsql"));
        db::exec(connection,
                 QStringLiteral("CREATE TRIGGER voll BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION voll()")
                     .arg(tabelle));
        return;
    }
    Query q(connection);
    q.open(QStringLiteral("PRAGMA page_count"));
    // Freezes the file at its present size. Pages already in it can still be filled, so a small
    // row might go in; a test has to write a row that needs new pages. The limit belongs to this
    // connection, which is the one the run uses.
    db::exec(connection, QStringLiteral("PRAGMA max_page_count = %1").arg(q.value(0).toLongLong()));
}

// The rows of every table (auditfixture::allRows) but those of the case.
QStringList ohneFall(const QString &fall)
{
    // Drops each row that has the number as a whole cell between two bars, in whichever column it
    // stands. The number passed should therefore not occur as a value in rows that are meant to be
    // compared.
    QStringList out;
    for (const QString &z : auditfixture::allRows(A))
        if (!z.contains(QLatin1Char('|') + fall + QLatin1Char('|')))
            out << z;
    return out;
}

// From now on the database refuses a row of the table whose column holds the value, as a rule of its own would.
void ablehnen(const QString &connection, const QString &tabelle, const QString &spalte, const QString &wert)
{
    // The function and the triggers have fixed names, so this can be called once per database.
    // Call it after the test's own rows are stored, or the rule would refuse those as well.
    if (Dialect(connection).isPostgres()) {
        db::exec(connection, QStringLiteral("CREATE FUNCTION nein() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'row "
                                            "refused'; END $$ LANGUAGE plpgsql"));
        db::exec(connection, QStringLiteral("CREATE TRIGGER nein BEFORE INSERT OR UPDATE ON %1 FOR EACH ROW WHEN "
                                            "(NEW.%2 = '%3') EXECUTE FUNCTION nein()")
                                 .arg(tabelle, spalte, wert));
        return;
    }
    // A trigger in SQLite names a single event, so two are made. ABORT undoes the refused
    // statement but leaves the transaction open: earlier changes of the same message disappear
    // only if the import rolls back.
    for (const char *wann : {"INSERT", "UPDATE"})
        db::exec(connection, QStringLiteral("CREATE TRIGGER nein_%1 BEFORE %1 ON %2 WHEN NEW.%3 = '%4' BEGIN SELECT "
                                            "RAISE(ABORT, 'row refused'); END")
                                 .arg(QLatin1String(wann), tabelle, spalte, wert));
}

} // namespace

// Opens a fresh audit database for the current engine and declares the names the tests go on to
// use: backend, dir, location, database and pfad. It can stand once in a function, after the row's
// own QFETCH lines. The HL7 path is only named, not created.
#define OPEN(dir)                                                                                                      \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    QTemporaryDir dir;                                                                                                 \
    TESTDB_FRESH(backend, dir, location);                                                                              \
    AuditDatabase database([location] { return location; }, A);                                                        \
    database.ensureOpen();                                                                                             \
    const QString pfad = dir.filePath(QStringLiteral("hl7"));

// Each test follows one path: OPEN, store rows with fall() and kode(), write message pairs with
// ablegen(), run importieren(), then compare tables, folders and what the user was told. A
// function ending in _data supplies the rows of the test it is named after, and each row runs once
// per database engine. Rows share no database and no folder, so they can be run singly.
class TestHl7Import : public QObject {
    Q_OBJECT
private slots:
    // Data of initTestCase is global: Qt Test repeats each test function for every engine listed
    // here, multiplied by the function's own rows. OPEN reads the current one with QFETCH_GLOBAL.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Runs after each row, also after a failed one, so that the next row does not find the
    // connection name taken.
    void cleanup() { db::close(A); }

    // The four events are expected to give the same result: a case not yet stored is inserted by a
    // transfer, a discharge or an update just as by an admission.
    void admissionNewCase_data()
    {
        QTest::addColumn<QString>("ereignis");
        for (const char *e : {"A01", "A02", "A03", "A08"})
            QTest::newRow(e) << QString::fromLatin1(e);
    }
    void admissionNewCase()
    {
        QFETCH(QString, ereignis);
        OPEN(dir);
        // PV2-9 with INV marks the stay as invoiced. The discharge then comes from PV2-8
        // (20070120) and the reason from PV2-3, although PV1-45 is empty.
        ablegen(pfad, ereignis, QStringLiteral("m1"),
                {pid(QStringLiteral("4711")), pv1(QStringLiteral("20070115123000")),
                 QStringLiteral("PV2|||ABCDE|||||20070120|INV"), QStringLiteral("IN1|1|AOK|101234567")});
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        // From ABCDE in PV2-3 a new case gets BCD: the first character is dropped and three are
        // kept. An update of a stored case keeps BCDE from the same field. Dates the message does
        // not send are stored as 01.01.1900, and the admission is written twice, to aufnahmedatum
        // and aud_aufnahmedatum.
        QCOMPARE(zeilen(QStringLiteral(
                     "SELECT fallnummer, pruefung, geprueft, quelle, nachname, vorname, fachbereich, geschlecht, "
                     "alterinjahren, aufnahmedatum, aud_aufnahmedatum, entlassungsdatum, entlassungsgrund, "
                     "ikderkrankenkasse, geburtsjahr, geburtsmonat, plz, patientennummer, geburtsdatum, groupingdatum, "
                     "letzteaenderung, statusnummer, status_fall FROM v5_ecatfall")),
                 QStringList{QStringLiteral("4711/ok/n/hl7/Muster/Max/CHI/f/42/15.01.2007 12:30:00/15.01.2007 "
                                            "12:30:00/20.01.2007 00:00:00/BCD/101234567/1965/3/50667/P-4711^^^KH/"
                                            "12.03.1965 08:30:00/01.01.1900 00:00:00/01.01.1900 00:00:00/0/0")});
        // Inserting a case leaves no history row; there is no earlier state to copy.
        QVERIFY(zeilen(QStringLiteral("SELECT * FROM v5_ecatfallhistory")).isEmpty());
    }

    // Uses the same four events, so an event added there is tested against a stored case as well.
    void admissionExistingCase_data() { admissionNewCase_data(); }
    void admissionExistingCase()
    {
        QFETCH(QString, ereignis);
        OPEN(dir);
        fall(QStringLiteral("4711"));
        // Two discharge dates are sent: 19.01.2007 in PV1-45 and 20.01.2007 in PV2-8. The row
        // expected below has the 20th, so for an invoiced stay PV2-8 wins.
        ablegen(pfad, ereignis, QStringLiteral("m1"),
                {pid(QStringLiteral("4711")), pv1(QStringLiteral("20070115123000"), QStringLiteral("20070119")),
                 QStringLiteral("PV2|||ABCDE|||||20070120|INV"), QStringLiteral("IN1|1|AOK|101234567")});
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        // Only the ten columns of the update change; the names, department and patient stay.
        QCOMPARE(zeilen(QStringLiteral("SELECT nachname, vorname, fachbereich, patientennummer, pruefung, quelle, "
                                       "statusnummer, geschlecht, alterinjahren, aufnahmedatum, entlassungsgrund, "
                                       "entlassungsdatum, ikderkrankenkasse, geburtsjahr, geburtsmonat, plz, "
                                       "geburtsdatum FROM v5_ecatfall")),
                 QStringList{QStringLiteral("Alt/Anna/INN/P-alt/fe/p21/1/f/42/15.01.2007 12:30:00/BCDE/20.01.2007 "
                                            "00:00:00/101234567/1965/3/50667/12.03.1965 08:30:00")});
        // The history row is the case before the change, still with sex m and reason 011. It
        // carries the import's clock, the user hl7update and grund e, which stands on copies made
        // by a change; copies made by a deletion carry d.
        QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer, nachname, geschlecht, entlassungsgrund, datum_aenderung, "
                                       "benutzer_aenderung, grund FROM v5_ecatfallhistory")),
                 QStringList{QStringLiteral("4711/Alt/m/011/01.06.2007 12:00:00/hl7update/e")});
    }

    // An update, transfer, admission or cancel sends what it knows: a field left empty keeps what the case holds,
    // HL7's null "" clears it (and is never stored as quote characters), a bare date is that day at 00:00, and the
    // birth date 00000000 is "unknown". A case not stored yet is inserted with what the message sends.
    void fieldsNotSentAreKept_data()
    {
        QTest::addColumn<QString>("ereignis");
        QTest::addColumn<QString>("fall");
        QTest::addColumn<QStringList>("segmente");
        QTest::addColumn<QString>("erwartet"); // sex/age/birth/year/month/postcode/admission/discharge/reason/insurer
        // Builds a PID segment in which birth date, sex and address can be left empty one by one,
        // which pid() cannot do. All four values go into one arg call, so the quote characters or
        // an empty text are put in as they are.
        const auto patient = [](const QString &geburt, const QString &geschlecht, const QString &adresse,
                                const QString &fall = QStringLiteral("4711")) {
            return QStringLiteral("PID|||P-%1|%1|Muster^Max||%2|%3|||%4").arg(fall, geburt, geschlecht, adresse);
        };
        // A patient segment that identifies the case and sends nothing else that an update would
        // store.
        const QString nichts = patient(QString(), QString(), QString());
        // Two quote characters are a value in HL7: the sender says the field is empty. A field
        // with nothing between its bars says nothing about it.
        const QString null = QStringLiteral("\"\"");
        // The stored case as the query of the test shows it. Rows that send one field differ from
        // this text in that field and in what is derived from it. The stored age of 41 is
        // deliberately not the 42 the import would compute, so a needless recalculation would be
        // noticed.
        const QString gespeichert =
            "m/41/12.03.1965 08:30:00/1965/3/50667/02.01.2007 08:00:00/10.01.2007 10:00:00/011/101234567";
        // The case number defaults to 4711, the stored case. Rows for a case that is not stored
        // pass 4712.
        const auto row = [](const char *name, const char *ereignis, const QStringList &segmente, const QString &e,
                            const char *fall = "4711") {
            QTest::newRow(name) << QString::fromLatin1(ereignis) << QString::fromLatin1(fall) << segmente << e;
        };
        row("update without birth date, admission and insurer", "A08", {nichts, pv1(QString())}, gespeichert);
        // pid() sends birth date and sex, so the age changes from 41 to 42 and the sex to f.
        // Discharge, reason and insurer are not in the message and stay.
        row("transfer without insurer", "A02", {pid(QStringLiteral("4711")), pv1(QStringLiteral("20070115123000"))},
            "f/42/12.03.1965 08:30:00/1965/3/50667/15.01.2007 12:30:00/10.01.2007 10:00:00/011/101234567");
        row("admission as a date only", "A01", {nichts, pv1(QStringLiteral("20070115"))},
            "m/41/12.03.1965 08:30:00/1965/3/50667/15.01.2007 00:00:00/10.01.2007 10:00:00/011/101234567");
        row("discharge as a date only", "A03", {nichts, pv1(QString(), QStringLiteral("20070120"))},
            "m/41/12.03.1965 08:30:00/1965/3/50667/02.01.2007 08:00:00/20.01.2007 00:00:00/011/101234567");
        // Clearing the discharge stores 01.01.1900, the tables' value for no date, and not NULL or
        // an empty text. The reason 011 stays because the message does not mention it.
        row("cancel of the discharge by \"\"", "A13", {nichts, pv1(QString(), null)},
            "m/41/12.03.1965 08:30:00/1965/3/50667/02.01.2007 08:00:00/01.01.1900 00:00:00/011/101234567");
        // Age, year and month of birth follow the birth date: when it is cleared they become 0
        // together, while the postcode from the same segment stays because nothing was sent for
        // it.
        row("birth date and discharge cleared by \"\"", "A01",
            {patient(null, QString(), QString()), pv1(QStringLiteral("20070115123000"), null)},
            "m/0/01.01.1900 00:00:00/0/0/50667/15.01.2007 12:30:00/01.01.1900 00:00:00/011/101234567");
        row("birth date 00000000", "A08", {patient(QStringLiteral("00000000"), QString(), QString()), pv1(QString())},
            "m/0/01.01.1900 00:00:00/0/0/50667/02.01.2007 08:00:00/10.01.2007 10:00:00/011/101234567");
        // Text columns are cleared to an empty text. The birth date is left empty in the same
        // message, so 41, 1965 and 3 remain: only the fields sent as null are touched.
        row("sex, postcode and insurer cleared by \"\"", "A08",
            {patient(QString(), null, QStringLiteral("Weg 1^^Köln^^") + null), pv1(QString()),
             QStringLiteral("IN1|1|AOK|") + null},
            "/41/12.03.1965 08:30:00/1965/3//02.01.2007 08:00:00/10.01.2007 10:00:00/011/");
        // An invoiced stay takes its discharge from PV2-8, but PV2-3 is empty, so the stored
        // reason 011 must survive. Taking both fields together would lose it.
        row("invoiced stay without its reason", "A03",
            {nichts, pv1(QString()), QStringLiteral("PV2||||||||20070120|INV")},
            "m/41/12.03.1965 08:30:00/1965/3/50667/02.01.2007 08:00:00/20.01.2007 00:00:00/011/101234567");
        row("new case, admission as a date only", "A01",
            {patient(QString(), QString(), QString(), QStringLiteral("4712")), pv1(QStringLiteral("20070115"))},
            "/0/01.01.1900 00:00:00/0/0//15.01.2007 00:00:00/01.01.1900 00:00:00//", "4712");
        // For a case that does not exist yet, null and not sent come to the same: empty texts, 0
        // for the numbers and 01.01.1900 for the dates.
        row("new case, sex and insurer \"\"", "A01",
            {patient(null, null, QString(), QStringLiteral("4712")), pv1(QStringLiteral("20070115123000")),
             QStringLiteral("IN1|1|AOK|") + null},
            "/0/01.01.1900 00:00:00/0/0//15.01.2007 12:30:00/01.01.1900 00:00:00//", "4712");
    }
    void fieldsNotSentAreKept()
    {
        QFETCH(QString, ereignis);
        QFETCH(QString, fall);
        QFETCH(QStringList, segmente);
        QFETCH(QString, erwartet);
        OPEN(dir);
        ::fall(QStringLiteral("4711"), {{"geburtsdatum", QDateTime(QDate(1965, 3, 12), QTime(8, 30))},
                                        {"alterinjahren", 41},
                                        {"geburtsjahr", 1965},
                                        {"geburtsmonat", 3},
                                        {"plz", "50667"},
                                        {"ikderkrankenkasse", "101234567"},
                                        {"entlassungsdatum", QDateTime(QDate(2007, 1, 10), QTime(10, 0))}});
        // The stored 4711 is there in each row, also in those that insert 4712, so the query below
        // has to pick the case by its number.
        ablegen(pfad, ereignis, QStringLiteral("m1"), segmente);
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty() && l.abgewiesen.isEmpty(), qPrintable(l.fehler + l.abgewiesen.join(QString())));
        // One applied message and an empty list of refusals together rule out a pass in which the
        // message was skipped and the stored values stayed for that reason alone.
        QCOMPARE(l.angewandt, 1);
        QCOMPARE(
            zeilen(QStringLiteral("SELECT geschlecht, alterinjahren, geburtsdatum, geburtsjahr, geburtsmonat, plz, "
                                  "aufnahmedatum, entlassungsdatum, entlassungsgrund, ikderkrankenkasse FROM "
                                  "v5_ecatfall WHERE fallnummer = ?"),
                   {fall}),
            QStringList{erwartet});
    }

    // HL7's line break in a text parts its words by a blank: the descriptions are kept on one line.
    void lineBreakEscape()
    {
        OPEN(dir);
        fall(QStringLiteral("4711"));
        ablegen(pfad, QStringLiteral("A13"), QStringLiteral("m1"),
                {pid(QStringLiteral("4711")), aufenthalt(),
                 QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I21.0^Akuter Infarkt der Vorderwand\\.br\\zweite Episode"),
                 QStringLiteral("DG1|2|ICD10GM2007|x^y^z^I25.1^Atherosklerose \\.br\\Dreigefäß\\.br\\"),
                 QStringLiteral("PR1|1|OPS301V2007|8-837.00|Ballon\\.sp\\Koronararterie|20070116")});
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty() && l.abgewiesen.isEmpty(), qPrintable(l.fehler + l.abgewiesen.join(QString())));
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_bezeichnung FROM v5_ecatdiagnosen ORDER BY laufendenummer")),
                 (QStringList{QStringLiteral("Akuter Infarkt der Vorderwand zweite Episode"),
                              QStringLiteral("Atherosklerose Dreigefäß")}));
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_bezeichnung FROM v5_ecatprozeduren")),
                 QStringList{QStringLiteral("Ballon Koronararterie")});
    }

    // The audit file is shared: a message reads its case and then writes, and waits while another workstation
    // writes instead of ending the import with "database is locked".
    void waitsForAnotherWriter()
    {
        OPEN(dir);
        // Returning early counts as a pass for the other engine. A server lock held past the wait
        // is tested in databaseRefuses().
        if (backend != QLatin1String("sqlite"))
            return; // the lock is SQLite's
        fall(QStringLiteral("4711"));
        ablegen(pfad, QStringLiteral("A08"), QStringLiteral("m1"),
                {pid(QStringLiteral("4711")), pv1(QStringLiteral("20070115123000"), QStringLiteral("20070119"))});
        Lauf l;
        {
            // BEGIN IMMEDIATE takes SQLite's write lock at once without changing anything. Others
            // can still read but not write, which is the situation of a run that has read its case
            // and now wants to change it.
            testdb::OtherWriter other(location, QStringLiteral("BEGIN IMMEDIATE"), 300);
            l = importieren(pfad);
        }
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        // The history row proves that the message was applied after the wait, once, and not given
        // up.
        QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer, grund FROM v5_ecatfallhistory")),
                 QStringList{QStringLiteral("4711/e")});
    }

    void cancelAdmission_data()
    {
        // An admission can be cancelled although its case is not stored. Codes left under that
        // number must go in both rows.
        QTest::addColumn<bool>("vorhanden");
        QTest::newRow("case exists") << true;
        QTest::newRow("no such case") << false;
    }
    void cancelAdmission()
    {
        QFETCH(bool, vorhanden);
        OPEN(dir);
        if (vorhanden)
            fall(QStringLiteral("4711"));
        // The codes are stored in both rows, so without the case they are orphans under number
        // 4711. Case 4712 is there to show that the deletion stays with the number of the message.
        kode(true, QStringLiteral("4711"), 1, QStringLiteral("I10"));
        kode(false, QStringLiteral("4711"), 1, QStringLiteral("5-361"));
        fall(QStringLiteral("4712"));
        // PID alone is enough for this event: A11 is applied without a PV1 segment, which A01 and
        // A13 require.
        ablegen(pfad, QStringLiteral("A11"), QStringLiteral("m1"), {pid(QStringLiteral("4711"))});
        QVERIFY(importieren(pfad).fehler.isEmpty());
        QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer FROM v5_ecatfall")), QStringList{QStringLiteral("4712")});
        QVERIFY(zeilen(QStringLiteral("SELECT * FROM v5_ecatdiagnosen")).isEmpty());
        QVERIFY(zeilen(QStringLiteral("SELECT * FROM v5_ecatprozeduren")).isEmpty());
        // The case is copied to the history with grund d when there was one; otherwise nothing is
        // written.
        QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer, grund FROM v5_ecatfallhistory")),
                 vorhanden ? QStringList{QStringLiteral("4711/d")} : QStringList());
        // Cancelling an admission deletes the codes without history copies. Only the case is kept,
        // unlike a cancelled transfer, which copies each code it removes.
        QVERIFY(zeilen(QStringLiteral("SELECT * FROM v5_ecatdiagnosenhistory")).isEmpty());
    }

    void cancelTransfer()
    {
        OPEN(dir);
        fall(QStringLiteral("4711"));
        kode(true, QStringLiteral("4711"), 1, QStringLiteral("I10"));
        kode(true, QStringLiteral("4711"), 2, QStringLiteral("E11.9"));
        kode(true, QStringLiteral("4711"), 3, QStringLiteral("J18.9"));
        kode(false, QStringLiteral("4711"), 1, QStringLiteral("5-361"));
        // The message names two stored diagnoses and one, Z99, that is not stored. The unknown one
        // must neither fail the message nor add a row.
        ablegen(pfad, QStringLiteral("A12"), QStringLiteral("m1"),
                {pid(QStringLiteral("4711")), QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I10^Hypertonie"),
                 QStringLiteral("DG1|2|ICD10GM2007|x^y^z^E11.9^Diabetes"),
                 QStringLiteral("DG1|3|ICD10GM2007|x^y^z^Z99^nicht da"),
                 QStringLiteral("PR1|1|OPS301V2007|5-361|Bypass")});
        QVERIFY(importieren(pfad).fehler.isEmpty());
        // J18.9 stays: an A12 takes away the codes it names, not all codes of the case.
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode FROM v5_ecatdiagnosen")), QStringList{QStringLiteral("J18.9")});
        QVERIFY(zeilen(QStringLiteral("SELECT * FROM v5_ecatprozeduren")).isEmpty());
        // The copies keep the old number and description (alt, not Hypertonie from the message)
        // but carry the import's stamp and user, since a deletion leaves no row to hold them.
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode, laufendenummer, kh_bezeichnung, datum_aenderung, "
                                       "benutzer_aenderung, grund FROM v5_ecatdiagnosenhistory ORDER BY kh_kode")),
                 (QStringList{QStringLiteral("E11.9/2/alt/01.06.2007 12:00:00/hl7update/d"),
                              QStringLiteral("I10/1/alt/01.06.2007 12:00:00/hl7update/d")}));
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode, grund FROM v5_ecatprozedurenhistory")),
                 QStringList{QStringLiteral("5-361/d")});
        // The case row itself is not touched by an A12, hence no copy of it.
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*) FROM v5_ecatfallhistory")), QStringList{QStringLiteral("0")});
    }

    void cancelDischargeNumbers_data()
    {
        // hoechste is the highest number stored for the case, 0 meaning that it has no diagnoses;
        // neu is the number a new code must get.
        QTest::addColumn<int>("hoechste");
        QTest::addColumn<QString>("neu");
        QTest::newRow("case without diagnoses") << 0 << QStringLiteral("1");
        QTest::newRow("highest number 7") << 7 << QStringLiteral("8");
    }
    void cancelDischargeNumbers()
    {
        QFETCH(int, hoechste);
        QFETCH(QString, neu);
        OPEN(dir);
        fall(QStringLiteral("4711"));
        // With 7 there are two rows, numbered 7 and 2. The new code must get 8, one more than the
        // highest; counting rows would give 3, and the row stored last would also give 3.
        if (hoechste > 0) {
            kode(true, QStringLiteral("4711"), hoechste, QStringLiteral("A00"));
            kode(true, QStringLiteral("4711"), 2, QStringLiteral("A01"));
        }
        // A higher number under another case. If the highest number were looked up without the
        // case, the new code would get 21.
        kode(true, QStringLiteral("4712"), 20, QStringLiteral("A02"));
        ablegen(pfad, QStringLiteral("A13"), QStringLiteral("m1"),
                {pid(QStringLiteral("4711")), aufenthalt(),
                 QStringLiteral("DG1|1|ICD10-2007|x^y^z^I10.9^Essentielle Hypertonie||200701151300"),
                 QStringLiteral("PR1|1|OPS301V2007|5-361.0|Bypass|20070116114500")});
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        // The version is the year at the end of the coding system, here ICD10-2007 and below
        // OPS301V2007. A new code has no change yet: datum_aenderung is 01.01.1900 and the user
        // empty, although DG1-5 sends a time.
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer, pruefung, art, version, kh_bezeichnung, quelle, "
                                       "datum_aenderung, benutzer_aenderung FROM v5_ecatdiagnosen WHERE kh_kode = ?"),
                        {QStringLiteral("I10.9")}),
                 QStringList{neu + QStringLiteral("///2007/Essentielle Hypertonie/hl7/01.01.1900 00:00:00/")});
        // Procedures are numbered on their own, so the first one gets 1 even where the new
        // diagnosis got 8.
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer, version, kh_bezeichnung, opsdatum, quelle FROM "
                                       "v5_ecatprozeduren")),
                 QStringList{QStringLiteral("1/2007/Bypass/16.01.2007 11:45:00/hl7")});
        // The case update ends the event.
        QCOMPARE(zeilen(QStringLiteral("SELECT geschlecht FROM v5_ecatfall")), QStringList{QStringLiteral("f")});
        // The sex changed from m to f, yet there is no copy in the case history: an A13 updates
        // the case without one, whereas A01, A02, A03 and A08 write a copy with grund e.
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*) FROM v5_ecatfallhistory")), QStringList{QStringLiteral("0")});
    }

    // New codes of a message are numbered in message order; a code the message names twice is added once and then
    // changed, with its history copy.
    void cancelDischargeCodeTwice()
    {
        OPEN(dir);
        fall(QStringLiteral("4711"));
        kode(true, QStringLiteral("4711"), 7, QStringLiteral("A00"));
        kode(false, QStringLiteral("4711"), 3, QStringLiteral("5-361"));
        // I10 comes first and third. The first use takes number 8, E11 takes 9, and the third
        // segment must find the row added a moment ago and change its text to dann instead of
        // taking 10.
        ablegen(pfad, QStringLiteral("A13"), QStringLiteral("m1"),
                {pid(QStringLiteral("4711")), aufenthalt(), QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I10^erst"),
                 QStringLiteral("DG1|2|ICD10GM2007|x^y^z^E11^Diabetes"),
                 QStringLiteral("DG1|3|ICD10GM2007|x^y^z^I10^dann"),
                 QStringLiteral("PR1|1|OPS301V2007|5-470|Appendektomie|20070116114500")});
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        QCOMPARE(
            zeilen(QStringLiteral("SELECT kh_kode, laufendenummer, kh_bezeichnung FROM v5_ecatdiagnosen ORDER BY "
                                  "laufendenummer")),
            (QStringList{QStringLiteral("A00/7/alt"), QStringLiteral("I10/8/dann"), QStringLiteral("E11/9/Diabetes")}));
        // The copy holds erst, the text the same message had stored before. Only the repeated code
        // has one, since adding a code writes no history.
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode, laufendenummer, kh_bezeichnung, grund FROM "
                                       "v5_ecatdiagnosenhistory")),
                 QStringList{QStringLiteral("I10/8/erst/e")});
        QCOMPARE(
            zeilen(QStringLiteral("SELECT kh_kode, laufendenummer FROM v5_ecatprozeduren ORDER BY laufendenummer")),
            (QStringList{QStringLiteral("5-361/3"), QStringLiteral("5-470/4")}));
    }

    // Stamps given to the day, hour or minute only are kept as far as they go.
    void timeStampPrecision_data()
    {
        // Each row brings its own query, because the precision is checked on three columns:
        // admission, discharge and the time of a procedure.
        QTest::addColumn<QStringList>("segmente");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("erwartet");
        const QString aufnahme = QStringLiteral("SELECT aufnahmedatum FROM v5_ecatfall");
        const QString entlassung = QStringLiteral("SELECT entlassungsdatum FROM v5_ecatfall");
        const QString ops = QStringLiteral("SELECT opsdatum FROM v5_ecatprozeduren");
        QTest::newRow("admission to the minute")
            << QStringList{pid(QStringLiteral("4711")), pv1(QStringLiteral("200701151230"))} << aufnahme
            << QStringLiteral("15.01.2007 12:30:00");
        // Ten digits end at the hour: 2007011512 becomes 12:00:00. The parts not sent are filled
        // with zeros.
        QTest::newRow("admission to the hour")
            << QStringList{pid(QStringLiteral("4711")), pv1(QStringLiteral("2007011512"))} << aufnahme
            << QStringLiteral("15.01.2007 12:00:00");
        QTest::newRow("discharge to the hour")
            << QStringList{pid(QStringLiteral("4711")), pv1(QStringLiteral("20070115"), QStringLiteral("2007012010"))}
            << entlassung << QStringLiteral("20.01.2007 10:00:00");
        QTest::newRow("admission date only")
            << QStringList{pid(QStringLiteral("4711")), pv1(QStringLiteral("20070115"))} << aufnahme
            << QStringLiteral("15.01.2007 00:00:00");
        QTest::newRow("discharge to the minute")
            << QStringList{pid(QStringLiteral("4711")), pv1(QStringLiteral("20070115"), QStringLiteral("200701201015"))}
            << entlassung << QStringLiteral("20.01.2007 10:15:00");
        // The offset +0100 is not used to convert: 10:15 is stored as 10:15. For the stored dates
        // the time counts as written, while offsets do matter when send times are compared.
        QTest::newRow("invoiced discharge with time zone")
            << QStringList{pid(QStringLiteral("4711")), aufenthalt(),
                           QStringLiteral("PV2|||019|||||20070120101500+0100|INV")}
            << entlassung << QStringLiteral("20.01.2007 10:15:00");
        QTest::newRow("procedure date only") << QStringList{pid(QStringLiteral("4711")), aufenthalt(),
                                                            QStringLiteral("PR1|1|OPS301V2007|5-361|Bypass|20070116")}
                                             << ops << QStringLiteral("16.01.2007 00:00:00");
        QTest::newRow("procedure to the minute")
            << QStringList{pid(QStringLiteral("4711")), aufenthalt(),
                           QStringLiteral("PR1|1|OPS301V2007|5-361|Bypass|200701161145")}
            << ops << QStringLiteral("16.01.2007 11:45:00");
    }
    void timeStampPrecision()
    {
        QFETCH(QStringList, segmente);
        QFETCH(QString, sql);
        QFETCH(QString, erwartet);
        OPEN(dir);
        fall(QStringLiteral("4711"));
        // A13 writes the case and the codes in one message, so this one event covers all three
        // columns.
        ablegen(pfad, QStringLiteral("A13"), QStringLiteral("m1"), segmente);
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        QCOMPARE(zeilen(sql), QStringList{erwartet});
    }

    void cancelDischargeExistingCode()
    {
        OPEN(dir);
        fall(QStringLiteral("4711"));
        kode(true, QStringLiteral("4711"), 1, QStringLiteral("I10"));
        kode(true, QStringLiteral("4711"), 2, QStringLiteral("E11.9"));
        // Names I10, which is stored, and not E11.9. A code the message leaves out is not removed
        // by an A13.
        ablegen(
            pfad, QStringLiteral("A13"), QStringLiteral("m1"),
            {pid(QStringLiteral("4711")), aufenthalt(), QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I10^Hypertonie neu")});
        QVERIFY(importieren(pfad).fehler.isEmpty());
        // The changed row gets the new text, the source hl7 and the user hl7update, but keeps its
        // number and its old datum_aenderung. E11.9 is as it was.
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode, laufendenummer, kh_bezeichnung, quelle, datum_aenderung, "
                                       "benutzer_aenderung FROM v5_ecatdiagnosen ORDER BY laufendenummer")),
                 (QStringList{QStringLiteral("I10/1/Hypertonie neu/hl7/03.02.2007 04:05:06/hl7update"),
                              QStringLiteral("E11.9/2/alt/p21/03.02.2007 04:05:06/anna")}));
        // For a changed code the history copy is the old row unaltered, with its own stamp and
        // user. That differs from a removed code, whose copy is stamped by the import.
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode, kh_bezeichnung, datum_aenderung, benutzer_aenderung, grund "
                                       "FROM v5_ecatdiagnosenhistory")),
                 QStringList{QStringLiteral("I10/alt/03.02.2007 04:05:06/anna/e")});
    }

    // A stored code is found by its running number when it has one row with a number, else by the code: an update
    // or a cancelled transfer changes every row of the code, in every form the case tables hold it, and no other
    // row (another code of the same number, the same code of another case).
    void storedCodeRows_data()
    {
        QTest::addColumn<QString>("ereignis");
        QTest::addColumn<QStringList>("bleiben"); // kh_kode/laufendenummer/kh_bezeichnung of 4711 afterwards
        QTest::addColumn<QStringList>("historie");
        // Stored are I10 and F32 under number 1, E11 under 2 and 5, and Z99 without a number. The
        // message names I10, E11 and Z99: both E11 rows change, Z99 is found although its number
        // is NULL, and F32 stays alt although it shares number 1 with I10.
        QTest::newRow("A13 changes them")
            << "A13"
            << QStringList{QStringLiteral("Z99//neu"), QStringLiteral("F32/1/alt"), QStringLiteral("I10/1/neu"),
                           QStringLiteral("E11/2/neu"), QStringLiteral("E11/5/neu")}
            << QStringList{QStringLiteral("E11/2/e"), QStringLiteral("E11/5/e"), QStringLiteral("I10/1/e"),
                           QStringLiteral("Z99//e")};
        QTest::newRow("A12 removes them") << "A12" << QStringList{QStringLiteral("F32/1/alt")}
                                          << QStringList{QStringLiteral("E11/2/d"), QStringLiteral("E11/5/d"),
                                                         QStringLiteral("I10/1/d"), QStringLiteral("Z99//d")};
    }
    void storedCodeRows()
    {
        QFETCH(QString, ereignis);
        QFETCH(QStringList, bleiben);
        QFETCH(QStringList, historie);
        OPEN(dir);
        fall(QStringLiteral("4711"));
        kode(true, QStringLiteral("4711"), 1, QStringLiteral("I10"));
        kode(true, QStringLiteral("4711"), 1, QStringLiteral("F32"));
        kode(true, QStringLiteral("4711"), 2, QStringLiteral("E11"));
        kode(true, QStringLiteral("4711"), 5, QStringLiteral("E11"));
        kode(true, QStringLiteral("4712"), 1, QStringLiteral("I10"));
        // The number is a typed NULL, which kode() cannot write. A search by number would never
        // match this row, as nothing equals NULL in SQL.
        auditfixture::insert(A, QStringLiteral("v5_ecatdiagnosen"),
                             {{"fallnummer", "4711"},
                              {"laufendenummer", QVariant(QMetaType::fromType<int>())},
                              {"kh_kode", "Z99"},
                              {"kh_bezeichnung", "alt"},
                              {"quelle", "p21"}});
        ablegen(pfad, ereignis, QStringLiteral("m1"),
                {pid(QStringLiteral("4711")), aufenthalt(), QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I10^neu"),
                 QStringLiteral("DG1|2|ICD10GM2007|x^y^z^E11^neu"), QStringLiteral("DG1|3|ICD10GM2007|x^y^z^Z99^neu")});
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty() && l.abgewiesen.isEmpty(), qPrintable(l.fehler + l.abgewiesen.join(QString())));
        // COALESCE puts the row without a number first on both engines; left alone, SQLite sorts
        // NULL first and PostgreSQL last. The code as second key settles the order of the two rows
        // numbered 1.
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode, laufendenummer, kh_bezeichnung FROM v5_ecatdiagnosen WHERE "
                                       "fallnummer = '4711' ORDER BY COALESCE(laufendenummer, 0), kh_kode")),
                 bleiben);
        // Case 4712 has the same code under the same number. It stays alt only if each statement
        // also names the case.
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode, laufendenummer, kh_bezeichnung FROM v5_ecatdiagnosen WHERE "
                                       "fallnummer = '4712'")),
                 QStringList{QStringLiteral("I10/1/alt")});
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode, laufendenummer, grund FROM v5_ecatdiagnosenhistory WHERE "
                                       "fallnummer = '4711' AND kh_bezeichnung = 'alt' ORDER BY kh_kode, "
                                       "laufendenummer")),
                 historie);
        // The query above looks only at copies of 4711 holding the old text. The total shows that
        // there are no others, neither for F32 nor for case 4712.
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*) FROM v5_ecatdiagnosenhistory")),
                 QStringList{QString::number(historie.size())});
    }

    void merge_data()
    {
        // vorher lists the stored cases as number:patient, and the first of them carries the
        // diagnosis. The lists after mrg are what the case table, its history and the diagnoses
        // must hold afterwards; the last column is the number of notes.
        QTest::addColumn<QStringList>("vorher");
        QTest::addColumn<QString>("mrg");
        QTest::addColumn<QStringList>("faelle");
        QTest::addColumn<QStringList>("historie");
        QTest::addColumn<QStringList>("kodes");
        QTest::addColumn<int>("hinweise");
        // A case is named by its number and patient; its diagnosis I10 hangs on the number.
        QTest::newRow("old case renamed")
            << QStringList{QStringLiteral("4700:999")} << QStringLiteral("MRG|999|4700")
            << QStringList{QStringLiteral("4711/P-4711^^^KH")} << QStringList{QStringLiteral("4700/999/e")}
            << QStringList{QStringLiteral("4711/I10")} << 0;
        // Renaming 4700 to 4711 would meet a case that already has this number. Nothing is merged
        // or overwritten: both cases and the diagnosis stay, and a note tells the user.
        QTest::newRow("new number taken: both stay")
            << QStringList{QStringLiteral("4700:999"), QStringLiteral("4711:P-x")} << QStringLiteral("MRG|999|4700")
            << QStringList{QStringLiteral("4700/999"), QStringLiteral("4711/P-x")} << QStringList()
            << QStringList{QStringLiteral("4700/I10")} << 1;
        // MRG-1 names patient 999, but 4700 belongs to 998. The patient is compared as well as the
        // number, so a wrong case is not renamed.
        QTest::newRow("old case of another patient")
            << QStringList{QStringLiteral("4700:998")} << QStringLiteral("MRG|999|4700")
            << QStringList{QStringLiteral("4700/998")} << QStringList() << QStringList{QStringLiteral("4700/I10")} << 1;
        // Old and new number are both 4711, so the number being taken is no obstacle here: it is
        // the case itself, and only its patient changes. The empty fields after MRG-2 must not
        // matter.
        QTest::newRow("same number, new patient")
            << QStringList{QStringLiteral("4711:999")} << QStringLiteral("MRG|999|4711|||")
            << QStringList{QStringLiteral("4711/P-4711^^^KH")} << QStringList{QStringLiteral("4711/999/e")}
            << QStringList{QStringLiteral("4711/I10")} << 0;
    }
    void merge()
    {
        QFETCH(QStringList, vorher);
        QFETCH(QString, mrg);
        QFETCH(QStringList, faelle);
        QFETCH(QStringList, historie);
        QFETCH(QStringList, kodes);
        QFETCH(int, hinweise);
        OPEN(dir);
        // Splits each entry at its colon into number and patient and stores it over the defaults
        // of fall().
        for (const QString &v : vorher)
            fall(v.section(QLatin1Char(':'), 0, 0), {{"patientennummer", v.section(QLatin1Char(':'), 1)}});
        kode(true, vorher.first().section(QLatin1Char(':'), 0, 0), 1, QStringLiteral("I10"));
        // The new identity comes from PID (case 4711, patient P-4711^^^KH), the old one from MRG
        // (patient in MRG-1, case in MRG-2).
        ablegen(pfad, QStringLiteral("A34"), QStringLiteral("m1"), {pid(QStringLiteral("4711")), mrg});
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer, patientennummer FROM v5_ecatfall ORDER BY fallnummer")),
                 faelle);
        QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer, patientennummer, grund FROM v5_ecatfallhistory")), historie);
        // The codes have to follow a renamed case, since the number is all that ties them to it.
        // Left under 4700 they would belong to no case.
        QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer, kh_kode FROM v5_ecatdiagnosen")), kodes);
        QCOMPARE(l.hinweise.size(), hinweise);
        // The event folder is empty in each row: a merge that changed nothing is archived too and
        // does not come back with the next run.
        QCOMPARE(dateien(pfad, QStringLiteral("A34")), QStringList());
        // A note that stayed in the import object would reach nobody, so it must also be part of
        // what the job shows.
        if (hinweise)
            QVERIFY(l.ctx.messageTexts().join(QString()).contains(l.hinweise.first()));
    }

    // Values are bound: an apostrophe or a backslash is stored as it came.
    void quotesInValues()
    {
        OPEN(dir);
        ablegen(pfad, QStringLiteral("A01"), QStringLiteral("m1"),
                {QStringLiteral("PID|||P'1|12'3|O'Brien^Se`an||19650312|M|||Weg 1^^K'ln^^50'67"), aufenthalt(),
                 QStringLiteral("IN1|1|AOK|10'1\\E\\")});
        Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer, nachname, vorname, patientennummer, plz, ikderkrankenkasse "
                                       "FROM v5_ecatfall")),
                 QStringList{QStringLiteral("12'3/O Brien/Se an/P'1/50'67/10'1\\")});
        // Code and description hold an apostrophe too, and so does the case number by which the
        // stored case must be found again.
        ablegen(pfad, QStringLiteral("A13"), QStringLiteral("m1"),
                {QStringLiteral("PID|||P'1|12'3"), aufenthalt(),
                 QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I'10^Herz'fehler")});
        l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode, kh_bezeichnung FROM v5_ecatdiagnosen")),
                 QStringList{QStringLiteral("I'10/Herz'fehler")});
    }

    void noCaseNumber_data()
    {
        // One event for each way of writing: inserting or updating a case, deleting it, adding
        // codes, and merging.
        QTest::addColumn<QString>("ereignis");
        for (const char *e : {"A01", "A11", "A13", "A34"})
            QTest::newRow(e) << QString::fromLatin1(e);
    }
    void noCaseNumber()
    {
        QFETCH(QString, ereignis);
        OPEN(dir);
        // PID-4 is empty. The message holds the segments of all four events at once, so it is the
        // absent number that stops each of them and not some other missing part.
        ablegen(pfad, ereignis, QStringLiteral("m1"),
                {QStringLiteral("PID|||P-1||Muster^Max"), aufenthalt(), QStringLiteral("IN1|1|AOK|101234567"),
                 QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I10^Hypertonie"), QStringLiteral("MRG|999|4700")});
        const Lauf l = importieren(pfad);
        QVERIFY(l.fehler.isEmpty());
        // None of the six tables has a row, so nothing was stored under an empty case number
        // either.
        QVERIFY(alles().isEmpty());
        QCOMPARE(l.hinweise.size(), 1);
        // The pair is in the archive and not in the error folder: a message without a case number
        // can be read, it just has nothing to change.
        QCOMPARE(dateien(pfad, QStringLiteral("history/") + ereignis),
                 (QStringList{QStringLiteral("m1.HL7"), QStringLiteral("m1.sem")}));
    }

    void archive()
    {
        OPEN(dir);
        // A ready file with two dots pairs with the message file up to its first dot.
        ablegen(pfad, QStringLiteral("A04"), QStringLiteral("a.b.sem"), QStringLiteral("a.HL7"),
                nachricht(QStringLiteral("A04"), {pid(QStringLiteral("1"))}));
        // Names in any letter case, the event folder too.
        ablegen(pfad, QStringLiteral("a01"), QStringLiteral("X.SEM"), QStringLiteral("x.hl7"),
                nachricht(QStringLiteral("A01"), {pid(QStringLiteral("2")), aufenthalt()}));
        Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        // Both count as applied, though the A04 stores no case: the query below finds case 2
        // alone.
        QCOMPARE(l.angewandt, 2);
        QVERIFY(dateien(pfad, QStringLiteral("A04")).isEmpty());
        QVERIFY(dateien(pfad, QStringLiteral("a01")).isEmpty());
        QCOMPARE(dateien(pfad, QStringLiteral("history/A04")),
                 (QStringList{QStringLiteral("a.HL7"), QStringLiteral("a.b.sem")}));
        // The folder a01 is archived as A01, so one event does not end up in two archive folders,
        // while the file names keep the letter case they came with.
        QCOMPARE(dateien(pfad, QStringLiteral("history/A01")),
                 (QStringList{QStringLiteral("X.SEM"), QStringLiteral("x.hl7")}));
        QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer FROM v5_ecatfall")), QStringList{QStringLiteral("2")});

        // The same name again later: the archive keeps both, the newer under a new name.
        ablegen(pfad, QStringLiteral("A04"), QStringLiteral("a.b.sem"), QStringLiteral("a.HL7"),
                nachricht(QStringLiteral("A04"), {pid(QStringLiteral("1"))}));
        l = importieren(pfad);
        QVERIFY(l.fehler.isEmpty());
        // The addition stands before the first dot and is the same for both files: a.b.sem becomes
        // a - Kopie.b.sem. The ready file's name up to its first dot still gives the name of its
        // message file, so the pair can be recognised in the archive.
        QCOMPARE(dateien(pfad, QStringLiteral("history/A04")),
                 (QStringList{QStringLiteral("a - Kopie.HL7"), QStringLiteral("a - Kopie.b.sem"),
                              QStringLiteral("a.HL7"), QStringLiteral("a.b.sem")}));
    }

    void progress()
    {
        OPEN(dir);
        // Both messages are of one event, yet the overall progress below runs through all nine
        // steps. The step texts count the messages.
        ablegen(pfad, QStringLiteral("A08"), QStringLiteral("m1"), {pid(QStringLiteral("1")), aufenthalt()});
        ablegen(pfad, QStringLiteral("A08"), QStringLiteral("m2"), {pid(QStringLiteral("2")), aufenthalt()});
        const Lauf l = importieren(pfad);
        QStringList schritte;
        for (int i = 1; i <= 9; ++i)
            schritte << QStringLiteral("Schritt %1/9").arg(i);
        QCOMPARE(l.ctx.overallTexts, schritte);
        QCOMPARE(l.ctx.overallMaximum, 9);
        QCOMPARE(l.ctx.stepTexts, (QStringList{QStringLiteral("1 / 2"), QStringLiteral("2 / 2")}));
        // A run without notes, refusals or errors shows no message at all, which matters for an
        // import that runs by itself.
        QVERIFY(l.ctx.messages.isEmpty());
    }

    // A message that cannot be read or applied changes nothing: its pair goes with its ready file to fehler\<event>
    // beside the archive, the run names it and goes on with the next message.
    void refusedMessage_data()
    {
        // fall is here the name of the defect, not a case number; refusedMessage() breaks the
        // message accordingly. A value beginning with a backslash is itself the escape put into
        // the description. grund is a part of the reason the user must see.
        QTest::addColumn<QString>("fall");
        QTest::addColumn<QString>("grund");
        QTest::newRow("birth date is no date") << QStringLiteral("geburt") << QStringLiteral("Geburtsdatum");
        // Seven digits fit neither the year and month nor a full date. Reading them as 1965-03-1
        // would store a guess.
        QTest::newRow("seven-digit birth date")
            << QStringLiteral("sieben") << QStringLiteral("„1965031“ in PID-7 (Geburtsdatum) ist unvollständig");
        QTest::newRow("message file missing") << QStringLiteral("datei") << QStringLiteral("m1.HL7 fehlt");
        // Another patient's message after a line end would lend its diagnosis to this case.
        QTest::newRow("second message in the file")
            << QStringLiteral("zwei") << QStringLiteral("mehr als eine Nachricht");
        QTest::newRow("control character in a value") << QStringLiteral("steuer") << QStringLiteral("Steuerzeichen");
        QTest::newRow("NUL through an escape")
            << QStringLiteral("\\X00\\") << QStringLiteral("im Feld DG1-3 das Steuerzeichen U+0000 (als Escape");
        // If the escape were written out before the message is split, this carriage return would
        // end the segment in the middle of a description. It is refused by field, with the
        // character named.
        QTest::newRow("CR through an escape")
            << QStringLiteral("\\X0D\\") << QStringLiteral("im Feld DG1-3 das Steuerzeichen U+000d");
        QTest::newRow("LF through an escape")
            << QStringLiteral("\\X0A\\") << QStringLiteral("im Feld DG1-3 das Steuerzeichen U+000a");
        // The description alone has 70000 characters, more than the 65536 of 64 KB.
        QTest::newRow("segment above the limit") << QStringLiteral("lang") << QStringLiteral("länger als 64 KB");
        QTest::newRow("cut short in a segment name")
            << QStringLiteral("kurz") << QStringLiteral("ihr letztes Segment „DG“ endet ohne Segmentende");
        QTest::newRow("UTF-8") << QStringLiteral("utf8")
                               << QStringLiteral("m1.HL7 ist in UTF-8 geschrieben, erwartet wird Windows-1252");
        QTest::newRow("UTF-8 byte-order mark") << QStringLiteral("bom") << QStringLiteral("Byte-Order-Mark von UTF-8");
        // Refused by its size before it is read.
        QTest::newRow("file of 2 MB") << QStringLiteral("gross")
                                      << QStringLiteral(
                                             "m1.HL7 ist 2048 KB groß; eine Nachricht hat höchstens 1024 KB");
    }
    // Breaks one message in the way the row names and puts a good one after it. The broken one
    // must leave the tables as they were and move to the error folder; the good one must still be
    // applied.
    void refusedMessage()
    {
        QFETCH(QString, fall);
        QFETCH(QString, grund);
        OPEN(dir);
        ::fall(QStringLiteral("4711"));
        kode(true, QStringLiteral("4711"), 1, QStringLiteral("I10"));
        // Taken after the stored rows and before the run, across all tables, so a change in any of
        // them would be seen.
        const QStringList vorher = auditfixture::allRows(A);
        // The diagnosis is at index 2, which the branches below replace. The parameter fall hides
        // the helper of the same name here, hence the call with the leading colons above.
        QStringList segmente = {fall == QLatin1String("geburt")   ? QStringLiteral("PID|||1|4711|A^B||19651399")
                                : fall == QLatin1String("sieben") ? QStringLiteral("PID|||1|4711|A^B||1965031")
                                                                  : pid(QStringLiteral("4711")),
                                aufenthalt(), QStringLiteral("DG1|1|ICD10GM2007|x^y^z^E11^neu")};
        if (fall == QLatin1String("zwei"))
            segmente << QStringLiteral("MSH|^~\\&|KIS|KH|ECAT|KH|200701151231||ADT^A13|2|P|2.3")
                     << pid(QStringLiteral("4800")) << QStringLiteral("DG1|1|ICD10GM2007|x^y^z^C50^fremd");
        else if (fall == QLatin1String("steuer"))
            segmente[2] = QStringLiteral("DG1|1|ICD10GM2007|x^y^z^E11^n") + QChar(0) + QStringLiteral("eu");
        else if (fall.startsWith(QLatin1Char('\\')))
            segmente[2] = QStringLiteral("DG1|1|ICD10GM2007|x^y^z^E11^n") + fall + QStringLiteral("eu");
        else if (fall == QLatin1String("lang"))
            segmente[2] = QStringLiteral("DG1|1|ICD10GM2007|x^y^z^E11^") + QString(70000, QLatin1Char('x'));
        ablegen(pfad, QStringLiteral("A13"), QStringLiteral("m1"), segmente);
        const QString hl7 = QDir(pfad).filePath(QStringLiteral("A13/m1.HL7"));
        // Replaces the bytes of a message file that ablegen() has already written, for defects
        // that cannot be made from segments: a cut, another encoding, or sheer size.
        const auto ueberschreiben = [&hl7](const QByteArray &bytes) {
            QFile f(hl7);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        // The ready file stays without its partner, so later only m1.sem can be moved to the error
        // folder.
        if (fall == QLatin1String("datei")) {
            QVERIFY(QFile::remove(hl7));
        } else if (fall == QLatin1String("kurz")) {
            // Keeps the text up to and including DG, two characters of the segment name DG1,
            // without a segment end after it.
            const QString ganz = nachricht(QStringLiteral("A13"), segmente);
            ueberschreiben(ansi::encode(ganz.left(ganz.indexOf(QLatin1String("DG1|")) + 2)));
        } else if (fall == QLatin1String("utf8") || fall == QLatin1String("bom")) {
            // In UTF-8 the ü is two bytes. Read as Windows-1252 it would be stored as two wrong
            // letters without any error, so the encoding has to be recognised and the message
            // refused.
            const QByteArray text =
                nachricht(QStringLiteral("A13"),
                          {pid(QStringLiteral("4711")).replace(QStringLiteral("Muster"), QStringLiteral("Müller"))})
                    .toUtf8();
            ueberschreiben(fall == QLatin1String("bom") ? QByteArray("\xEF\xBB\xBF") + text : text);
        } else if (fall == QLatin1String("gross")) {
            // Filled up with note segments and cut at exactly 2 MB, which is the 2048 KB in the
            // expected text. Each filler segment is about 1 KB, so it is the file and not a
            // segment that is too large.
            QByteArray text = ansi::encode(nachricht(QStringLiteral("A13"), segmente));
            while (text.size() < 2 * 1024 * 1024)
                text += "NTE|1||" + QByteArray(1000, 'x') + "\r";
            ueberschreiben(text.left(2 * 1024 * 1024));
        }
        // A later message of another event, applied all the same.
        ablegen(pfad, QStringLiteral("A08"), QStringLiteral("m9.sem"), QStringLiteral("m9.HL7"),
                nachricht(QStringLiteral("A08"), {pid(QStringLiteral("4800")), aufenthalt()},
                          QStringLiteral("200701151300")));

        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        // One refusal, named by folder and ready file so that the user can find it, and shown as a
        // single warning: an error would mean that the run had stopped.
        QCOMPARE(l.abgewiesen.size(), 1);
        QVERIFY2(l.abgewiesen.first().startsWith(QLatin1String("A13/m1.sem: ")) && l.abgewiesen.first().contains(grund),
                 qPrintable(l.abgewiesen.first()));
        QCOMPARE(l.ctx.messages.size(), 1);
        QCOMPARE(l.ctx.messages.at(0).kind, job::MessageKind::Warning);
        QVERIFY(l.ctx.messages.at(0).text.contains(l.abgewiesen.first()));
        // The broken message does not count; the one applied is m9.
        QCOMPARE(l.angewandt, 1);
        // Every table as before but for the case of the later message.
        QCOMPARE(ohneFall(QStringLiteral("4800")), vorher);
        QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer FROM v5_ecatfall ORDER BY fallnummer")),
                 (QStringList{QStringLiteral("4711"), QStringLiteral("4800")}));
        // Neither event folder holds a file any more. The refused pair has left its folder, so the
        // next run does not refuse it again.
        QCOMPARE(baum(pfad),
                 (fall == QLatin1String("datei")
                      ? QStringList{QStringLiteral("fehler/A13/m1.sem"), QStringLiteral("history/A08/m9.HL7"),
                                    QStringLiteral("history/A08/m9.sem")}
                      : QStringList{QStringLiteral("fehler/A13/m1.HL7"), QStringLiteral("fehler/A13/m1.sem"),
                                    QStringLiteral("history/A08/m9.HL7"), QStringLiteral("history/A08/m9.sem")}));
    }

    // An archive that cannot be written stops the run: the message stays unapplied where it is, and so does the
    // next one.
    void archiveCannotBeWritten()
    {
        OPEN(dir);
        ::fall(QStringLiteral("4711"));
        kode(true, QStringLiteral("4711"), 1, QStringLiteral("I10"));
        const QStringList vorher = auditfixture::allRows(A);
        ablegen(pfad, QStringLiteral("A13"), QStringLiteral("m1"),
                {pid(QStringLiteral("4711")), aufenthalt(), QStringLiteral("DG1|1|ICD10GM2007|x^y^z^E11^neu")});
        ablegen(pfad, QStringLiteral("A08"), QStringLiteral("m9.sem"), QStringLiteral("m9.HL7"),
                nachricht(QStringLiteral("A08"), {pid(QStringLiteral("4800")), aufenthalt()},
                          QStringLiteral("200701151300")));
        // A plain file takes the name the archive folder needs, so the folder cannot be made.
        // Unlike taking away permissions, this also works when the tests run as a user who may
        // write anywhere.
        QFile datei(QDir(pfad).filePath(QStringLiteral("history")));
        QVERIFY(datei.open(QIODevice::WriteOnly));
        const Lauf l = importieren(pfad);
        // The error names both what failed and the ready file at which the run stopped.
        QVERIFY2(l.fehler.contains(QLatin1String("archivieren")) && l.fehler.contains(QLatin1String("m1.sem")),
                 qPrintable(l.fehler));
        QCOMPARE(l.ctx.messages.size(), 1);
        QCOMPARE(l.ctx.messages.at(0).kind, job::MessageKind::Error);
        // The message must not be applied when it cannot be archived, or the next run would find
        // it waiting and apply it again.
        QCOMPARE(auditfixture::allRows(A), vorher);
        // Here history is the blocking file itself, which is why it is listed. A08 is untouched as
        // well: each further message would meet the same trouble.
        QCOMPARE(baum(pfad),
                 (QStringList{QStringLiteral("A08/m9.HL7"), QStringLiteral("A08/m9.sem"), QStringLiteral("A13/m1.HL7"),
                              QStringLiteral("A13/m1.sem"), QStringLiteral("history")}));
    }

    // Time stamps in the hour the workstation's zone skips (25.03.2007 02:30 in Europe/Berlin, where this test also
    // runs) are the hospital's wall-clock values: stored as they stand, not as the no-date value.
    void daylightSavingGap()
    {
        // Makes sure, when the zone is set, that 02:30 really is a time that does not exist there.
        // In another zone the test still runs but proves less.
        if (qgetenv("TZ") == "Europe/Berlin")
            QVERIFY(!QDateTime(QDate(2007, 3, 25), QTime(2, 30)).isValid());
        OPEN(dir);
        // Hides the helper of the same name on purpose: admission and discharge both lie in the
        // skipped hour.
        const QString aufenthalt = pv1(QStringLiteral("20070325023000"), QStringLiteral("20070325025900"));
        ablegen(pfad, QStringLiteral("A01"), QStringLiteral("m1"), {pid(QStringLiteral("4711")), aufenthalt});
        ablegen(
            pfad, QStringLiteral("A13"), QStringLiteral("m2"),
            {pid(QStringLiteral("4711")), aufenthalt, QStringLiteral("PR1|1|OPS301V2007|5-361|Bypass|200703250215")});
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        // The database itself turns the columns into text. Read as date-times, the values would go
        // through the local zone once more, and the check could fail or pass because of the
        // reading and not of what is stored.
        const Dialect sql(A);
        QCOMPARE(zeilen(QStringLiteral("SELECT %1, %2, %3 FROM v5_ecatfall")
                            .arg(sql.dateTimeText(QStringLiteral("aufnahmedatum")),
                                 sql.dateTimeText(QStringLiteral("aud_aufnahmedatum")),
                                 sql.dateTimeText(QStringLiteral("entlassungsdatum")))),
                 QStringList{"25.03.2007 02:30:00/25.03.2007 02:30:00/25.03.2007 02:59:00"});
        QCOMPARE(
            zeilen(
                QStringLiteral("SELECT %1 FROM v5_ecatprozeduren").arg(sql.dateTimeText(QStringLiteral("opsdatum")))),
            QStringList{"25.03.2007 02:15:00"});
    }

    // A message whose files cannot be removed after it was applied and archived is not applied again by the next
    // run, and the run names the file that stays.
    void unremovableMessage_data()
    {
        QTest::addColumn<QString>("datei");
        QTest::newRow("ready file") << QStringLiteral(".sem");
        QTest::newRow("message file") << QStringLiteral(".HL7");
    }
    void unremovableMessage()
    {
        QFETCH(QString, datei);
        OPEN(dir);
        fall(QStringLiteral("4711"));
        ablegen(pfad, QStringLiteral("A13"), QStringLiteral("m1"),
                {pid(QStringLiteral("4711")), aufenthalt(), QStringLiteral("DG1|1|ICD10GM2007|x^y^z^E11^neu")});
        QStringList bleibt;
        // The first run applies and archives the message but cannot delete one of its files; the
        // second finds what was left. The same refusal to delete is in place both times.
        for (int lauf = 0; lauf < 2; ++lauf) {
            Hl7Import imp(A, pfad);
            imp.jetzt = [] { return kJetzt; };
            // Stands in for deleting a file, so the trouble can be made without touching
            // permissions. The name is searched for the ending anywhere, which also catches a file
            // whose name goes on after it.
            imp.entfernen = [&](const QString &p) {
                if (QFileInfo(p).fileName().contains(datei)) {
                    bleibt << QFileInfo(p).fileName();
                    return false;
                }
                return QFile::remove(p);
            };
            FakeJobContext ctx;
            imp.run(ctx);
            // The second run must recognise the message as done and count nothing.
            QCOMPARE(imp.angewandt, lauf == 0 ? 1 : 0);
            if (lauf == 0) {
                // The file that stays is named as an error in the first run, so the user can
                // remove it. For the second run only its effect on tables and archive is checked.
                QVERIFY2(!bleibt.isEmpty() && imp.fehler.contains(bleibt.first()), qPrintable(imp.fehler));
                QCOMPARE(ctx.messages.size(), 1);
            }
        }
        QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode FROM v5_ecatdiagnosen")), QStringList{QStringLiteral("E11")});
        // The witness against a second application: E11 would be found as a stored code, changed
        // and copied to the history. The diagnosis itself would look the same either way.
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*) FROM v5_ecatdiagnosenhistory")), QStringList{"0"});
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*) FROM v5_ecatfallhistory")), QStringList{"0"});
        // One pair and no second one under a new name, so the archive step was not repeated
        // either.
        QCOMPARE(dateien(pfad, QStringLiteral("history/A13")),
                 (QStringList{QStringLiteral("m1.HL7"), QStringLiteral("m1.sem")}));
    }

    // A path that is not there is said so: the automatic import would otherwise find nothing for ever.
    void missingPath_data()
    {
        QTest::addColumn<QString>("ordner");
        QTest::newRow("not chosen") << QString();
        QTest::newRow("missing") << QStringLiteral("fehlt");
    }
    void missingPath()
    {
        QFETCH(QString, ordner);
        OPEN(dir);
        Q_UNUSED(pfad);
        // An empty path is passed on as it is. Completing it with filePath() would give the
        // temporary directory, which exists, and the row would test nothing.
        const Lauf l = importieren(ordner.isEmpty() ? ordner : dir.filePath(ordner));
        QVERIFY2(l.fehler.contains(QLatin1String("gibt es nicht")), qPrintable(l.fehler));
        QCOMPARE(l.ctx.messages.size(), 1);
        QCOMPARE(l.ctx.messages.at(0).kind, job::MessageKind::Error);
    }

    // The notes on messages archived without a change and the messages refused are shown also when a later
    // message ends the run.
    void notesBeforeFailingMessage()
    {
        OPEN(dir);
        // Three messages, three outcomes: m1 has no case number and leaves a note, m2 has an
        // impossible birth date and is refused, m3 ends the run. They share one send time, so
        // their names make m3 the last.
        ablegen(pfad, QStringLiteral("A01"), QStringLiteral("m1"),
                {QStringLiteral("PID|||P-1||A^B"), aufenthalt(), QStringLiteral("IN1|1|AOK|101234567")});
        ablegen(pfad, QStringLiteral("A08"), QStringLiteral("m2"),
                {QStringLiteral("PID|||1|4711|A^B||19651399"), aufenthalt()});
        ablegen(pfad, QStringLiteral("A13"), QStringLiteral("m3"), {pid(QStringLiteral("4711")), aufenthalt()});
        QDir().mkpath(QDir(pfad).filePath(QStringLiteral("history")));
        // Blocks the archive of A13 alone, so that m1 can still be archived below the same history
        // folder before the run fails.
        QFile datei(QDir(pfad).filePath(QStringLiteral("history/A13")));
        QVERIFY(datei.open(QIODevice::WriteOnly));
        const Lauf l = importieren(pfad);
        QVERIFY(l.fehler.contains(QLatin1String("m3.sem")));
        QCOMPARE(dateien(pfad, QStringLiteral("history/A01")),
                 (QStringList{QStringLiteral("m1.HL7"), QStringLiteral("m1.sem")}));
        QCOMPARE(dateien(pfad, QStringLiteral("fehler/A08")),
                 (QStringList{QStringLiteral("m2.HL7"), QStringLiteral("m2.sem")}));
        // The refusals come first, then the notes, then the error, whatever the order of the
        // messages: m2 is told before m1. All of this must appear although the run did not reach
        // its normal end.
        QCOMPARE(l.ctx.messages.size(), 3);
        QCOMPARE(l.ctx.messages.at(0).kind, job::MessageKind::Warning);
        QVERIFY(l.ctx.messages.at(0).text.contains(QLatin1String("A08/m2.sem")));
        QCOMPARE(l.ctx.messages.at(1).kind, job::MessageKind::Warning);
        QVERIFY(l.ctx.messages.at(1).text.contains(QLatin1String("A01/m1.sem")));
        QCOMPARE(l.ctx.messages.at(2).kind, job::MessageKind::Error);
    }

    // A birth date to the year or month only, as HL7 allows, is the first day of that year or month.
    void reducedPrecisionBirthDate_data()
    {
        QTest::addColumn<QString>("geburt");
        QTest::addColumn<QString>("erwartet");
        QTest::newRow("year") << "1965"
                              << "01.01.1965 00:00:00/1965/1/42";
        QTest::newRow("year and month") << "196503"
                                        << "01.03.1965 00:00:00/1965/3/42";
        // Zeros stand for an unknown month and day, and both count as 1. This differs from
        // 00000000, where the year is missing too and no birth date is stored.
        QTest::newRow("month and day zero") << "19650000"
                                            << "01.01.1965 00:00:00/1965/1/42";
        QTest::newRow("day zero") << "19650300"
                                  << "01.03.1965 00:00:00/1965/3/42";
    }
    void reducedPrecisionBirthDate()
    {
        QFETCH(QString, geburt);
        QFETCH(QString, erwartet);
        OPEN(dir);
        // Month and age follow the completed date: 1965 gives January and 42. The case is new, so
        // nothing stored can hide a value that was not read.
        ablegen(pfad, QStringLiteral("A01"), QStringLiteral("m1"),
                {QStringLiteral("PID|||P-1|4711|Muster^Max||%1|M").arg(geburt), aufenthalt()});
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty() && l.abgewiesen.isEmpty(), qPrintable(l.abgewiesen.join(QLatin1Char('\n'))));
        QCOMPARE(zeilen(QStringLiteral("SELECT geburtsdatum, geburtsjahr, geburtsmonat, alterinjahren FROM "
                                       "v5_ecatfall")),
                 QStringList{erwartet});
    }

    // The waiting messages are applied in the order they were sent (MSH-7), whatever their events; of one time,
    // by name with numbers compared as numbers.
    void sendOrder_data()
    {
        // Each text has four parts between slashes: event, base name, send time, and the stay as
        // PV1:admission:discharge. An empty last part means that the message has no PV1, as for
        // the cancel.
        QTest::addColumn<QStringList>("nachrichten"); // event/name/MSH-7/segment after PID
        QTest::addColumn<bool>("vorhanden");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("erwartet");
        const QString entlassung = QStringLiteral("SELECT entlassungsdatum FROM v5_ecatfall");
        // Folder order applied the discharge first and the earlier update over it.
        QTest::newRow("discharge sent after an update")
            << QStringList{"A08/m1/200701151200/PV1", "A03/m2/200701201000/PV1:20070115120000:20070120100000"} << true
            << entlassung << QStringList{"20.01.2007 10:00:00"};
        // The counterpart of the row before: now the A08 is the later one, so its discharge of
        // 11:00 must win. The two together rule out a fixed order of events.
        QTest::newRow("update sent after a discharge")
            << QStringList{"A03/m1/200701201000/PV1:20070115120000:20070120100000",
                           "A08/m2/200701201100/PV1:20070115120000:20070120110000"}
            << true << entlassung << QStringList{"20.01.2007 11:00:00"};
        // Folder order deleted the case readmitted after the cancel.
        QTest::newRow("admission sent after its cancel")
            << QStringList{"A11/m1/200701151200/", "A01/m2/200701151300/PV1:20070115130000"} << true
            << QStringLiteral("SELECT fallnummer, aufnahmedatum FROM v5_ecatfall")
            << QStringList{"4711/15.01.2007 13:00:00"};
        // 13:00 in a zone an hour ahead was sent before 12:30 in UTC.
        QTest::newRow("time zones compared")
            << QStringList{"A08/m1/200701151230+0000/PV1:20070115123000", "A08/m2/200701151300+0100/PV1:20070115130000"}
            << true << QStringLiteral("SELECT aufnahmedatum FROM v5_ecatfall") << QStringList{"15.01.2007 12:30:00"};
        // .9999 rounded to the millisecond is the 1000th, no time at all: the message was taken for the oldest.
        QTest::newRow("fraction of a second near its end")
            << QStringList{"A08/m1/20070115120000.9999/PV1:20070115120000", "A08/m2/20070115115959/PV1:20070115110000"}
            << true << QStringLiteral("SELECT aufnahmedatum FROM v5_ecatfall") << QStringList{"15.01.2007 12:00:00"};
        // Sent at the same time, so the names decide: msg9 comes before msg10, and 10:00 from
        // msg10 stays. Compared as text, msg10 would come first and 09:00 would be left.
        QTest::newRow("numbers as numbers")
            << QStringList{"A08/msg10/200701151200/PV1:20070115100000", "A08/msg9/200701151200/PV1:20070115090000"}
            << true << QStringLiteral("SELECT aufnahmedatum FROM v5_ecatfall") << QStringList{"15.01.2007 10:00:00"};
    }
    void sendOrder()
    {
        QFETCH(QStringList, nachrichten);
        QFETCH(bool, vorhanden);
        QFETCH(QString, sql);
        QFETCH(QStringList, erwartet);
        OPEN(dir);
        if (vorhanden)
            fall(QStringLiteral("4711"));
        // The files are written in the order of the list, but the run must go by the send time in
        // the header, which is the third part.
        for (const QString &n : nachrichten) {
            const QStringList t = n.split(QLatin1Char('/'));
            QStringList segmente = {pid(QStringLiteral("4711"))};
            // Parts that are not given come back empty, so PV1 without times makes a stay segment
            // that sends neither admission nor discharge.
            if (t.at(3).startsWith(QLatin1String("PV1")))
                segmente << pv1(t.at(3).section(QLatin1Char(':'), 1, 1), t.at(3).section(QLatin1Char(':'), 2, 2));
            ablegen(pfad, t.at(0), t.at(1) + QStringLiteral(".sem"), t.at(1) + QStringLiteral(".HL7"),
                    nachricht(t.at(0), segmente, t.at(2)));
        }
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        // Each message must be applied, also the earlier one whose values are then overwritten.
        // Skipping it would give the same final row.
        QCOMPARE(l.angewandt, int(nachrichten.size()));
        QCOMPARE(zeilen(sql), erwartet);
    }

    // A run that ends at any point (a kill, a power cut) and the next run leave the tables and folders of a run
    // that was not interrupted: no message lost, none applied twice, none left as .sem.import.
    void killedAnywhere_data()
    {
        QTest::addColumn<QString>("punkt");
        // Counts over all three messages. The ones before the kill are finished, so the rows also
        // check that the next run leaves those alone.
        QTest::addColumn<int>("mal");
        QTest::newRow("message file taken out") << "herausgenommen" << 2;
        QTest::newRow("ready file renamed") << "umbenannt" << 2;
        QTest::newRow("applied, not committed") << "angewandt" << 2;
        QTest::newRow("committed, not archived") << "festgeschrieben" << 2;
        QTest::newRow("message file archived") << "archiviert" << 2;
        // This point is reached twice per message, after the message file and after the ready
        // file. The first two belong to m1, so 3 and 4 are the two deletions of m2.
        QTest::newRow("message file removed") << "geloescht" << 3;
        QTest::newRow("both files removed") << "geloescht" << 4;
        QTest::newRow("last message committed") << "festgeschrieben" << 3;
    }
    void killedAnywhere()
    {
        QFETCH(QString, punkt);
        QFETCH(int, mal);
        OPEN(dir);
        // Writes the same three messages for both passes. The A01 creates the case, the A13 needs
        // it for its diagnosis and the A08 changes the admission, so a lost, repeated or misplaced
        // message shows in the tables.
        const auto ablegenAlle = [&pfad] {
            ablegen(pfad, QStringLiteral("A01"), QStringLiteral("m1.sem"), QStringLiteral("m1.HL7"),
                    nachricht(QStringLiteral("A01"), {pid(QStringLiteral("4711")), pv1(QStringLiteral("200701151230"))},
                              QStringLiteral("200701151230")));
            ablegen(pfad, QStringLiteral("A13"), QStringLiteral("m2.sem"), QStringLiteral("m2.HL7"),
                    nachricht(QStringLiteral("A13"),
                              {pid(QStringLiteral("4711")), aufenthalt(),
                               QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I10^Hypertonie")},
                              QStringLiteral("200701151300")));
            ablegen(pfad, QStringLiteral("A08"), QStringLiteral("m3.sem"), QStringLiteral("m3.HL7"),
                    nachricht(QStringLiteral("A08"), {pid(QStringLiteral("4711")), pv1(QStringLiteral("200701151400"))},
                              QStringLiteral("200701151400")));
        };
        // The run that is not interrupted.
        ablegenAlle();
        QVERIFY(importieren(pfad).fehler.isEmpty());
        // The result to be reached again: all rows and all files after a run from beginning to
        // end.
        const QStringList tabellen = auditfixture::allRows(A, true);
        const QStringList dateienDanach = baum(pfad);
        // Guards the comparison: if the first pass had stored nothing, two empty results would
        // agree and the test would pass without meaning.
        QVERIFY(tabellen.join(QString()).contains(QLatin1String("I10")));
        // Brings the case tables back to empty for the second pass, the import's own table among
        // them. The settings table is left out because its contents belong to the database and not
        // to the messages.
        for (const TableSpec &t : schema::tables())
            if (t.name.startsWith(QLatin1String("v5_ecat")) && t.name != QLatin1String("v5_ecateinstellungen"))
                db::exec(A, QStringLiteral("DELETE FROM ") + t.name);
        // The archive must go as well, or the second pass would find the names taken and archive
        // its files as copies.
        QVERIFY(QDir(pfad).removeRecursively());

        // The same messages, the run killed at the point; then a new run.
        ablegenAlle();
        // A point that was not reached fails the test. Otherwise a complete run would be compared,
        // which proves nothing about being interrupted.
        QVERIFY2(abbrechenBei(pfad, punkt, mal), "the run did not reach the point");
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        // The clock is the same in all three runs, so the history stamps agree too.
        QCOMPARE(auditfixture::allRows(A, true), tabellen);
        QCOMPARE(baum(pfad), dateienDanach);
    }

    // A merge that finds its old case under another patient, or finds none, changes nothing and says so.
    void mergeFindsNothing_data()
    {
        // Unlike the merge rows before, these also check the wording: each reason for doing
        // nothing has a text of its own.
        QTest::addColumn<QStringList>("vorher");
        QTest::addColumn<QString>("mrg");
        QTest::addColumn<QString>("hinweis");
        QTest::newRow("old case of another patient")
            << QStringList{QStringLiteral("4700:998")} << QStringLiteral("MRG|999|4700")
            << QStringLiteral("nicht unter der Patientennummer 999");
        // The stored case 4600 belongs to patient 999, whom the message names. It must not be
        // taken for the old case merely because the patient fits.
        QTest::newRow("old case missing") << QStringList{QStringLiteral("4600:999")} << QStringLiteral("MRG|999|4700")
                                          << QStringLiteral("Der alte Fall 4700 ist nicht gespeichert");
        QTest::newRow("no old case named") << QStringList{QStringLiteral("4600:999")} << QStringLiteral("MRG|999")
                                           << QStringLiteral("nennt keinen alten Fall (MRG-2)");
    }
    void mergeFindsNothing()
    {
        QFETCH(QStringList, vorher);
        QFETCH(QString, mrg);
        QFETCH(QString, hinweis);
        OPEN(dir);
        for (const QString &v : vorher)
            fall(v.section(QLatin1Char(':'), 0, 0), {{"patientennummer", v.section(QLatin1Char(':'), 1)}});
        const QStringList tabellen = auditfixture::allRows(A);
        ablegen(pfad, QStringLiteral("A34"), QStringLiteral("m1"), {pid(QStringLiteral("4711")), mrg});
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        QCOMPARE(auditfixture::allRows(A), tabellen);
        QCOMPARE(l.hinweise.size(), 1);
        // The note starts with folder and ready file, like a refusal does, but the pair goes to
        // the archive.
        QVERIFY2(l.hinweise.first().startsWith(QLatin1String("A34/m1.sem: ")) && l.hinweise.first().contains(hinweis),
                 qPrintable(l.hinweise.first()));
        QCOMPARE(l.ctx.messages.size(), 1);
        QVERIFY(l.ctx.messages.at(0).text.contains(l.hinweise.first()));
        QCOMPARE(dateien(pfad, QStringLiteral("history/A34")),
                 (QStringList{QStringLiteral("m1.HL7"), QStringLiteral("m1.sem")}));
    }

    // Complete messages, also with a last segment written without its segment end or its empty fields at the end,
    // are applied; a message cut short (a segment its event needs missing, a last segment that stops in its name),
    // with a date the tables cannot keep, or one that is no date, is refused to fehler\<event> with its reason and
    // changes nothing. Windows-1252 text whose bytes happen to be valid UTF-8 is read as Windows-1252.
    void messageCases_data()
    {
        QTest::addColumn<QString>("ereignis");
        // Raw bytes, not segments: line ends, the last segment's end and the encoding are what
        // these rows are about, and the helpers would always write them properly.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("grund"); // empty: applied
        QTest::addColumn<QString>("erwartet");
        // The header says A01 in each row, also where the folder is A13 or A34. The A34 row is
        // still refused for lack of an MRG segment, so it is the folder that tells the event.
        const QByteArray msh = "MSH|^~\\&|KIS|KH|ECAT|KH|200701151230||ADT^A01|1|P|2.3\r";
        const QByteArray evn = "EVN|A01|200701151230\r";
        const QByteArray patient = ansi::encode(pid(QStringLiteral("4711"))) + "\r";
        // Ends right after PV1-44, without the bar for the discharge, so that a stay can also
        // stand last and stop at its admission.
        const auto aufnahme = [](const QByteArray &zeit) {
            return "PV1||I|STA^ZI^BE^CHI" + QByteArray(41, '|') + zeit;
        };
        const QByteArray pv1 = aufnahme("20070115123000");
        const QByteArray in1 = "IN1|1|AOK|101234567";
        // A row for a message that must be applied: the reason stays empty and the text is case,
        // name, admission and insurer as stored.
        const auto kommt = [](const char *name, const QString &ereignis, const QByteArray &bytes, const char *was) {
            QTest::newRow(name) << ereignis << bytes << QString() << QString::fromUtf8(was);
        };
        // A row for a message that must be refused; the expected stored text stays empty because
        // nothing may be written.
        const auto abgewiesen = [](const char *name, const QString &ereignis, const QByteArray &bytes,
                                   const char *grund) {
            QTest::newRow(name) << ereignis << bytes << QString::fromUtf8(grund) << QString();
        };
        const QString a01 = QStringLiteral("A01");
        kommt("complete, with segment ends", a01, msh + evn + patient + pv1 + "\r" + in1 + "\r",
              "4711/Muster/15.01.2007 12:30:00/101234567");
        kommt("last segment without its end", a01, msh + evn + patient + pv1 + "\r" + in1,
              "4711/Muster/15.01.2007 12:30:00/101234567");
        // A last segment without its end is accepted here because PV1 is complete as a name and
        // its last field can be read. The same file cut two letters into a segment name is refused
        // further down.
        kommt("stay last, ending at its admission", a01, msh + evn + patient + pv1, "4711/Muster/15.01.2007 12:30:00/");
        kommt("segment ends in CR LF, the last without", a01, msh + evn + patient + pv1 + "\r\n" + in1,
              "4711/Muster/15.01.2007 12:30:00/101234567");
        // Byte 0b in front and 1c with a carriage return behind are the frame in which HL7
        // messages travel over a connection. An engine that saves it along must not make the
        // header unreadable or leave a control character in the insurer's number.
        kommt("in the transport's frame, the last without its end", a01,
              "\x0b" + msh + evn + patient + pv1 + "\r" + in1 + "\x1c\r", "4711/Muster/15.01.2007 12:30:00/101234567");
        // A last segment leaves off its empty fields at its end.
        kommt("self-payer last, without an insurer", a01, msh + evn + patient + pv1 + "\r" + "IN1|1|SELBSTZAHLER",
              "4711/Muster/15.01.2007 12:30:00/");
        kommt("procedure last, without its time", a01, msh + evn + patient + pv1 + "\rPR1|1|OPS301V2007|5-361|Bypass",
              "4711/Muster/15.01.2007 12:30:00/");
        // The patient stands after the stay here, so the segments are found by name and not by
        // their place.
        kommt("patient last, without sex", a01, msh + evn + pv1 + "\rPID|||P-4711|4711|Muster^Max||19650312",
              "4711/Muster/15.01.2007 12:30:00/");
        // The bytes df and a0 together are also a valid two-byte UTF-8 sequence, for U+07E0. Valid
        // UTF-8 alone is therefore no proof of UTF-8; the text must still be read as ß and a
        // non-breaking space.
        kommt("ß and a non-breaking space in Windows-1252", a01,
              msh + evn + "PID|||P-4711|4711|Gro\xdf\xa0^Max||19650312|M\r" + pv1 + "\r",
              "4711/Groß\u00a0/15.01.2007 12:30:00/");
        // The same with df and 96, which as UTF-8 would be U+07D6, and in Windows-1252 are ß and
        // an en dash.
        kommt("ß and a dash in Windows-1252", a01,
              msh + evn + "PID|||P-4711|4711|Gro\xdf\x96Klein^Max||19650312|M\r" + pv1 + "\r",
              "4711/Groß–Klein/15.01.2007 12:30:00/");
        abgewiesen("cut in a segment name", a01, msh + evn + patient + pv1 + "\rIN",
                   "ihr letztes Segment „IN“ endet ohne Segmentende mitten im Segmentnamen");
        // A cut exactly at a segment end leaves no trace in the text. It shows only because a
        // segment the event needs is missing.
        abgewiesen("cut at a segment end before the stay", a01, msh + evn + patient,
                   "Die Nachricht enthält kein PV1-Segment (Aufenthalt) und damit kein Aufnahmedatum");
        abgewiesen("cut at a segment end before the patient", a01, msh + evn,
                   "Die Nachricht enthält kein PID-Segment (Patient)");
        abgewiesen("cancel of a discharge without its stay", QStringLiteral("A13"),
                   msh + evn + patient + "DG1|1|ICD10GM2007|x^y^z^I10^Hypertonie\r",
                   "Die Nachricht enthält kein PV1-Segment (Aufenthalt)");
        abgewiesen("merge without its old case", QStringLiteral("A34"), msh + evn + patient + pv1 + "\r",
                   "Die Zusammenführung enthält kein MRG-Segment (alter Fall)");
        abgewiesen("admission in month 13", a01, msh + evn + patient + aufnahme("20071345") + "\r",
                   "Der Zeitstempel „20071345“ in PV1-44 (Aufnahme) ist kein gültiges Datum");
        // A proper date in the calendar, but before 1900, where the tables' own value for no date
        // lies.
        abgewiesen("admission in the year 1", a01, msh + evn + patient + aufnahme("00010101") + "\r",
                   "Der Zeitstempel „00010101“ in PV1-44 (Aufnahme) liegt vor dem Jahr 1900");
        abgewiesen("admission in 9999", a01, msh + evn + patient + aufnahme("99991231235959") + "\r",
                   "Der Zeitstempel „99991231235959“ in PV1-44 (Aufnahme) liegt mehr als ein Jahr in der Zukunft");
        // With the sign the value has fourteen characters, as many as a full time stamp. Its
        // length alone would let it pass, so each character has to be a digit.
        abgewiesen("birth date with a sign", a01,
                   msh + evn + "PID|||P-4711|4711|Muster^Max||-1960010100000|M\r" + pv1 + "\r",
                   "Der Wert „-1960010100000“ in PID-7 (Geburtsdatum) ist kein Zeitstempel");
        // The bytes c3 bc are ü in UTF-8. In Windows-1252 they would be two characters that hardly
        // occur inside a name, in contrast to the accepted rows above.
        abgewiesen("UTF-8", a01, msh + evn + "PID|||P-4711|4711|M\xc3\xbcller^Max||19650312|M\r" + pv1 + "\r",
                   "ist in UTF-8 geschrieben, erwartet wird Windows-1252");
    }
    void messageCases()
    {
        QFETCH(QString, ereignis);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, grund);
        QFETCH(QString, erwartet);
        OPEN(dir);
        // A case that no row names. It makes the comparison for refused messages one of real
        // contents, and a statement without its case number would change it.
        fall(QStringLiteral("4700"));
        const QStringList vorher = auditfixture::allRows(A);
        QDir().mkpath(QDir(pfad).filePath(ereignis));
        for (const QString &name : {QStringLiteral("m1.HL7"), QStringLiteral("m1.sem")}) {
            // Written directly, because ablegen() would encode the text and add segment ends. The
            // ready file stays empty.
            QFile f(QDir(pfad).filePath(ereignis + QLatin1Char('/') + name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (name.endsWith(QLatin1String(".HL7")))
                f.write(bytes);
        }
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        // An empty reason means that the message must go through: one new case and the pair in the
        // archive. Otherwise the tables stay as they were and the pair lies in the error folder of
        // its event.
        if (grund.isEmpty()) {
            QVERIFY2(l.abgewiesen.isEmpty(), qPrintable(l.abgewiesen.join(QLatin1Char('\n'))));
            QCOMPARE(l.angewandt, 1);
            QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer, nachname, aufnahmedatum, ikderkrankenkasse FROM "
                                           "v5_ecatfall WHERE fallnummer = '4711'")),
                     QStringList{erwartet});
            QCOMPARE(baum(pfad), (QStringList{QStringLiteral("history/%1/m1.HL7").arg(ereignis),
                                              QStringLiteral("history/%1/m1.sem").arg(ereignis)}));
        } else {
            QCOMPARE(l.angewandt, 0);
            QCOMPARE(l.abgewiesen.size(), 1);
            QVERIFY2(l.abgewiesen.first().contains(grund), qPrintable(l.abgewiesen.first()));
            QCOMPARE(auditfixture::allRows(A), vorher);
            QCOMPARE(baum(pfad), (QStringList{QStringLiteral("fehler/%1/m1.HL7").arg(ereignis),
                                              QStringLiteral("fehler/%1/m1.sem").arg(ereignis)}));
        }
    }

    // Names repeat: the interface engine writes a new message of a name as soon as the ready file of the one before
    // is gone, as a new file or into the old file in place. Whichever point the run that had the old one ended at,
    // and whether the next run ends too, both messages are applied once, in the order they were sent, and both are
    // archived with the bytes they came with.
    void nameRepeatsAfterTwoCrashes_data()
    {
        QTest::addColumn<QString>("punkt"); // where the first run ends
        QTest::addColumn<int>("mal");
        QTest::addColumn<bool>("zweiterAbbruch"); // the second run ends inside the new message's transaction
        QTest::addColumn<bool>("imOrt");          // the new message is written into the old message file
        // Here the old message is committed and archived but its files are still in place when the
        // new one arrives. The second run then dies inside the new message, so the third has to
        // tell a finished message from an unfinished one of the same name.
        QTest::newRow("archived, the next run ended before its commit") << "archiviert" << 1 << true << false;
        QTest::newRow("message file removed, the next run ended before its commit")
            << "geloescht" << 1 << true << false;
        QTest::newRow("both files removed, the next run ended before its commit") << "geloescht" << 2 << true << false;
        QTest::newRow("message file removed, the ready file left") << "geloescht" << 1 << false << false;
        QTest::newRow("committed, nothing archived") << "festgeschrieben" << 1 << false << false;
        // The old message is lost from the tables with its transaction, so the next run has to
        // apply both, the old one first.
        QTest::newRow("old message before its commit") << "angewandt" << 1 << false << false;
        QTest::newRow("old message taken out") << "umbenannt" << 1 << false << false;
        // The new text goes into the same file the old message had. The old bytes must by then be
        // kept where this writing cannot reach them.
        QTest::newRow("in place: old message taken out") << "umbenannt" << 1 << false << true;
        QTest::newRow("in place: old message before its commit") << "angewandt" << 1 << false << true;
        QTest::newRow("in place: committed, nothing archived") << "festgeschrieben" << 1 << false << true;
        QTest::newRow("in place: archived") << "archiviert" << 1 << false << true;
        QTest::newRow("in place: archived, the next run ended before its commit") << "archiviert" << 1 << true << true;
    }
    void nameRepeatsAfterTwoCrashes()
    {
        QFETCH(QString, punkt);
        QFETCH(int, mal);
        QFETCH(bool, zweiterAbbruch);
        QFETCH(bool, imOrt);
        OPEN(dir);
        fall(QStringLiteral("4711"));
        const QString hl7 = QDir(pfad).filePath(QStringLiteral("A08/msg.HL7"));
        // Time and insurer differ between the two messages. The time serves as send time and as
        // admission, so the stored admission tells which message was applied last.
        const auto inhalt = [](const QString &zeit, const QString &ik) {
            return ansi::encode(nachricht(
                QStringLiteral("A08"),
                {pid(QStringLiteral("4711")), pv1(QStringLiteral("20070115") + zeit), QStringLiteral("IN1|1|KK|") + ik},
                QStringLiteral("20070115") + zeit));
        };
        const QByteArray alt = inhalt(QStringLiteral("1200"), QStringLiteral("101234567")),
                         neu = inhalt(QStringLiteral("1300"), QStringLiteral("109876543"));
        // Removing the file first gives the new text a file of its own. Truncating keeps the old
        // file, so another name for that same file would show the new bytes as well.
        const auto schreiben = [](const QString &datei, const QByteArray &bytes, bool ersetzen) {
            // A new file, as most engines write (the old name removed first), or the old file overwritten.
            if (ersetzen)
                QFile::remove(datei);
            QFile f(datei);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), bytes.size());
        };
        // The ready file comes after the message file, as the engine writes it.
        const auto bereit = [&pfad] {
            QFile s(QDir(pfad).filePath(QStringLiteral("A08/msg.sem")));
            QVERIFY(s.open(QIODevice::WriteOnly));
        };
        QDir().mkpath(QFileInfo(hl7).path());
        schreiben(hl7, alt, true);
        bereit();
        // Only the old message waits here, so each count refers to it: the first deletion is its
        // message file, the second its ready file.
        QVERIFY2(abbrechenBei(pfad, punkt, mal), "the first run did not reach the point");
        // The engine sees the ready file gone and writes the next message of the name.
        QVERIFY(!QFileInfo::exists(QDir(pfad).filePath(QStringLiteral("A08/msg.sem"))));
        schreiben(hl7, neu, !imOrt);
        bereit();
        // In the rows that ask for this, the old message is already committed. The first
        // transaction of the second run is therefore the new message's, and the kill comes before
        // its commit.
        if (zweiterAbbruch)
            QVERIFY2(abbrechenBei(pfad, QStringLiteral("angewandt"), 1), "the second run did not reach the point");
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty() && l.abgewiesen.isEmpty(), qPrintable(l.fehler + l.abgewiesen.join(QString())));
        QCOMPARE(zeilen(QStringLiteral("SELECT aufnahmedatum, ikderkrankenkasse FROM v5_ecatfall")),
                 QStringList{QStringLiteral("15.01.2007 13:00:00/109876543")});
        // Two copies mean two changes. 02.01.2007 08:00 is the stored case before the old message,
        // 15.01.2007 12:00 the state the old one left. In the wrong order a copy would show 13:00,
        // and a repeated message would add a third.
        QCOMPARE(zeilen(QStringLiteral("SELECT aufnahmedatum, grund FROM v5_ecatfallhistory ORDER BY aufnahmedatum")),
                 (QStringList{QStringLiteral("02.01.2007 08:00:00/e"), QStringLiteral("15.01.2007 12:00:00/e")}));
        // Both pairs are in the archive, the later one under a new name, and nothing is left in
        // the event folder.
        QCOMPARE(
            baum(pfad),
            (QStringList{QStringLiteral("history/A08/msg - Kopie.HL7"), QStringLiteral("history/A08/msg - Kopie.sem"),
                         QStringLiteral("history/A08/msg.HL7"), QStringLiteral("history/A08/msg.sem")}));
        // A file that cannot be opened gives no bytes, which differs from both messages and so
        // fails the comparison.
        const auto gelesen = [&pfad](const QString &name) {
            QFile f(QDir(pfad).filePath(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // The names alone could be right with the contents exchanged or the new text in both
        // files, so the bytes are compared with what was written.
        QCOMPARE(gelesen(QStringLiteral("history/A08/msg.HL7")), alt);
        QCOMPARE(gelesen(QStringLiteral("history/A08/msg - Kopie.HL7")), neu);
        // The import's own table is empty again once everything is archived and removed. A row
        // left there could be matched against a later message of the same name.
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*) FROM v5_ecathl7import")), QStringList{QStringLiteral("0")});
        // Nothing waits any more: the next run has nothing to do and says nothing.
        const Lauf danach = importieren(pfad);
        QVERIFY(danach.fehler.isEmpty() && danach.ctx.messages.isEmpty());
        QCOMPARE(danach.angewandt, 0);
    }

    // Messages of events the import does not read stay in their folders; the run names each folder once while the
    // program runs, also when more messages come there.
    void unreadFolders()
    {
        OPEN(dir);
        // Two events the import does not read, one with a single message and one with two, to see
        // the count and its plural in the text.
        for (const QString &name : {QStringLiteral("A05/m1"), QStringLiteral("A31/m1"), QStringLiteral("A31/m2")})
            ablegen(pfad, name.section(QLatin1Char('/'), 0, 0), name.section(QLatin1Char('/'), 1),
                    {pid(QStringLiteral("4711"))});
        QDir().mkpath(QDir(pfad).filePath(QStringLiteral("Z99"))); // a folder without messages says nothing
        ablegen(pfad, QStringLiteral("A08"), QStringLiteral("m1"), {pid(QStringLiteral("4711")), aufenthalt()});
        const QStringList liegen = {QStringLiteral("A05/m1.HL7"), QStringLiteral("A05/m1.sem"),
                                    QStringLiteral("A31/m1.HL7"), QStringLiteral("A31/m1.sem"),
                                    QStringLiteral("A31/m2.HL7"), QStringLiteral("A31/m2.sem")};
        Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        QCOMPARE(l.angewandt, 1);
        // One warning names all such folders, where one for each would grow with the number of
        // folders.
        QCOMPARE(l.ctx.messages.size(), 1);
        QCOMPARE(l.ctx.messages.at(0).kind, job::MessageKind::Warning);
        QVERIFY2(
            l.ctx.messages.at(0).text.endsWith(QStringLiteral("Verzeichnis A05 wird nicht gelesen: 1 Nachricht\n"
                                                              "Verzeichnis A31 wird nicht gelesen: 2 Nachrichten")),
            qPrintable(l.ctx.messages.at(0).text));
        // The six files lie where they were: unread is not refused, so they go neither to the
        // archive nor to the error folder.
        QCOMPARE(baum(pfad), QStringList(liegen)
                                 << QStringLiteral("history/A08/m1.HL7") << QStringLiteral("history/A08/m1.sem"));
        // Told once: the next run says nothing of them.
        l = importieren(pfad);
        // importieren() makes a new import object each time, so the knowledge of what was told
        // outlives the object.
        QVERIFY(l.ctx.messages.isEmpty());
        // Nor of a new message there; a folder that gets its first message is told.
        ablegen(pfad, QStringLiteral("A05"), QStringLiteral("m2"), {pid(QStringLiteral("4711"))});
        ablegen(pfad, QStringLiteral("Z99"), QStringLiteral("m1"), {pid(QStringLiteral("4711"))});
        l = importieren(pfad);
        QCOMPARE(l.ctx.messages.size(), 1);
        // The list starts with Z99 right after the colon and the empty line, so A05, which has a
        // new message, is not named again. Z99 is told now although the folder was there before,
        // because it was empty then and had not been named.
        QVERIFY2(
            l.ctx.messages.at(0).text.endsWith(QStringLiteral(":\n\nVerzeichnis Z99 wird nicht gelesen: 1 Nachricht")),
            qPrintable(l.ctx.messages.at(0).text));
    }

    // A message of sixteen thousand codes (the larger part of them diagnoses, which one statement could not take)
    // goes in whole, its codes numbered in message order, on both engines.
    void manyCodes()
    {
        OPEN(dir);
        fall(QStringLiteral("4711"));
        // Numbering has to go on from 3, so the new diagnoses take 4 to 15003.
        kode(true, QStringLiteral("4711"), 3, QStringLiteral("I10"));
        QStringList segmente = {pid(QStringLiteral("4711")), aufenthalt()};
        // At most 50 bytes for a diagnosis and 55 for a procedure make about 805000 bytes, below
        // the limit of 1024 KB for a message. Some 20000 diagnoses would exceed it, and the
        // message would be refused for its size.
        const int diagnosen = 15000, prozeduren = 1000;
        for (int i = 1; i <= diagnosen; ++i)
            segmente << QStringLiteral("DG1|%1|ICD10GM2007|x^y^z^D%1^Diagnose %1").arg(i);
        for (int i = 1; i <= prozeduren; ++i)
            segmente << QStringLiteral("PR1|%1|OPS301V2007|5-%1|Prozedur %1|200701151230").arg(i);
        ablegen(pfad, QStringLiteral("A13"), QStringLiteral("m1"), segmente);
        ablegen(pfad, QStringLiteral("A08"), QStringLiteral("m2.sem"), QStringLiteral("m2.HL7"),
                nachricht(QStringLiteral("A08"), {pid(QStringLiteral("4800")), aufenthalt()},
                          QStringLiteral("200701151300")));
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.isEmpty() && l.abgewiesen.isEmpty(), qPrintable(l.fehler + l.abgewiesen.join(QString())));
        QCOMPARE(l.angewandt, 2);
        // The count, the range and the number of different codes agree only if none was lost,
        // doubled or given a gap: 15000 rows from 4 to 15003. The stored I10 is left out by its
        // source p21.
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*), MIN(laufendenummer), MAX(laufendenummer), COUNT(DISTINCT "
                                       "kh_kode) FROM v5_ecatdiagnosen WHERE fallnummer = '4711' AND quelle = 'hl7'")),
                 QStringList{QStringLiteral("15000/4/15003/15000")});
        QCOMPARE(zeilen(QStringLiteral("SELECT COUNT(*), MIN(laufendenummer), MAX(laufendenummer), COUNT(DISTINCT "
                                       "kh_kode) FROM v5_ecatprozeduren WHERE fallnummer = '4711' AND quelle = 'hl7'")),
                 QStringList{QStringLiteral("1000/1/1000/1000")});
        const Dialect sql(A);
        // The first and the last code show the order: D1 has 4 and D15000 has 15003. Sorted as
        // text, D15000 would not be the last. The dates are checked too, since rows written in
        // bulk must hold the same values as single ones.
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer, kh_kode, kh_bezeichnung, %1 FROM v5_ecatdiagnosen "
                                       "WHERE kh_kode IN ('D1', 'D15000') ORDER BY laufendenummer")
                            .arg(sql.dateTimeText(QStringLiteral("datum_aenderung")))),
                 (QStringList{QStringLiteral("4/D1/Diagnose 1/01.01.1900 00:00:00"),
                              QStringLiteral("15003/D15000/Diagnose 15000/01.01.1900 00:00:00")}));
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer, kh_kode, %1 FROM v5_ecatprozeduren WHERE kh_kode = "
                                       "'5-1000'")
                            .arg(sql.dateTimeText(QStringLiteral("opsdatum")))),
                 QStringList{QStringLiteral("1000/5-1000/15.01.2007 12:30:00")});
        QCOMPARE(baum(pfad), (QStringList{QStringLiteral("history/A08/m2.HL7"), QStringLiteral("history/A08/m2.sem"),
                                          QStringLiteral("history/A13/m1.HL7"), QStringLiteral("history/A13/m1.sem")}));
    }

    // A message the database refuses (a value against one of its rules) changes nothing and goes to fehler\<event>;
    // the messages after it are applied. A database that fails itself, as when another workstation holds it past
    // the wait, stops the run and the message waits where it is for the next one.
    void databaseRefuses_data()
    {
        QTest::addColumn<QString>("regel"); // table/column/value refused; empty: another workstation holds the tables
        // A hundred further codes send the message down the path for many new rows, where a
        // refused row has to be handled just as in single inserts.
        QTest::addColumn<int>("weitere");   // further new codes in the message
        QTest::newRow("case refused") << "v5_ecatfall/fallnummer/4711" << 0;
        QTest::newRow("code refused") << "v5_ecatdiagnosen/kh_kode/X99" << 0;
        QTest::newRow("code refused in a bulk load") << "v5_ecatdiagnosen/kh_kode/X99" << 100;
        QTest::newRow("history of a code refused") << "v5_ecatdiagnosenhistory/kh_kode/I10" << 0;
        QTest::newRow("locked elsewhere") << QString() << 100;
    }
    void databaseRefuses()
    {
        QFETCH(QString, regel);
        QFETCH(int, weitere);
        const bool gesperrt = regel.isEmpty();
        OPEN(dir);
        fall(QStringLiteral("4711"));
        kode(true, QStringLiteral("4711"), 1, QStringLiteral("I10"));
        // I10 is stored and gets changed, with its history copy; E11 is new. X99 is added last, so
        // when it is refused the statements before it have to be undone as well.
        QStringList segmente = {pid(QStringLiteral("4711")), aufenthalt(),
                                QStringLiteral("DG1|1|ICD10GM2007|x^y^z^I10^neu"),
                                QStringLiteral("DG1|2|ICD10GM2007|x^y^z^E11^neu")};
        // The first two set numbers are taken, so the further codes start at 3 and X99 follows
        // them.
        for (int i = 1; i <= weitere; ++i)
            segmente << QStringLiteral("DG1|%1|ICD10GM2007|x^y^z^Z%1^neu").arg(i + 2);
        segmente << QStringLiteral("DG1|%1|ICD10GM2007|x^y^z^X99^neu").arg(weitere + 3);
        ablegen(pfad, QStringLiteral("A13"), QStringLiteral("m1"), segmente);
        ablegen(pfad, QStringLiteral("A08"), QStringLiteral("m2.sem"), QStringLiteral("m2.HL7"),
                nachricht(QStringLiteral("A08"), {pid(QStringLiteral("4800")), aufenthalt()},
                          QStringLiteral("200701151300")));
        // The rule is made only now, because the stored case and code above would break it
        // themselves. The row for case 4711 relies on the rule covering updates, as the case is
        // already there.
        if (!gesperrt)
            ablehnen(A, regel.section(QLatin1Char('/'), 0, 0), regel.section(QLatin1Char('/'), 1, 1),
                     regel.section(QLatin1Char('/'), 2, 2));
        const QStringList vorher = auditfixture::allRows(A);
        Lauf l;
        if (gesperrt) {
            // The wait for a lock is made short and the other writer holds on far longer, so the
            // run gives up while the tables are still locked and the test stays quick.
            const db::LockTimeout kurz(A, 300);
            const testdb::OtherWriter anderer(
                location,
                backend == QLatin1String("sqlite")
                    ? QStringList{QStringLiteral("BEGIN IMMEDIATE")}
                    : QStringList{QStringLiteral("BEGIN"), QStringLiteral("LOCK TABLE v5_ecatfall IN EXCLUSIVE MODE")},
                60000);
            // Without this check a writer that had not yet got its lock would let the run pass,
            // and the failure would look like one of the import.
            QVERIFY(anderer.holding());
            l = importieren(pfad);
        } else {
            l = importieren(pfad);
        }
        if (gesperrt) {
            // The error names the message and says that the database is locked. It is no refusal:
            // the message itself is not at fault and must not land in the error folder.
            QVERIFY2(l.fehler.contains(QLatin1String("m1.sem")) && l.fehler.contains(QLatin1String("gesperrt")),
                     qPrintable(l.fehler + l.abgewiesen.join(QString())));
            QVERIFY(l.abgewiesen.isEmpty());
            QCOMPARE(l.angewandt, 0);
            QCOMPARE(auditfixture::allRows(A), vorher);
            // The later A08 waits too. Applying it while the earlier message is held up would
            // break the order in which they were sent.
            QCOMPARE(baum(pfad), (QStringList{QStringLiteral("A08/m2.HL7"), QStringLiteral("A08/m2.sem"),
                                              QStringLiteral("A13/m1.HL7"), QStringLiteral("A13/m1.sem")}));
            // Once the other workstation is done, both go in.
            l = importieren(pfad);
            QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
            QCOMPARE(l.angewandt, 2);
            return;
        }
        QVERIFY2(l.fehler.isEmpty(), qPrintable(l.fehler));
        QCOMPARE(l.abgewiesen.size(), 1);
        QVERIFY2(l.abgewiesen.first().startsWith(
                     QStringLiteral("A13/m1.sem: Die Datenbank hat die Nachricht nicht übernommen: ")),
                 qPrintable(l.abgewiesen.first()));
        // The engine's own wording and the statement stay out of what the user reads; refused is
        // the word the triggers raise.
        QVERIFY2(!l.abgewiesen.first().contains(QLatin1String("refused")) &&
                     !l.abgewiesen.first().contains(QLatin1String("INSERT")),
                 qPrintable(l.abgewiesen.first()));
        QCOMPARE(l.ctx.messages.size(), 1);
        QCOMPARE(l.ctx.messages.at(0).kind, job::MessageKind::Warning);
        QCOMPARE(l.angewandt, 1);
        // Every table as before but for the case of the later message.
        QCOMPARE(ohneFall(QStringLiteral("4800")), vorher);
        QCOMPARE(zeilen(QStringLiteral("SELECT fallnummer FROM v5_ecatfall ORDER BY fallnummer")),
                 (QStringList{QStringLiteral("4711"), QStringLiteral("4800")}));
        QCOMPARE(baum(pfad), (QStringList{QStringLiteral("fehler/A13/m1.HL7"), QStringLiteral("fehler/A13/m1.sem"),
                                          QStringLiteral("history/A08/m2.HL7"), QStringLiteral("history/A08/m2.sem")}));
        // The next run finds nothing waiting.
        l = importieren(pfad);
        // The refused pair is out of the way, so it is neither tried nor reported a second time.
        QVERIFY(l.fehler.isEmpty() && l.ctx.messages.isEmpty());
    }

    // A full disk is told in German; the message stays where it is, unapplied.
    void fullDisk()
    {
        OPEN(dir);
        // A name longer than a page of the file: its row needs pages the file cannot get.
        ablegen(pfad, QStringLiteral("A01"), QStringLiteral("m1"),
                {pid(QStringLiteral("4711")).replace(QStringLiteral("Muster"), QString(9000, QLatin1Char('x'))),
                 aufenthalt()});
        // The size is taken after the tables are made, so the limit hits the import's row and not
        // the setup.
        plattVoll(A, QStringLiteral("v5_ecatfall"));
        const Lauf l = importieren(pfad);
        QVERIFY2(l.fehler.contains(QStringLiteral("Auf dem Datenträger der Datenbank ist kein Platz mehr frei.")),
                 qPrintable(l.fehler));
        // The words are those of the engines and of the failed statement. Their absence shows that
        // the German text replaces the message and is not just put in front of it.
        QVERIFY2(!l.fehler.contains(QLatin1String("full")) && !l.fehler.contains(QLatin1String("No space")) &&
                     !l.fehler.contains(QLatin1String("INSERT")),
                 qPrintable(l.fehler));
        QCOMPARE(l.angewandt, 0);
        // A full disk says nothing against the message, so the pair stays in its event folder for
        // a later run and not in the error folder.
        QCOMPARE(baum(pfad), (QStringList{QStringLiteral("A01/m1.HL7"), QStringLiteral("A01/m1.sem")}));
        QVERIFY(zeilen(QStringLiteral("SELECT * FROM v5_ecatfall")).isEmpty());
    }
};

// Runs without a display, since nothing here needs a window. The class is declared in this source
// file, so the moc output has to be included below it for its slots to be found.
QTEST_GUILESS_MAIN(TestHl7Import)
#include "tst_hl7import.moc"

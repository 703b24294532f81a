// The older §21 layout read into the case tables, on SQLite and PostgreSQL: a stored case replaced with its old row
// and codes kept in the history, the codes' catalogue texts and running numbers, the 26- and 44-field case file, a
// stored hospital kept, and a faulty line that leaves every table as it was.
#include "audit/auditdb.h"
#include "audit/p21altexport.h"
#include "audit/p21altimport.h"
#include "auditfixture.h"
#include "fakejobcontext.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/query.h"
#include "testdb.h"

#include <QDir>
#include <QTest>

using namespace audit;

namespace {

// The connection's name, shared by AuditDatabase, the helpers, the import and cleanup().
const QString A = QStringLiteral("p21altimp_test");

// One entry per row, the fields joined with '/', and an empty list when there is no row. Empty
// fields stay visible as neighbouring slashes: "2///B02.2/p21" is number 2 without the hospital's
// code and text. Queries expecting several rows need an ORDER BY, since the rows are taken as they
// come.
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

// A snapshot of the eight tables as text, for comparing the state before and after an import. The
// table's name in front of each row keeps equal rows of a table and its history apart.
QStringList alles()
{
    QStringList out;
    for (const char *t : {"v5_ecatfall", "v5_ecatfallhistory", "v5_ecatdiagnosen", "v5_ecatdiagnosenhistory",
                          "v5_ecatprozeduren", "v5_ecatprozedurenhistory", "v5_ecatkrankenhaus", "v5_ecatkosten"})
        for (const QString &r : spalte(QStringLiteral("SELECT * FROM ") + QLatin1String(t)))
            out << QLatin1String(t) + QLatin1Char(':') + r;
    // The queries have no ORDER BY, so the rows may come in another order the next time; sorting
    // makes two snapshots of the same contents equal.
    out.sort();
    return out;
}

// Writes the header and the lines as one file and replaces a file of that name, which
// brokenLineLeavesTables() uses to swap a faulty ops.csv in and out again.
void schreiben(const QString &ordner, const QString &name, const QString &kopf, const QStringList &zeilen)
{
    QDir().mkpath(ordner);
    QVERIFY(ansi::writeTextFile(QDir(ordner).filePath(name), QStringList{kopf} + zeilen));
}

// A line of 44 fields with values the import has to complete: the postcode 1234 becomes 01234, the
// discharge reasons 11 and 19 become 011 and 019, the auditor's empty weight becomes 0, and the
// last change 20070201 has no time. Its first 26 fields also serve as the short case file.
const QString fall44 = QStringLiteral("260100023;0;A1;;1950;3;w;1234;200701150830;E;0101;;200701201000;11;;56;;P1;0;"
                                      ";;;20070125;1;;;;200701210915;;N;19;5;geprüft;G67D;G67C;0.5;0.6;"
                                      "20070201;ja;1;;;;");

// The stored case A1 with two diagnoses and a procedure from the HL7 import, a stored hospital, the catalogues.
void vorher()
{
    using auditfixture::insert;
    // The surname is not part of the §21 line, so after the import "Alt" can be found in the
    // history alone.
    insert(A, QStringLiteral("v5_ecatfall"),
           {{"fallnummer", "A1"},
            {"pruefung", "fe"},
            {"nachname", "Alt"},
            {"quelle", "hl7"},
            {"aufnahmedatum", QDateTime(QDate(2007, 1, 14), QTime(7, 0))}});
    for (int n : {1, 2})
        insert(A, QStringLiteral("v5_ecatdiagnosen"),
               {{"fallnummer", "A1"},
                {"laufendenummer", n},
                {"kh_kode", QStringLiteral("Z0%1").arg(n)},
                {"quelle", "hl7"}});
    insert(A, QStringLiteral("v5_ecatprozeduren"),
           {{"fallnummer", "A1"}, {"laufendenummer", 1}, {"kh_kode", "1-100"}, {"art", "HP"}, {"quelle", "hl7"}});
    insert(A, QStringLiteral("v5_ecatkrankenhaus"), {{"ik", "260100023"}, {"krankenhausname", "Bestand"}});
    // Catalogue tables are created for 2007 only. The code of version 2004 in icd.csv would read
    // the one of 2005, gets no text from here and still has to be stored.
    db::exec(A, QStringLiteral("CREATE TABLE v5_icdstamm2007 (schluesselnummerohne3 TEXT, klassentitel TEXT)"));
    db::exec(A, QStringLiteral("INSERT INTO v5_icdstamm2007 VALUES ('A01.0', 'Typhus abdominalis')"));
    db::exec(A, QStringLiteral("CREATE TABLE v5_opsstamm2007 (schluesselnummer TEXT, klassentitel TEXT)"));
    db::exec(A, QStringLiteral("INSERT INTO v5_opsstamm2007 VALUES ('5-361', 'Anlegen eines Bypass')"));
}

// Writes five files of the layout into the folder; the import has to manage without the others.
void dateien(const QString &ordner)
{
    schreiben(ordner, QStringLiteral("fall.csv"), P21AltExport::kopfzeile(QStringLiteral("fall.csv"), true), {fall44});
    // Four cases of a diagnosis line: a code of the hospital, a code of the auditor alone, a line
    // with blanks for both codes, and a code of version 2004. The third is counted but not stored,
    // so the running numbers are 1, 2 and 4.
    schreiben(ordner, QStringLiteral("icd.csv"), P21AltExport::kopfzeile(QStringLiteral("icd.csv"), true),
              {QStringLiteral("260100023;0;A1;HD;2007;A01.0;;;;;;;200702011105;anna"),
               QStringLiteral("260100023;0;A1;ND;2007;;;;;B02.2;Zoster;;;"),
               QStringLiteral("260100023;0;A1;ND;2007; ;;;; ;;;;"),
               QStringLiteral("260100023;0;A1;ND;2004;C03;;;;;;;;")});
    // The procedure comes without its hyphen. The import has to make 5-361 of 5361 to find the
    // catalogue's text.
    schreiben(ordner, QStringLiteral("ops.csv"), P21AltExport::kopfzeile(QStringLiteral("ops.csv"), true),
              {QStringLiteral("260100023;0;A1;2007;5361;R;200701161145;J;;;;;;;")});
    // The first hospital is already stored as "Bestand" and keeps that name; the second is new and
    // is added.
    schreiben(ordner, QStringLiteral("krankenhaus.csv"),
              P21AltExport::kopfzeile(QStringLiteral("krankenhaus.csv"), false),
              {QStringLiteral("260100023;Neu;1;ö;100;"), QStringLiteral("260100099;Zweites Haus;1;;50;")});
    // A decimal comma and an empty amount: 12,5 is stored as 12.5 and the empty one as 0.
    schreiben(ordner, QStringLiteral("kosten.csv"), P21AltExport::kopfzeile(QStringLiteral("kosten.csv"), false),
              {QStringLiteral("260100023;0;A1;1;2;12,5"), QStringLiteral("260100023;0;A1;1;3;")});
}

} // namespace

// A macro and not a function, because it declares backend, location and database in the test
// itself: the database has to live as long as the test, and waitsForAnotherWriter() uses the other
// two by name.
#define OPEN(dir)                                                                                                      \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, dir, location);                                                                              \
    AuditDatabase database([location] { return location; }, A);                                                        \
    database.ensureOpen();

// Most tests follow one pattern: fill the tables, write the files, run the import on the test's
// thread, then compare the tables. The catalogue test calls a static function and needs no
// database.
class TestP21AltImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    // Closes A by name, so that the next test can open it on its own fresh database.
    void cleanup() { db::close(A); }

    // A version of four characters is appended to the table's name, except 2004, which reads the
    // catalogue of 2005. A version of another length, such as "07" or an empty one, falls back to
    // 2005 too.
    void catalogueTable_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("tabelle");
        QTest::newRow("year") << "2007"
                              << "v5_icdstamm2007";
        QTest::newRow("2004 reads 2005") << "2004"
                                         << "v5_icdstamm2005";
        QTest::newRow("other length") << "07"
                                      << "v5_icdstamm2005";
        QTest::newRow("empty") << ""
                               << "v5_icdstamm2005";
    }
    void catalogueTable()
    {
        QFETCH(QString, version);
        QFETCH(QString, tabelle);
        QCOMPARE(P21AltImport::katalogTabelle(QStringLiteral("v5_icdstamm"), version), tabelle);
    }

    void replacesCaseKeepsHistory()
    {
        QTemporaryDir dir;
        OPEN(dir);
        vorher();
        // The files go into a sub-folder of their own, apart from whatever else the test keeps in
        // the temporary folder.
        dateien(dir.filePath(QStringLiteral("in")));
        FakeJobContext ctx;
        // The catalogue texts through a connection of their own, as the main database gives them: the code files
        // then go in at a stretch (by COPY on the server).
        const db::ThreadConnection katalog(A);
        // The import is a named object, because its fehler is read after the run.
        P21AltImport imp(A, katalog.name(), dir.filePath(QStringLiteral("in")));
        QCOMPARE(imp.run(ctx), job::End::Return);
        // run() gives End::Return for a faulty file too, as brokenLineLeavesTables() shows, so
        // success has to be read from the empty fehler.
        QVERIFY2(imp.fehler.isEmpty(), qPrintable(imp.fehler));
        QCOMPARE(ctx.messageTexts(), QStringList{QStringLiteral("Import der §21-Daten erfolgreich!")});

        // The old case row is kept with the user "p21" and the reason "e".
        QCOMPARE(spalte(QStringLiteral("SELECT fallnummer, nachname, benutzer_aenderung, grund FROM "
                                       "v5_ecatfallhistory")),
                 QStringList{"A1/Alt/p21/e"});
        // The old codes are marked differently from the case row: user "hl7update", reason "d".
        // Code that searches the history by these values has to know both pairs.
        QCOMPARE(spalte(QStringLiteral("SELECT kh_kode, benutzer_aenderung, grund FROM v5_ecatdiagnosenhistory "
                                       "ORDER BY kh_kode")),
                 QStringList({"Z01/hl7update/d", "Z02/hl7update/d"}));
        QCOMPARE(spalte(QStringLiteral("SELECT kh_kode, benutzer_aenderung, grund FROM v5_ecatprozedurenhistory")),
                 QStringList{"1-100/hl7update/d"});
        // The new row takes nothing over from the old one: pruefung turns from "fe" to "ok", the
        // source from "hl7" to "p21", and the surname is empty. The file's empty status_ops is
        // stored as 0.
        QCOMPARE(spalte(QStringLiteral("SELECT fallnummer, pruefung, quelle, nachname, plz, geburtsmonat, "
                                       "entlassungsgrund, aud_entlassungsgrund, aud_aufnahmegewicht, drg_aud, "
                                       "status_fall, status_ops FROM v5_ecatfall")),
                 QStringList{"A1/ok/p21//01234/3/011/019/0/G67C/1/0"});
        Query q(A);
        q.open(QStringLiteral("SELECT * FROM v5_ecatfall"));
        // A date without a time is taken as midnight of that day.
        QCOMPARE(datum(q.value(QStringLiteral("letzteaenderung"))), QDateTime(QDate(2007, 2, 1), QTime(0, 0)));
        // The file leaves this date empty. It is stored in the form istLeeresDatum() recognises,
        // so readers of the column have to test with that function.
        QVERIFY(istLeeresDatum(datum(q.value(QStringLiteral("behandlungsbeginnvorstationaer")))));
        QVERIFY(istLeeresDatum(datum(q.value(QStringLiteral("aud_aufnahmedatum")))));

        // A line with an auditor's code only is stored; one with neither is counted, not stored.
        QCOMPARE(spalte(QStringLiteral("SELECT laufendenummer, kh_kode, kh_bezeichnung, aud_kode, quelle FROM "
                                       "v5_ecatdiagnosen ORDER BY laufendenummer")),
                 QStringList({"1/A01.0/Typhus abdominalis//p21", "2///B02.2/p21", "4/C03///p21"}));
        // The catalogue's text was found with the completed code. art is empty, so the "HP" of the
        // replaced procedure was not carried over.
        QCOMPARE(spalte(QStringLiteral("SELECT kh_kode, kh_bezeichnung, belegoperateur, art FROM v5_ecatprozeduren")),
                 QStringList{"5-361/Anlegen eines Bypass/J/"});
        QCOMPARE(spalte(QStringLiteral("SELECT ik, krankenhausname FROM v5_ecatkrankenhaus ORDER BY ik")),
                 QStringList({"260100023/Bestand", "260100099/Zweites Haus"}));
        // Both cost lines are stored and numbered 1 and 2, the one without an amount included.
        QCOMPARE(spalte(QStringLiteral("SELECT laufendenummer, wert FROM v5_ecatkosten ORDER BY laufendenummer")),
                 QStringList({"1/12.5", "2/0"}));
    }

    // Codes stored for a case without its case row (the HL7 import's A13 writes them so) go into the history when
    // the case file brings the case, as a stored case's do: the code files then store them once.
    void codesWithoutCaseRow()
    {
        QTemporaryDir dir;
        OPEN(dir);
        vorher();
        // Only the case row goes; the two diagnoses and the procedure of A1 stay behind.
        db::exec(A, QStringLiteral("DELETE FROM v5_ecatfall"));
        dateien(dir.filePath(QStringLiteral("in")));
        FakeJobContext ctx;
        // The catalogue is read over the import's own connection here, unlike in
        // replacesCaseKeepsHistory(), so both arrangements are covered.
        P21AltImport imp(A, A, dir.filePath(QStringLiteral("in")));
        QCOMPARE(imp.run(ctx), job::End::Return);
        QVERIFY2(imp.fehler.isEmpty(), qPrintable(imp.fehler));
        // There was no case row to keep, so the case history stays empty while the codes still go
        // into theirs.
        QCOMPARE(spalte(QStringLiteral("SELECT COUNT(*) FROM v5_ecatfallhistory")), QStringList{"0"});
        QCOMPARE(spalte(QStringLiteral("SELECT kh_kode, grund FROM v5_ecatdiagnosenhistory ORDER BY kh_kode")),
                 QStringList({"Z01/d", "Z02/d"}));
        // The three codes of the file and no Z01 or Z02 beside them. The empty entry is the line
        // that has the auditor's code alone.
        QCOMPARE(spalte(QStringLiteral("SELECT kh_kode FROM v5_ecatdiagnosen ORDER BY laufendenummer")),
                 QStringList({"A01.0", "", "C03"}));
        QCOMPARE(spalte(QStringLiteral("SELECT kh_kode FROM v5_ecatprozeduren")), QStringList{"5-361"});
    }

    // The import reads the tables' columns before its first write: on a shared file it waits while another
    // workstation writes instead of failing at once with "database is locked".
    void waitsForAnotherWriter()
    {
        QTemporaryDir dir;
        OPEN(dir);
        if (backend != QLatin1String("sqlite"))
            return; // the lock is SQLite's
        vorher();
        dateien(dir.filePath(QStringLiteral("in")));
        FakeJobContext ctx;
        P21AltImport imp(A, A, dir.filePath(QStringLiteral("in")));
        {
            // BEGIN IMMEDIATE takes SQLite's write lock at once, so the import below meets a
            // database that others may read but not write. The block ends the other writer's life
            // before the tables are checked.
            testdb::OtherWriter other(location, QStringLiteral("BEGIN IMMEDIATE"), 300);
            QCOMPARE(imp.run(ctx), job::End::Return);
        }
        QVERIFY2(imp.fehler.isEmpty(), qPrintable(imp.fehler));
        // The old case row in the history shows that the import wrote after its wait and did not
        // merely end without an error.
        QCOMPARE(spalte(QStringLiteral("SELECT fallnummer, grund FROM v5_ecatfallhistory")), QStringList{"A1/e"});
    }

    // A case file without the auditor's columns: their defaults.
    void caseFileOf26Fields()
    {
        QTemporaryDir dir;
        OPEN(dir);
        const QString ordner = dir.filePath(QStringLiteral("in"));
        // Fields 0 to 25 are the first 26. The surplus x, y and z would fall on the auditor's
        // columns, and the defaults expected below show that they are ignored.
        schreiben(ordner, QStringLiteral("fall.csv"), P21AltExport::kopfzeile(QStringLiteral("fall.csv"), false),
                  {fall44.section(QLatin1Char(';'), 0, 25) + QStringLiteral(";x;y;z")});
        FakeJobContext ctx;
        // Only fall.csv lies in the folder: there are no codes to look up, so no catalogue
        // connection is named.
        P21AltImport imp(A, QString(), ordner);
        QCOMPARE(imp.run(ctx), job::End::Return);
        QVERIFY2(imp.fehler.isEmpty(), qPrintable(imp.fehler));
        // The defaults are 0 for the weight, 000 for the discharge reason, an empty remark and 0
        // for both states.
        QCOMPARE(spalte(QStringLiteral("SELECT aud_aufnahmegewicht, aud_entlassungsgrund, aud_bemerkung, status_fall, "
                                       "status_medregel FROM v5_ecatfall")),
                 QStringList{"0/000//0/0"});
        Query q(A);
        q.open(QStringLiteral("SELECT * FROM v5_ecatfall"));
        QVERIFY(istLeeresDatum(datum(q.value(QStringLiteral("aud_entlassungsdatum")))));
        QVERIFY(istLeeresDatum(datum(q.value(QStringLiteral("letzteaenderung")))));
    }

    // A faulty line in the last file: no case replaced, no history written, no code stored.
    void brokenLineLeavesTables()
    {
        QTemporaryDir dir;
        OPEN(dir);
        vorher();
        const QString ordner = dir.filePath(QStringLiteral("in"));
        dateien(ordner);
        // Replaces the good ops.csv by one whose time ends in letters. The case and diagnosis
        // files stay valid, so anything stored from them would show in the snapshot.
        schreiben(ordner, QStringLiteral("ops.csv"), P21AltExport::kopfzeile(QStringLiteral("ops.csv"), true),
                  {QStringLiteral("260100023;0;A1;2007;5361;R;2007011611xx;J;;;;;;;")});
        // Taken after vorher() and before the first run; both runs below are measured against it.
        const QStringList vorherAlles = alles();
        FakeJobContext ctx;
        P21AltImport imp(A, A, ordner);
        QCOMPARE(imp.run(ctx), job::End::Return);
        QVERIFY2(imp.fehler.contains(QStringLiteral("ops.csv, Zeile 2, Spalte „opsdatum“")), qPrintable(imp.fehler));
        QCOMPARE(alles(), vorherAlles);

        FakeJobContext abbruch;
        // Makes the context cancel the run part of the way through, which must leave the tables as
        // untouched as the faulty line did.
        abbruch.cancelAtAsk = 3;
        // Writes the good ops.csv again, so that this run ends through the cancelling and not
        // through the faulty time.
        dateien(ordner);
        QCOMPARE(P21AltImport(A, A, ordner).run(abbruch), job::End::Cancelled);
        QCOMPARE(alles(), vorherAlles);
    }
};

// The import needs no widgets, so the test runs with a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TestP21AltImport)
#include "tst_p21altimport.moc"

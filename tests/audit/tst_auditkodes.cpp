// The code rows of the diagnosis and procedure review and the grouping without windows, on SQLite and PostgreSQL:
// write-back, adding with its running number, removing, the history of the case tables and the restore, the
// catalogue texts, and a grouping through the stand-in grouper program (its calls in order and its answers).
#include "audit/auditdb.h"
#include "audit/auditfaelle.h"
#include "audit/auditkodes.h"
#include "audit/grouping.h"
#include "auditfixture.h"
#include "platform/database.h"
#include "platform/query.h"
#include "testdb.h"

#include <QFile>
#include <QTest>

#include <memory>

using namespace audit;
using auditfixture::insert;

namespace {

// Connection name shared by the whole file: OPEN_AUDIT opens the database and runs the fixture
// under it, and the row helpers, the direct SQL and the functions under test are handed the same
// name. A call with another name would not reach the data prepared here.
const QString A = QStringLiteral("kodes_test");

QString one(const QString &sql, const QVariantList &values = {})
{
    Query q(A);
    q.open(sql, values);
    return q.isEmpty() ? QStringLiteral("<none>") : q.field(0);
}

// Turns a result into one string per row with the fields joined by "|", so that a whole row can be
// compared with one literal. The rows stay in the order the database delivers them, which is why
// statements expecting several rows carry an ORDER BY. A value that itself holds a "|" could not
// be told from two fields.
QStringList spalte(const QString &sql, const QVariantList &values = {})
{
    Query q(A);
    q.open(sql, values);
    QStringList out;
    for (q.first(); !q.eof(); q.next()) {
        QStringList z;
        for (int i = 0; i < q.fieldNames().size(); ++i)
            z << q.field(i);
        out << z.join(QLatin1Char('|'));
    }
    return out;
}

// Adds a diagnosis to the case table v5_ecatdiagnosen, which is separate from the P21 rows in
// v5_auditicd. The label is derived from the hospital code, E11.90 giving "Text E11.90", and
// historyDiagnoses relies on that to see that the label survives the way into the history and
// back. The running number is taken as given, so the caller has to keep it unique within the case.
void diagnose(const QString &fall, int nr, const QString &art, const QString &kh, const QString &aud)
{
    insert(A, QStringLiteral("v5_ecatdiagnosen"),
           {{QStringLiteral("pruefung"), QStringLiteral("ok")},
            {QStringLiteral("laufendenummer"), nr},
            {QStringLiteral("fallnummer"), fall},
            {QStringLiteral("art"), art},
            {QStringLiteral("version"), QStringLiteral("2006")},
            {QStringLiteral("kh_kode"), kh},
            {QStringLiteral("kh_bezeichnung"), QStringLiteral("Text ") + kh},
            {QStringLiteral("aud_kode"), aud},
            {QStringLiteral("ik"), QStringLiteral("261500001")},
            {QStringLiteral("entlassenderstandort"), 0},
            {QStringLiteral("quelle"), QStringLiteral("p21")}});
}

// Counterpart of diagnose() for v5_ecatprozeduren, with the time of the procedure in addition.
// Surgeon and midwife are left unset; historyProcedures fills them with an UPDATE of its own.
void prozedur(const QString &fall, int nr, const QString &art, const QString &kh, const QString &aud,
              const QDateTime &am)
{
    insert(A, QStringLiteral("v5_ecatprozeduren"),
           {{QStringLiteral("pruefung"), QStringLiteral("ok")},
            {QStringLiteral("laufendenummer"), nr},
            {QStringLiteral("fallnummer"), fall},
            {QStringLiteral("version"), QStringLiteral("2006")},
            {QStringLiteral("kh_kode"), kh},
            {QStringLiteral("aud_kode"), aud},
            {QStringLiteral("opsdatum"), am},
            {QStringLiteral("ik"), QStringLiteral("261500001")},
            {QStringLiteral("entlassenderstandort"), 0},
            {QStringLiteral("quelle"), QStringLiteral("p21")},
            {QStringLiteral("art"), art}});
}

// A case of 2006 in the case tables: admitted 10.03.2006 08:00, discharged 14.03.2006 12:00, one leave day.
void groupingFall(const QString &fall)
{
    // The audited values differ from the hospital's in discharge (one day later), admission reason
    // (N instead of E) and ventilation hours (24 instead of 0). A grouping that mixed up the two
    // columns would therefore show in the calls logged by the grouper.
    insert(A, QStringLiteral("v5_ecatfall"),
           {{QStringLiteral("fallnummer"), fall},
            {QStringLiteral("aufnahmedatum"), QDateTime(QDate(2006, 3, 10), QTime(8, 0))},
            {QStringLiteral("entlassungsdatum"), QDateTime(QDate(2006, 3, 14), QTime(12, 0))},
            {QStringLiteral("aufnahmeanlass"), QStringLiteral("E")},
            {QStringLiteral("entlassungsgrund"), QStringLiteral("019")},
            {QStringLiteral("beatmungsstunden"), QStringLiteral("0")},
            {QStringLiteral("aufnahmegewicht"), 0},
            {QStringLiteral("belegungstageausserhalb"), 1},
            {QStringLiteral("aud_aufnahmedatum"), QDateTime(QDate(2006, 3, 10), QTime(8, 0))},
            {QStringLiteral("aud_entlassungsdatum"), QDateTime(QDate(2006, 3, 15), QTime(9, 0))},
            {QStringLiteral("aud_aufnahmeanlass"), QStringLiteral("N")},
            {QStringLiteral("aud_entlassungsgrund"), QStringLiteral("019")},
            {QStringLiteral("aud_beatmungsstunden"), QStringLiteral("24")},
            {QStringLiteral("aud_aufnahmegewicht"), 0}});
}

// The order of the members matters: they are destroyed in reverse, so the database object goes
// before the temporary directory is removed. Swapped, the directory would be deleted while the
// database object still exists.
struct Env {
    QTemporaryDir dir;
    std::unique_ptr<AuditDatabase> db;
};

} // namespace

// A macro and not a function because QFETCH_GLOBAL declares the variable backend in the calling
// test, and location has to be visible there for the lambda as well. It can thus stand only once
// per scope, and not as the body of an if without braces. The order is fixed: choose the backend,
// make a fresh database, open it, then fill it. Since this happens anew for each run of a test,
// tests may count rows without regard to what others wrote.
#define OPEN_AUDIT(env)                                                                                                \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, (env).dir, location);                                                                        \
    (env).db = std::make_unique<AuditDatabase>([location] { return location; }, A);                                    \
    (env).db->ensureOpen();                                                                                            \
    auditfixture::fill(A);

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the slot
// of the same name. Most tests start with OPEN_AUDIT, call the functions under test and then read
// the tables back through one() and spalte(), so that both the return value and the stored rows
// are checked.
class TestAuditKodes : public QObject {
    Q_OBJECT
private slots:
    // These are global data: Qt Test repeats the test functions for each backend row, multiplied
    // by a test's own rows. The four rows of add() give eight runs with two backends.
    // changedValueNames and texts are repeated too, although they open no database.
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }

    // The auditor's values go into the row of the running number and hospital code; a code the catalogue lacks is
    // kept as typed, and a quote is a value like any other. Only the values named are written, and only where the
    // row still holds what it held when the editors were filled.
    void writeBack()
    {
        Env env;
        OPEN_AUDIT(env);
        // Case number, running number and hospital code together name the row. The number alone is
        // not enough, as sameNumberTwice shows.
        const KodeZeile eins{QStringLiteral("1001"), 1, QStringLiteral("I21.0")};
        // The state of the row as an editor would have read it. It is kept unchanged through the
        // test and handed to the later writes as the expected old state. value() throws if the row
        // is missing, which ends the test here.
        const KodeStand vorher = kodeStand(A, KodeArt::ICD, eins).value();
        QCOMPARE(vorher.art, QStringLiteral("HD"));
        QCOMPARE(vorher.pruefung, QStringLiteral("0"));
        // The remark is left empty, as it is in the row, so unterschiede() has no reason to name
        // it. Kind, code, label and check mark do differ, the kind going from HD to ND and the
        // check mark from 0 to fe.
        KodeStand w{QStringLiteral("ND"), QStringLiteral("X99.9"), QStringLiteral("kein Katalogtext"), QString(),
                    QStringLiteral("fe")};
        QCOMPARE(kodeSchreiben(A, KodeArt::ICD, eins, vorher, w, unterschiede(vorher, w)).stand,
                 Schreibstand::Geschrieben);
        // Only the remark, from editors filled before the code was written: the code stays.
        KodeStand nurBemerkung = vorher;
        nurBemerkung.bemerkung = QStringLiteral("O'Brien");
        // nurBemerkung still carries the old kind HD and the old empty code. Only the field list
        // keeps them from being written over ND and X99.9. The write is accepted although the row
        // has changed since, because the remark itself still is what vorher says.
        QCOMPARE(kodeSchreiben(A, KodeArt::ICD, eins, vorher, nurBemerkung, {KodeFeld::Bemerkung}).stand,
                 Schreibstand::Geschrieben);
        // The first row holds the result of both writes together. The second one, number 2 of the
        // same case, shows that its neighbour was left alone.
        QCOMPARE(spalte(QStringLiteral("SELECT diagnoseart, aud_diagnoseschluessel, aud_diagnosebezeichnung, "
                                       "aud_bemerkung, pruefung FROM v5_auditicd WHERE khinterneskennzeichen = ? "
                                       "ORDER BY laufendenummer"),
                        {QStringLiteral("1001")}),
                 (QStringList{"ND|X99.9|kein Katalogtext|O'Brien|fe", "ND||||0"}));
        const auto d = diagnosen(A, QStringLiteral("1001"));
        QCOMPARE(d.size(), 2);
        // diagnosen() delivers the values with a trailing blank, while the comparison above shows
        // that the column holds them without one. Whoever compares or writes back a value from
        // this list has to allow for the blank.
        QCOMPARE(d.at(0).FAUD_Kode, QStringLiteral("X99.9 "));
        QCOMPARE(d.at(0).FBemerkung, QStringLiteral("O'Brien "));
        // The code from those editors: the row no longer holds what they showed, nothing is written.
        KodeStand anderer = vorher;
        anderer.kode = QStringLiteral("I10.00");
        // The old state says the code is empty, the row says X99.9, so the write is refused. The
        // kind has changed as well, from HD to ND, but it is not reported: only the fields named
        // in the call are compared.
        const KodeSchreibErgebnis r = kodeSchreiben(A, KodeArt::ICD, eins, vorher, anderer, {KodeFeld::Kode});
        QCOMPARE(r.stand, Schreibstand::Geaendert);
        QCOMPARE(r.geaendert, QList<KodeFeld>{KodeFeld::Kode});
        QCOMPARE(kodeStand(A, KodeArt::ICD, eins)->kode, QStringLiteral("X99.9"));

        const KodeZeile op{QStringLiteral("1001"), 1, QStringLiteral("8-837.00")};
        const KodeStand opVorher = kodeStand(A, KodeArt::OPS, op).value();
        // The values are reused for the procedure, but the kinds have their own marks there: HP
        // and NP instead of HD and ND.
        w.art = QStringLiteral("HP");
        QCOMPARE(kodeSchreiben(A, KodeArt::OPS, op, opVorher, w, unterschiede(opVorher, w)).stand,
                 Schreibstand::Geschrieben);
        // Kind and code are joined in SQL to check both with one value. There is no WHERE, and
        // one() takes the first row, so this holds only as long as the written procedure is the
        // first one delivered.
        QCOMPARE(one(QStringLiteral("SELECT prozedurenart || aud_prozedurenschluessel FROM v5_auditops")),
                 QStringLiteral("HPX99.9"));
        // A row that is not there, or not with that hospital code, is gone.
        QCOMPARE(kodeSchreiben(A, KodeArt::OPS, KodeZeile{QStringLiteral("1001"), 7, QStringLiteral("8-837.00")},
                               opVorher, w, {KodeFeld::Kode})
                     .stand,
                 Schreibstand::Weg);
        QCOMPARE(kodeSchreiben(A, KodeArt::OPS, KodeZeile{QStringLiteral("1001"), 1, QStringLiteral("5-470.11")},
                               opVorher, w, {KodeFeld::Kode})
                     .stand,
                 Schreibstand::Weg);
    }

    // How the messages name the values another workstation changed meanwhile ("hat inzwischen ... geändert"): with
    // their articles, several as a list.
    void changedValueNames_data()
    {
        QTest::addColumn<QString>("namen");
        QTest::addColumn<QString>("erwartet");
        QTest::newRow("remark of a code")
            << feldNamen(KodeArt::ICD, {KodeFeld::Bemerkung}) << QStringLiteral("die Bemerkung");
        // The name of the kind depends on the table: the same KodeFeld::Art reads "Hauptdiagnose"
        // for ICD and "Hauptprozedur" for OPS. The names come in the accusative, ready for the
        // sentence, in the order of the list. Two are joined with "und"; with three, a comma
        // stands between the first two.
        QTest::newRow("main diagnosis and code") << feldNamen(KodeArt::ICD, {KodeFeld::Art, KodeFeld::Kode})
                                                 << QStringLiteral("die Angabe „Hauptdiagnose“ und den Kode");
        QTest::newRow("three of a procedure")
            << feldNamen(KodeArt::OPS, {KodeFeld::Art, KodeFeld::Bezeichnung, KodeFeld::Pruefung})
            << QStringLiteral("die Angabe „Hauptprozedur“, die Bezeichnung und die Prüfung");
        QTest::newRow("discharge reason")
            << wertNamen({FallWert::Entlassungsgrund}) << QStringLiteral("den Entlassungsgrund");
        QTest::newRow("weight and comment") << wertNamen({FallWert::Aufnahmegewicht, FallWert::Bemerkung})
                                            << QStringLiteral("das Aufnahmegewicht und die Bemerkung");
        QTest::newRow("dates and hours")
            << wertNamen({FallWert::Aufnahmedatum, FallWert::Aufnahmeanlass, FallWert::Beatmungsstunden})
            << QStringLiteral("das Aufnahmedatum, den Aufnahmeanlass und die Beatmungsstunden");
    }
    void changedValueNames()
    {
        QFETCH(QString, namen);
        QFETCH(QString, erwartet);
        QCOMPARE(namen, erwartet);
    }

    // A P21 file whose rows of one case are not together numbers two codes of the case alike: each is still its
    // own row, and two rows that are alike in number and code are changed neither.
    void sameNumberTwice()
    {
        Env env;
        OPEN_AUDIT(env);
        // The fixture already has I21.0 under number 1 of this case, so now two rows share the
        // number and differ only in their code.
        insert(A, QStringLiteral("v5_auditicd"),
               {{QStringLiteral("laufendenummer"), 1},
                {QStringLiteral("khinterneskennzeichen"), QStringLiteral("1001")},
                {QStringLiteral("diagnoseart"), QStringLiteral("ND")},
                {QStringLiteral("diagnoseschluessel"), QStringLiteral("D04")},
                {QStringLiteral("pruefung"), QStringLiteral("0")}});
        const KodeZeile d04{QStringLiteral("1001"), 1, QStringLiteral("D04")};
        const KodeStand vorher = kodeStand(A, KodeArt::ICD, d04).value();
        KodeStand w = vorher;
        w.bemerkung = QStringLiteral("nur D04");
        QCOMPARE(kodeSchreiben(A, KodeArt::ICD, d04, vorher, w, {KodeFeld::Bemerkung}).stand,
                 Schreibstand::Geschrieben);
        QCOMPARE(spalte(QStringLiteral("SELECT diagnoseschluessel, aud_bemerkung FROM v5_auditicd WHERE "
                                       "khinterneskennzeichen = '1001' AND laufendenummer = 1 "
                                       "ORDER BY diagnoseschluessel")),
                 (QStringList{"D04|nur D04", "I21.0|"}));
        // The return value is the number of rows deleted. Had the number alone decided, both rows
        // would be gone; so the two rows of the fixture remain.
        QCOMPARE(kodeEntfernen(A, KodeArt::ICD, d04), 1);
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_auditicd WHERE khinterneskennzeichen = '1001'")),
                 QStringLiteral("2"));

        const KodeZeile i21{QStringLiteral("1001"), 1, QStringLiteral("I21.0")};
        // Now even the full key fits two rows. Reading and removing both have to throw instead of
        // picking one, and the count of three afterwards shows that the failed removal left both
        // in place.
        insert(A, QStringLiteral("v5_auditicd"),
               {{QStringLiteral("laufendenummer"), 1},
                {QStringLiteral("khinterneskennzeichen"), QStringLiteral("1001")},
                {QStringLiteral("diagnoseschluessel"), QStringLiteral("I21.0")}});
        QVERIFY_THROWS_EXCEPTION(DbError, kodeStand(A, KodeArt::ICD, i21));
        QVERIFY_THROWS_EXCEPTION(DbError, kodeEntfernen(A, KodeArt::ICD, i21));
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_auditicd WHERE khinterneskennzeichen = '1001'")),
                 QStringLiteral("3"));
    }

    void add_data()
    {
        QTest::addColumn<int>("art");
        QTest::addColumn<QString>("fall");
        QTest::addColumn<int>("nummer");
        QTest::addColumn<QString>("ik");
        // The expected number is the highest of the case in the table of that kind plus 1:
        // diagnoses 1 and 2 give 3, a case without diagnoses starts at 1. Diagnoses and procedures
        // are counted apart, so case 1001 gets 3 in one table and 2 in the other.
        QTest::newRow("icd after 1 and 2") << int(KodeArt::ICD) << "1001" << 3 << "261500001";
        QTest::newRow("icd first of its case") << int(KodeArt::ICD) << "1002" << 1 << "261500001";
        QTest::newRow("ops after 1") << int(KodeArt::OPS) << "1001" << 2 << "261500001";
        // Case 2001 has no audit row to take an IK from, so the IK handed in by add() as the last
        // argument is used. The other rows expect 261500001 although they are given the same
        // 260000009, which shows that the case's own IK comes first.
        QTest::newRow("case without audit row") << int(KodeArt::OPS) << "2001" << 1 << "260000009";
    }
    // The next running number; the IK is the case's own, never a date.
    void add()
    {
        Env env;
        OPEN_AUDIT(env);
        QFETCH(int, art);
        QFETCH(QString, fall);
        QFETCH(int, nummer);
        QFETCH(QString, ik);
        const KodeArt k = KodeArt(art);
        // The leading true marks a main code; what is stored for it depends on the table, HD for a
        // diagnosis and HP for a procedure.
        const KodeWerte w{true, QStringLiteral("A09.9"), QStringLiteral("Gastroenteritis"), QStringLiteral("neu"),
                          QString()};
        QCOMPARE(kodeHinzufuegen(A, k, fall, w, QStringLiteral("260000009")), nummer);
        const QString t = k == KodeArt::ICD ? QStringLiteral("v5_auditicd") : QStringLiteral("v5_auditops");
        const QString sql =
            k == KodeArt::ICD ? QStringLiteral("SELECT ik, diagnoseart, icdversion, diagnoseschluessel, pruefung, "
                                               "aud_diagnoseschluessel, aud_diagnosebezeichnung, aud_bemerkung FROM ")
                              : QStringLiteral("SELECT ik, prozedurenart, opsversion, prozedurenschluessel, pruefung, "
                                               "aud_prozedurenschluessel, aud_prozedurenbezeichnung, aud_bemerkung "
                                               "FROM ");
        // The first data row reads "261500001|HD|2007||0|A09.9|Gastroenteritis|neu". The empty
        // field is the hospital code: an added code has only the auditor's, and the check mark
        // starts at 0.
        QCOMPARE(
            spalte(sql + t + QStringLiteral(" WHERE khinterneskennzeichen = ? AND laufendenummer = ?"), {fall, nummer}),
            QStringList{ik + (k == KodeArt::ICD ? "|HD|2007" : "|HP|2007") + "||0|A09.9|Gastroenteritis|neu"});
        QCOMPARE(naechsteNummer(A, k, fall), nummer + 1);
    }

    // The popup removal deletes the P21 row and keeps no history.
    void remove()
    {
        Env env;
        OPEN_AUDIT(env);
        const KodeZeile zwei{QStringLiteral("1001"), 2, QStringLiteral("E11.90")};
        // The result is the number of rows removed. Repeating the call further down gives 0 and no
        // error, so a row that is already gone does no harm.
        QCOMPARE(kodeEntfernen(A, KodeArt::ICD, zwei), 1);
        QCOMPARE(spalte(QStringLiteral("SELECT laufendenummer FROM v5_auditicd WHERE khinterneskennzeichen = '1001'")),
                 QStringList{"1"});
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_ecatdiagnosenhistory")), QStringLiteral("0"));
        QCOMPARE(kodeEntfernen(A, KodeArt::ICD, zwei), 0);
        QCOMPARE(
            wiederherstellen(A, KodeArt::ICD, QStringLiteral("1001"), QStringLiteral("E11.90"), QStringLiteral("x")),
            std::nullopt);
    }

    // Delete key and restore of diagnoses: the history row carries the whole row, "d", time and user; the restore
    // takes the highest number of the case table plus 1 and removes one history row of the code.
    void historyDiagnoses()
    {
        Env env;
        OPEN_AUDIT(env);
        diagnose(QStringLiteral("1001"), 1, QStringLiteral("HD"), QStringLiteral("I21.0"), QStringLiteral("I21.0"));
        diagnose(QStringLiteral("1001"), 2, QStringLiteral("ND"), QStringLiteral("E11.90"), QString());
        diagnose(QStringLiteral("1001"), 3, QStringLiteral("ND"), QStringLiteral("I10.00"), QString());
        // Same code and same number as in case 1001. The last check of this test needs this row to
        // see that moving and restoring stay within the one case.
        diagnose(QStringLiteral("1002"), 2, QStringLiteral("ND"), QStringLiteral("E11.90"), QString());
        // One second is taken off so that a stored time cut to whole seconds still counts as not
        // earlier than the start.
        const QDateTime vorher = QDateTime::currentDateTime().addSecs(-1);

        // The result is the running number the row had in the case table. The number handed in is
        // that of the P21 row; here both happen to be 2, further down they differ.
        QCOMPARE(
            inHistorie(A, KodeArt::ICD, QStringLiteral("1001"), QStringLiteral("E11.90"), 2, QStringLiteral("Prüfer")),
            std::optional<int>(2));
        QCOMPARE(spalte(QStringLiteral("SELECT laufendenummer FROM v5_ecatdiagnosen WHERE fallnummer = '1001' "
                                       "ORDER BY laufendenummer")),
                 (QStringList{"1", "3"}));
        QCOMPARE(spalte(QStringLiteral("SELECT pruefung, laufendenummer, fallnummer, art, version, kh_kode, "
                                       "kh_bezeichnung, ik, quelle, benutzer_aenderung, grund "
                                       "FROM v5_ecatdiagnosenhistory")),
                 QStringList{"ok|2|1001|ND|2006|E11.90|Text E11.90|261500001|p21|Prüfer|d"});
        {
            Query q(A);
            q.open(QStringLiteral("SELECT datum_aenderung FROM v5_ecatdiagnosenhistory"));
            QVERIFY(datum(q.value(0)) >= vorher);
        }
        // The P21 rows stay; a code the case table lacks changes nothing, nor does no code.
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_auditicd WHERE khinterneskennzeichen = '1001'")),
                 QStringLiteral("2"));
        // Neither call may fall back to the running number. The second one names no code but
        // number 3, which exists in the case table as I10.00; a search by number alone would have
        // moved that row into the history.
        QVERIFY(
            !inHistorie(A, KodeArt::ICD, QStringLiteral("1001"), QStringLiteral("X00"), 9, QStringLiteral("Prüfer")));
        QVERIFY(!inHistorie(A, KodeArt::ICD, QStringLiteral("1001"), QString(), 3, QStringLiteral("Prüfer")));
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_ecatdiagnosenhistory")), QStringLiteral("1"));

        // A second history row of the same code: one comes back, the other stays.
        diagnose(QStringLiteral("1001"), 4, QStringLiteral("ND"), QStringLiteral("E11.90"), QString());
        QCOMPARE(
            inHistorie(A, KodeArt::ICD, QStringLiteral("1001"), QStringLiteral("E11.90"), 2, QStringLiteral("Prüfer")),
            std::optional<int>(4)); // the number of the P21 row is not the case table's
        // The history now holds E11.90 twice, from numbers 2 and 4, and the case table has 1 and 3
        // left. The highest number there is 3, so the row comes back as 4.
        QCOMPARE(wiederherstellen(A, KodeArt::ICD, QStringLiteral("1001"), QStringLiteral("E11.90"),
                                  QStringLiteral("Zweite")),
                 std::optional<int>(4));
        QCOMPARE(spalte(QStringLiteral("SELECT laufendenummer, art, kh_kode, kh_bezeichnung, benutzer_aenderung "
                                       "FROM v5_ecatdiagnosen WHERE fallnummer = '1001' ORDER BY laufendenummer")),
                 (QStringList{"1|HD|I21.0|Text I21.0|", "3|ND|I10.00|Text I10.00|", "4|ND|E11.90|Text E11.90|Zweite"}));
        // The row left over is the one from number 4, so the restore took the one from number 2.
        // The 4 it got in the case table is newly given and has nothing to do with this one. The
        // next restore therefore finds 4 as the highest number and gives 5.
        QCOMPARE(spalte(QStringLiteral("SELECT laufendenummer FROM v5_ecatdiagnosenhistory")), QStringList{"4"});
        QCOMPARE(wiederherstellen(A, KodeArt::ICD, QStringLiteral("1001"), QStringLiteral("E11.90"),
                                  QStringLiteral("Zweite")),
                 std::optional<int>(5));
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_ecatdiagnosenhistory")), QStringLiteral("0"));
        QCOMPARE(wiederherstellen(A, KodeArt::ICD, QStringLiteral("1001"), QStringLiteral("E11.90"),
                                  QStringLiteral("Zweite")),
                 std::nullopt);
        // The other case was not touched.
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_ecatdiagnosen WHERE fallnummer = '1002'")),
                 QStringLiteral("1"));
    }

    // The procedure history keeps the row's kind and attending surgeon, and the restore carries them back: a main
    // procedure deleted and restored is still the main procedure.
    void historyProcedures()
    {
        Env env;
        OPEN_AUDIT(env);
        prozedur(QStringLiteral("1001"), 1, QStringLiteral("HP"), QStringLiteral("5-470.11"), QString(),
                 QDateTime(QDate(2012, 3, 6), QTime(9, 0)));
        prozedur(QStringLiteral("1001"), 2, QStringLiteral("NP"), QStringLiteral("3-200"), QString(),
                 QDateTime(QDate(2012, 3, 7), QTime(0, 0)));
        // prozedur() does not set these two columns, so they are added here. Number 1 is enough as
        // the condition because the two rows just inserted are the only ones in this table.
        db::exec(A, QStringLiteral("UPDATE v5_ecatprozeduren SET belegoperateur = 'Dr. Brandt', beleghebamme = 'H1' "
                                   "WHERE laufendenummer = 1"));
        QVERIFY(inHistorie(A, KodeArt::OPS, QStringLiteral("1001"), QStringLiteral("5-470.11"), 1,
                           QStringLiteral("Prüfer")));
        QCOMPARE(spalte(QStringLiteral("SELECT laufendenummer, kh_kode, grund, art, belegoperateur "
                                       "FROM v5_ecatprozedurenhistory")),
                 QStringList{"1|5-470.11|d|HP|Dr. Brandt"});
        {
            Query q(A);
            q.open(QStringLiteral("SELECT opsdatum FROM v5_ecatprozedurenhistory"));
            QCOMPARE(datum(q.value(0)), QDateTime(QDate(2012, 3, 6), QTime(9, 0)));
        }
        // Number 2 is what is left in the case table, so the procedure returns as 3 and not under
        // its old number 1.
        QCOMPARE(wiederherstellen(A, KodeArt::OPS, QStringLiteral("1001"), QStringLiteral("5-470.11"),
                                  QStringLiteral("Prüfer")),
                 std::optional<int>(3));
        QCOMPARE(spalte(QStringLiteral("SELECT laufendenummer, kh_kode, art, belegoperateur, beleghebamme, "
                                       "benutzer_aenderung FROM v5_ecatprozeduren ORDER BY laufendenummer")),
                 (QStringList{"2|3-200|NP|||", "3|5-470.11|HP|Dr. Brandt|H1|Prüfer"}));
        {
            Query q(A);
            q.open(QStringLiteral("SELECT opsdatum FROM v5_ecatprozeduren WHERE laufendenummer = 3"));
            QCOMPARE(datum(q.value(0)), QDateTime(QDate(2012, 3, 6), QTime(9, 0)));
        }
        // The main procedure now has number 3 and stands behind NP with number 2, yet the check
        // passes: a higher running number does not cost a main procedure its place. That the case
        // has no diagnoses in the case table is no fault either.
        QCOMPARE(hauptPruefen(*groupingSpalte(A, QStringLiteral("1001"), false)), Hauptpruefung::Ok);
    }

    // The catalogue texts come from the catalogue of 2007, those of ">>" from that of 2006; without them there are
    // none.
    void catalogue()
    {
        Env env;
        OPEN_AUDIT(env);
        // Neither catalogue table exists yet, as the CREATE TABLE statements below show by
        // succeeding. The lookups must answer with nothing and not let a database error through.
        QCOMPARE(katalogTitel(A, KodeArt::ICD, QStringLiteral("I21.0")), std::nullopt);
        QCOMPARE(icd2006Titel(A, QStringLiteral("I21.0")), std::nullopt);
        QVERIFY(katalogKodes(A, KodeArt::OPS).isEmpty());
        db::exec(A, QStringLiteral("CREATE TABLE v5_icdstamm2007 (id integer, schluesselnummerohne3 text, "
                                   "klassentitel text)"));
        db::exec(A, QStringLiteral("CREATE TABLE v5_icdstamm2006 (id integer, schluesselnummerohne3 text, "
                                   "klassentitel text)"));
        insert(A, QStringLiteral("v5_icdstamm2007"),
               {{QStringLiteral("id"), 1},
                {QStringLiteral("schluesselnummerohne3"), QStringLiteral("I21.0")},
                {QStringLiteral("klassentitel"), QStringLiteral("Akuter transmuraler Myokardinfarkt")}});
        // The same code gets a different text in each year, so a lookup in the wrong catalogue
        // would be noticed.
        insert(A, QStringLiteral("v5_icdstamm2006"),
               {{QStringLiteral("id"), 1},
                {QStringLiteral("schluesselnummerohne3"), QStringLiteral("I21.0")},
                {QStringLiteral("klassentitel"), QStringLiteral("Text von 2006")}});
        QCOMPARE(katalogTitel(A, KodeArt::ICD, QStringLiteral("I21.0")),
                 std::optional<QString>(QStringLiteral("Akuter transmuraler Myokardinfarkt")));
        // The quote is part of the code searched for. It matches nothing, and it must not break
        // the statement.
        QCOMPARE(katalogTitel(A, KodeArt::ICD, QStringLiteral("I21.0'")), std::nullopt);
        QCOMPARE(icd2006Titel(A, QStringLiteral("I21.0")), std::optional<QString>(QStringLiteral("Text von 2006")));
        QCOMPARE(katalogKodes(A, KodeArt::ICD),
                 (QList<QPair<QString, QString>>{{"I21.0", "Akuter transmuraler Myokardinfarkt"}}));
    }

    // Both columns of a case through the stand-in grouper: what it is handed, in which order, and its answers.
    void grouping()
    {
        Env env;
        OPEN_AUDIT(env);
        groupingFall(QStringLiteral("G1"));
        // Number 2 goes in before number 1 on purpose of the order check below: "I21.0;E11.90"
        // cannot come from the order of insertion.
        diagnose(QStringLiteral("G1"), 2, QStringLiteral("ND"), QStringLiteral("E11.90"), QStringLiteral("E11.91"));
        diagnose(QStringLiteral("G1"), 1, QStringLiteral("HD"), QStringLiteral("I21.0"), QStringLiteral("I21.1"));
        prozedur(QStringLiteral("G1"), 1, QStringLiteral("HP"), QStringLiteral("8-837.00"), QStringLiteral("8-837.01"),
                 QDateTime(QDate(2006, 3, 12), QTime(14, 30)));
        prozedur(QStringLiteral("G1"), 2, QStringLiteral("NP"), QStringLiteral("3-200"), QStringLiteral("3-200"),
                 QDateTime(QDate(2006, 3, 12), QTime(0, 0)));

        const std::optional<GroupingSpalte> kh = groupingSpalte(A, QStringLiteral("G1"), false);
        QVERIFY(kh);
        QCOMPARE(kh->aufnahmedatum, QStringLiteral("10.03.2006 08:00:00"));
        QCOMPARE(diagnoseText(*kh), QStringLiteral("I21.0;E11.90"));
        QCOMPARE(prozedurText(*kh), QStringLiteral("8-837.00;3-200"));
        QCOMPARE(anzahlNebendiagnosen(*kh), 1);
        QCOMPARE(hauptPruefen(*kh), Hauptpruefung::Ok);
        // From 10.03. to 14.03. are 4 days; less 1 leave day and 1 day outside leaves 2. The times
        // of day, 08:00 and 12:00, do not add to it.
        QCOMPARE(verweildauer(kh->aufnahmedatum, kh->entlassungsdatum, QStringLiteral("1"), kh->tageausserhalb),
                 std::optional<int>(2));
        const std::optional<GroupingSpalte> aud = groupingSpalte(A, QStringLiteral("G1"), true);
        QCOMPARE(diagnoseText(*aud), QStringLiteral("I21.1;E11.91"));
        QCOMPARE(aud->beatmungsstunden, QStringLiteral("24"));
        QCOMPARE(groupingSpalte(A, QStringLiteral("nichtda"), false), std::nullopt);

        QTemporaryDir tmp;
        const QString log = tmp.filePath(QStringLiteral("log.txt"));
        const QString tabelle = tmp.filePath(QStringLiteral("tabelle.txt"));
        QFile t(tabelle);
        QVERIFY(t.open(QIODevice::WriteOnly));
        // The answers of the grouper program, one line per main diagnosis, with semicolons between
        // the fields because the amounts may hold a decimal comma. The second line has a PCCL of
        // 7, beyond the named levels, and mixes decimal comma and point to try both spellings.
        t.write("I21.0;05;Krankheiten des Kreislaufsystems;F60B;Kreislauferkrankungen;3;4;1,23456;0;0;0;1234,56\n"
                "I21.1;05;Krankheiten des Kreislaufsystems;F60A;Kreislauferkrankungen mit CC;7;6;1.5;0;1;85,10;1300\n");
        // Closing writes out what is still buffered. Without it the grouper could find the table
        // empty or cut short.
        t.close();
        // A program receives its environment when it starts, so both variables have to be set
        // before the grouper is created.
        qputenv("FAKEGROUPER_LOG", log.toLocal8Bit());
        qputenv("FAKEGROUPER_TABELLE", tabelle.toLocal8Bit());

        // A path that cannot be used gives a null pointer and no exception, whether it is empty,
        // leads nowhere or names a plain text file. Callers have to test the pointer before
        // grouping.
        QCOMPARE(grouper::erzeugen(QString()), nullptr);
        QCOMPARE(grouper::erzeugen(tmp.filePath(QStringLiteral("gibtsnicht"))), nullptr);
        QCOMPARE(grouper::erzeugen(tabelle), nullptr); // not executable
        std::unique_ptr<grouper::Grouper> g = grouper::erzeugen(QStringLiteral(FAKEGROUPER));
        QVERIFY(g);
        const GroupingAllgemein allg{QStringLiteral("w"), QStringLiteral("56"), QStringLiteral("0"),
                                     QStringLiteral("1"), QStringLiteral("3 / 1950")};
        // The base rate, the weight and the dialog value come from outside the column. The "0" for
        // the weight and the final 0 turn up in the log in SetDatumAlter and Interaktiv; the
        // second call passes an empty weight and 20, and both arrive there unchanged.
        const std::optional<GroupingAufruf> a1 =
            aufrufBauen(*kh, allg, QStringLiteral("2900,50"), QStringLiteral("0"), 0);
        QVERIFY(a1);
        const GroupingErgebnis e1 = gruppieren(*g, *a1);
        const std::optional<GroupingAufruf> a2 = aufrufBauen(*aud, allg, QStringLiteral("2900,50"), QString(), 20);
        const GroupingErgebnis e2 = gruppieren(*g, *a2);

        QFile l(log);
        QVERIFY(l.open(QIODevice::ReadOnly));
        const QStringList zeilen = QString::fromUtf8(l.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The order of the calls is part of the check, from Reset to Analyze, with "--" closing a
        // run. The 2 in SetDatumAlter and SetVwdSameDay agrees with the absent days, 1 from allg
        // and 1 from the case, and not with the length of stay: the audit column is discharged a
        // day later and still hands over 2. Procedures arrive with their date alone, 14:30 being
        // dropped.
        QCOMPARE(zeilen,
                 (QStringList{
                     "Reset", "DRGVersion=G66_0511", "BaseRate=2900,50", "AufnArt=E", "AufnGrund=E", "EntlArtDef=1",
                     "SetDatumAlter=10.03.2006 08:00:00|14.03.2006 12:00:00|3 / 1950|w||0|0|2|019|56|0",
                     "SetVwdSameDay=||2|", "AddDiagnose=I21.0", "AddDiagnose=E11.90", "AddOPDatum=8-837.00|12.03.2006",
                     "AddOPDatum=3-200|12.03.2006", "HBstat=1", "Interaktiv=0", "Analyze", "--",
                     // the audit column: its own codes, dates and reasons, the weight as read, the dialog
                     "Reset", "DRGVersion=G66_0511", "BaseRate=2900,50", "AufnArt=E", "AufnGrund=N", "EntlArtDef=1",
                     "SetDatumAlter=10.03.2006 08:00:00|15.03.2006 09:00:00|3 / 1950|w||24||2|019|56|0",
                     "SetVwdSameDay=||2|", "AddDiagnose=I21.1", "AddDiagnose=E11.91", "AddOPDatum=8-837.01|12.03.2006",
                     "AddOPDatum=3-200|12.03.2006", "HBstat=1", "Interaktiv=20", "Analyze", "--"}));
        QCOMPARE(e1.drg, QStringLiteral("F60B"));
        QCOMPARE(e1.mdc, QStringLiteral("05"));
        // The table says 1,23456; the weight is rounded to four decimals and keeps its comma.
        QCOMPARE(e1.costWt, QStringLiteral("1,2346"));
        QCOMPARE(e1.pcclBezeichnung, QStringLiteral("schwere CC"));
        QCOMPARE(e2.pccl, QStringLiteral("7"));
        QCOMPARE(e2.pcclBezeichnung, QString()); // an unknown PCCL names no level
        QCOMPARE(e2.zeBetrag, QStringLiteral("85,10"));
        // Copies, because erloesDifferenz() rewrites the strings it is given: 1234,56 becomes
        // 1234.56. The difference is audit minus hospital, 1300 - 1234.56 = 65.44.
        QString erloesKh = e1.drgErloes, erloesAud = e2.drgErloes;
        QCOMPARE(erloesDifferenz(erloesKh, erloesAud), std::optional<QString>(QStringLiteral("65.44")));
        QCOMPARE(erloesKh, QStringLiteral("1234.56"));

        // A main diagnosis the grouper's table does not know: the grouper's own error.
        GroupingAufruf fremd = *a1;
        // A valid call with only the diagnoses replaced, so that nothing else can be the cause of
        // the error.
        fremd.diagnosen = {QStringLiteral("Z00.0")};
        // Written out as try and catch because the text matters too: QVERIFY_THROWS_EXCEPTION
        // checks only the type. The message has to be the one from the grouper, not just some
        // failure.
        try {
            gruppieren(*g, fremd);
            QFAIL("no error");
        } catch (const grouper::GrouperFehler &f) {
            QVERIFY2(f.text.contains(QLatin1String("kein Eintrag")), qPrintable(f.text));
        }
        // The environment belongs to the whole test process, so the variables are taken back
        // before other tests run.
        qunsetenv("FAKEGROUPER_LOG");
        qunsetenv("FAKEGROUPER_TABELLE");
    }

    // The coding must begin with its main diagnosis and main procedure; none at all is no fault.
    void mainCodes()
    {
        Env env;
        OPEN_AUDIT(env);
        groupingFall(QStringLiteral("D"));
        diagnose(QStringLiteral("D"), 1, QStringLiteral("ND"), QStringLiteral("E11.90"), QString());
        QCOMPARE(hauptPruefen(*groupingSpalte(A, QStringLiteral("D"), false)), Hauptpruefung::KeineHauptdiagnose);
        groupingFall(QStringLiteral("O"));
        // The main diagnosis is needed here so that the check gets past the diagnoses and finds
        // the fault in the procedures, whose only row is NP. The missing date of that row plays no
        // part.
        diagnose(QStringLiteral("O"), 1, QStringLiteral("HD"), QStringLiteral("I21.0"), QString());
        prozedur(QStringLiteral("O"), 1, QStringLiteral("NP"), QStringLiteral("3-200"), QString(), QDateTime());
        QCOMPARE(hauptPruefen(*groupingSpalte(A, QStringLiteral("O"), false)), Hauptpruefung::KeineHauptoperation);
        groupingFall(QStringLiteral("L"));
        // A case without codes still gives a column, with both lists empty. Only a case number
        // that does not exist gives no column at all, as seen in grouping().
        const std::optional<GroupingSpalte> leer = groupingSpalte(A, QStringLiteral("L"), false);
        QCOMPARE(hauptPruefen(*leer), Hauptpruefung::Ok);
        QVERIFY(leer->diagnosen.isEmpty() && leer->prozeduren.isEmpty());
    }

    void texts_data()
    {
        // The first column selects the function texts() calls. For "vwd" the input holds its four
        // arguments, separated by "|": admission, discharge, leave days and days outside.
        QTest::addColumn<QString>("was");
        QTest::addColumn<QString>("eingabe");
        QTest::addColumn<QString>("erwartet");
        QTest::newRow("2006 with time") << "version"
                                        << "15.03.2006 08:00:00"
                                        << "G66_0511";
        QTest::newRow("2006 without time") << "version"
                                           << "15.03.2006"
                                           << "G66_0511";
        // The version follows the year of the date. The first day of 2004 and the last second of
        // 2007 check the edges, and a year without a version, 2008, gives an empty text.
        QTest::newRow("2004") << "version"
                              << "01.01.2004"
                              << "G24_0311";
        QTest::newRow("2007") << "version"
                              << "31.12.2007 23:59:59"
                              << "G77_0611";
        QTest::newRow("2008 none") << "version"
                                   << "15.03.2008"
                                   << "";
        QTest::newRow("pccl 0") << "pccl"
                                << "0"
                                << "keine CC";
        QTest::newRow("pccl 4") << "pccl"
                                << "4"
                                << "äußerst schwere CC";
        // The levels end at 4. A higher number or a text that is no number gives an empty name and
        // no error.
        QTest::newRow("pccl 5") << "pccl"
                                << "5"
                                << "";
        QTest::newRow("pccl text") << "pccl"
                                   << "x"
                                   << "";
        // Admission and discharge on one day are 0 days apart but count as 1. The two dates are
        // also written differently, one without and one with a time, and both have to be readable.
        QTest::newRow("vwd same day") << "vwd"
                                      << "12.03.2006|12.03.2006 18:00:00|0|0"
                                      << "1";
        QTest::newRow("vwd positive") << "vwd"
                                      << "10.03.2006 08:00:00|14.03.2006|1|1"
                                      << "2";
        // 1 day less 3 leave days is -2. The number is still calculated, but verweildauerText()
        // shows nothing for it, unlike an unreadable date, for which there is no number at all.
        QTest::newRow("vwd negative") << "vwd"
                                      << "10.03.2006|11.03.2006|3|0"
                                      << "";
        QTest::newRow("vwd unreadable") << "vwd"
                                        << "10.03.2006|gestern|0|0"
                                        << "<error>";
    }
    void texts()
    {
        QFETCH(QString, was);
        QFETCH(QString, eingabe);
        QFETCH(QString, erwartet);
        if (was == QLatin1String("version"))
            QCOMPARE(drgVersion(eingabe), erwartet);
        else if (was == QLatin1String("pccl"))
            QCOMPARE(pcclText(eingabe), erwartet);
        else {
            const QStringList p = eingabe.split(QLatin1Char('|'));
            const std::optional<int> v = verweildauer(p.at(0), p.at(1), p.at(2), p.at(3));
            // "<error>" stands for the missing number, so that an unreadable date is not confused
            // with the empty text of a negative stay.
            QCOMPARE(v ? verweildauerText(*v) : QStringLiteral("<error>"), erwartet);
        }
    }
};

// The main function without a GUI, so the tests also run where there is no display. The moc file
// has to be included after it because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestAuditKodes)
#include "tst_auditkodes.moc"

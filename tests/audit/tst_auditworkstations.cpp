// Two workstations on one audit database (one SQLite file, one PostgreSQL server), each with a connection of its
// own, working on one case: the case data and the code rows each keeps only what it changed and tells when the
// other changed the same value; an edit of a row the other removed says so; adding codes and setting the status at
// the same time as the other changes the case end as one after the other, also when the server holds a statement
// back (a trigger that waits).
#include "app/maindata.h"
#include "audit/auditdb.h"
#include "audit/auditfaelle.h"
#include "audit/auditkodes.h"
#include "audit/auditpage.h"
#include "audit/falltransaktion.h"
#include "audit/hl7import.h"
#include "auditfixture.h"
#include "fakejobcontext.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/virtualtree.h"
#include "scripted.h"
#include "testdb.h"
#include "tworuns.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTimeEdit>

#include <atomic>
#include <memory>
#include <thread>

using namespace audit;
using auditfixture::insert;

namespace {

const QString B = QStringLiteral("audit_b");

QString one(const QString &sql, const QVariantList &values = {})
{
    Query q(conn::Audit);
    q.open(sql, values);
    return q.isEmpty() ? QStringLiteral("<none>") : q.field(0);
}

QStringList zeilen(const QString &sql, const QVariantList &values = {})
{
    return testdb::rowTexts(conn::Audit, sql, values);
}

// The catalogue of the code boxes, in the main database.
void katalog()
{
    db::exec(conn::Main, QStringLiteral("CREATE TABLE v5_einstellungen (schluessel text, wert text)"));
    db::exec(conn::Main, QStringLiteral("CREATE TABLE v5_icdstamm2007 (id integer, schluesselnummerohne3 text, "
                                        "klassentitel text)"));
    db::exec(conn::Main, QStringLiteral("CREATE TABLE v5_opsstamm2007 (id integer, schluesselnummer text, "
                                        "klassentitel text)"));
    insert(conn::Main, QStringLiteral("v5_icdstamm2007"),
           {{QStringLiteral("id"), 1},
            {QStringLiteral("schluesselnummerohne3"), QStringLiteral("I10.00")},
            {QStringLiteral("klassentitel"), QStringLiteral("Essentielle Hypertonie")}});
}

// One workstation: its page on its own connection to the audit database.
struct Platz {
    MainFields main;
    std::unique_ptr<AuditDatabase> db;
    std::unique_ptr<AuditPage> page;
    Platz(const DatabaseLocation &location, const QString &connection)
    {
        main.LokalBenutzername = connection;
        db = std::make_unique<AuditDatabase>([location] { return location; }, connection);
        db->ensureOpen();
        page = std::make_unique<AuditPage>(main, *db);
    }
    ~Platz()
    {
        page.reset();
        db.reset();
    }
    void laden(const QString &fall)
    {
        page->txt_FallauswahlFallnummer->setText(fall);
        page->XiButton18Click();
    }
};

struct Env {
    QTemporaryDir dir;
    std::unique_ptr<Platz> a, b;
    ~Env()
    {
        a.reset();
        b.reset();
        db::close(conn::Main);
    }
};

// The other workstation at work on a thread of its own, on its own connection, while this one goes on. On
// PostgreSQL its session asks the test triggers to hold its statements back for two seconds.
class Nebenan {
public:
    Nebenan(const DatabaseLocation &location, std::function<void(const QString &connection)> arbeit)
    {
        m_thread = std::thread([this, location, arbeit = std::move(arbeit)] {
            const QString name = QStringLiteral("nebenan");
            try {
                db::open(location, name);
                verbindungEinrichten(name);
                if (Dialect(name).isPostgres())
                    db::exec(name, QStringLiteral("SET quendal.verzoegern = 'ja'"));
                arbeit(name);
            } catch (const DbError &e) {
                fehler = e.text();
            }
            db::close(name);
            fertig = true;
        });
    }
    ~Nebenan() { warten(); }
    void warten()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    QString fehler;
    std::atomic<bool> fertig{false};

private:
    std::thread m_thread;
};

// Test triggers: a statement of a session that has set "quendal.verzoegern" waits two seconds in the server before
// it touches a row.
void verzoegerung(const QString &tabelle, const QString &ereignis)
{
    if (!Dialect(conn::Audit).isPostgres())
        return;
    db::exec(conn::Audit, QStringLiteral("CREATE OR REPLACE FUNCTION test_verzoegern() RETURNS trigger LANGUAGE "
                                         "plpgsql AS $$ BEGIN IF current_setting('quendal.verzoegern', true) = 'ja' "
                                         "THEN PERFORM pg_sleep(2); END IF; RETURN NULL; END $$"));
    db::exec(conn::Audit, QStringLiteral("CREATE TRIGGER test_verzoegern_%1 BEFORE %2 ON %1 FOR EACH STATEMENT "
                                         "EXECUTE FUNCTION test_verzoegern()")
                              .arg(tabelle, ereignis));
}

// Whether the other workstation's statement is being held back now (always on SQLite, which has no such trigger).
bool nebenanWartet(const Nebenan &n)
{
    if (!Dialect(conn::Audit).isPostgres())
        return true;
    return n.fertig ||
           one(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                              "wait_event = 'PgSleep'")) == QLatin1String("1");
}

} // namespace

// Two workstations A (conn::Audit) and B on a fresh database of the current engine row with the hand-made cases,
// both showing case 1001.
#define ZWEI_PLAETZE(env)                                                                                              \
    QFETCH_GLOBAL(QString, backend);                                                                                   \
    TESTDB_FRESH(backend, (env).dir, location);                                                                        \
    (env).a = std::make_unique<Platz>(location, conn::Audit);                                                          \
    (env).b = std::make_unique<Platz>(location, B);                                                                    \
    auditfixture::fill(conn::Audit);                                                                                   \
    db::open(location, conn::Main);                                                                                    \
    katalog();                                                                                                         \
    (env).a->laden(QStringLiteral("1001"));                                                                            \
    (env).b->laden(QStringLiteral("1001"));                                                                            \
    AuditPage &a = *(env).a->page;                                                                                     \
    AuditPage &b = *(env).b->page;                                                                                     \
    QCOMPARE(a.lbl_PruefungFalldatenFallnummer->text(), QStringLiteral("1001"));                                       \
    QCOMPARE(b.lbl_PruefungFalldatenFallnummer->text(), QStringLiteral("1001"));

class TestAuditWorkstations : public QObject {
    Q_OBJECT

    static QString fallWert(const char *column)
    {
        return one(QStringLiteral("SELECT %1 FROM v5_auditfall WHERE khinterneskennzeichen = '1001'")
                       .arg(QLatin1String(column)));
    }
    static void fokus(VirtualTree *t, int row) { t->setFocusedNode(t->rootChild(row)); }

private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }

    // A stores a weight; B, filled before, types into "Bemerkungen": the weight stays, B sees it, and the result is
    // that of the row. A then changes the comment B has changed meanwhile: A is told, and shown B's comment.
    void twoWorkstationsEditOneCase()
    {
        Env env;
        ZWEI_PLAETZE(env);
        ScriptedAnswerer answers;
        a.txt_PruefungFalldatenAuditAufnahmegewicht->setText(QStringLiteral("3000"));
        QTest::keyClick(a.txt_PruefungFalldatenAuditAufnahmegewicht, Qt::Key_Return);
        QCOMPARE(fallWert("aud_aufnahmegewicht"), QStringLiteral("3000"));
        QCOMPARE(fallWert("pruefung"), QStringLiteral("fe"));

        QTest::keyClicks(b.mem_PruefungFalldatenBemerkungen, QStringLiteral("B"));
        QCOMPARE(fallWert("aud_bemerkung"), QStringLiteral("B"));
        QCOMPARE(fallWert("aud_aufnahmegewicht"), QStringLiteral("3000"));
        QCOMPARE(fallWert("pruefung"), QStringLiteral("fe"));
        // B's editors show the row as it is now, with the result of A's weight.
        QCOMPARE(b.txt_PruefungFalldatenAuditAufnahmegewicht->text(), QStringLiteral("3000"));
        QCOMPARE(b.txt_PruefungFalldatenPruefungAufnahmegewicht->text(), QStringLiteral("fe"));
        QCOMPARE(b.grid_PruefungFalldatenFalldaten->cellText(b.grid_PruefungFalldatenFalldaten->rootChild(0), 9),
                 QStringLiteral("3000"));
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));

        // Both on the comment: the second is told, keeps nothing, and sees the first one's.
        a.mem_PruefungFalldatenBemerkungen->setPlainText(QStringLiteral("A"));
        QCOMPARE(answers.texts(), QStringList{"Ein anderer Arbeitsplatz oder ein Import hat inzwischen Bemerkung des "
                                              "Falls 1001 geändert. Ihre Änderung wurde nicht gespeichert; angezeigt "
                                              "werden die Falldaten, wie sie jetzt gespeichert sind."});
        QCOMPARE(answers.messages.first().kind, dlg::Kind::Warning);
        QCOMPARE(fallWert("aud_bemerkung"), QStringLiteral("B"));
        QCOMPARE(a.mem_PruefungFalldatenBemerkungen->toPlainText(), QStringLiteral("B"));
        // From there A writes again, on top of B's comment.
        a.mem_PruefungFalldatenBemerkungen->moveCursor(QTextCursor::End);
        QTest::keyClicks(a.mem_PruefungFalldatenBemerkungen, QStringLiteral("+A"));
        QCOMPARE(fallWert("aud_bemerkung"), QStringLiteral("B+A"));
        QCOMPARE(answers.messages.size(), 1);

        // B changes the date A has not touched, A the admission reason: both stay.
        b.dt_PruefungFalldatenAuditEntlassungsdatumZeit->setTime(QTime(11, 0));
        a.box_PruefungFalldatenAuditAufnahmeanlass->setCurrentText(QStringLiteral("N"));
        QCOMPARE(datumText(falldaten(conn::Audit, QStringLiteral("1001"))->FAUD_Entlassungsdatum),
                 QStringLiteral("12.03.2012 11:00:00"));
        QCOMPARE(fallWert("aud_aufnahmeanlass"), QStringLiteral("N"));
        QCOMPARE(a.dt_PruefungFalldatenAuditEntlassungsdatumZeit->time(), QTime(11, 0));
        QCOMPARE(answers.messages.size(), 1);
    }

    // The code rows alike: B's remark keeps A's code, and A's later remark over B's is refused with B's shown.
    void twoWorkstationsEditOneCode()
    {
        Env env;
        ZWEI_PLAETZE(env);
        ScriptedAnswerer answers;
        AuditKodeBlatt &da = *a.kodeBlatt(KodeArt::ICD);
        AuditKodeBlatt &db_ = *b.kodeBlatt(KodeArt::ICD);
        fokus(da.grid, 0);
        fokus(db_.grid, 0);
        da.box->setEditText(QStringLiteral("I10.00"));
        a.box_PruefungDiagnosenAuditKodeExit();
        const QString sql = QStringLiteral("SELECT diagnoseart, aud_diagnoseschluessel, aud_diagnosebezeichnung, "
                                           "aud_bemerkung FROM v5_auditicd WHERE khinterneskennzeichen = '1001' "
                                           "AND laufendenummer = 1");
        QCOMPARE(zeilen(sql), QStringList{"HD|I10.00|Essentielle Hypertonie|"});

        db_.bemerkung->setText(QStringLiteral("von B"));
        emit db_.bemerkung->editingFinished();
        QCOMPARE(zeilen(sql), QStringList{"HD|I10.00|Essentielle Hypertonie|von B"});
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));

        da.bemerkung->setText(QStringLiteral("von A"));
        emit da.bemerkung->editingFinished();
        QCOMPARE(answers.texts(), QStringList{"Die Diagnose I21.0 des Falls 1001 hat inzwischen ein anderer "
                                              "Arbeitsplatz oder ein Import geändert (Bemerkung). Ihre Änderung "
                                              "wurde nicht gespeichert; angezeigt wird die Zeile, wie sie jetzt "
                                              "gespeichert ist."});
        QCOMPARE(zeilen(sql), QStringList{"HD|I10.00|Essentielle Hypertonie|von B"});
        QCOMPARE(da.bemerkung->text(), QStringLiteral("von B"));
        QCOMPARE(da.nr->text(), QStringLiteral("1"));
        // B's next change of another value is stored.
        db_.haupt->setChecked(false);
        emit db_.haupt->clicked(false);
        QCOMPARE(zeilen(sql), QStringList{"ND|I10.00|Essentielle Hypertonie|von B"});
        QCOMPARE(answers.messages.size(), 1);
    }

    // A removes a code row, and another time the case's row goes (a P21 import of other cases): B's edits of them
    // say that the row is gone, store nothing, and show the rows as they are.
    void twoWorkstationsRemovedRow()
    {
        Env env;
        ZWEI_PLAETZE(env);
        ScriptedAnswerer answers;
        AuditKodeBlatt &da = *a.kodeBlatt(KodeArt::ICD);
        AuditKodeBlatt &db_ = *b.kodeBlatt(KodeArt::ICD);
        fokus(da.grid, 1);
        fokus(db_.grid, 1);
        answers.answer(dlg::Answer::Yes);
        a.MenuItem3Click();
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_auditicd WHERE khinterneskennzeichen = '1001'")),
                 QStringLiteral("1"));
        answers.messages.clear();

        db_.bemerkung->setText(QStringLiteral("zu spät"));
        emit db_.bemerkung->editingFinished();
        QCOMPARE(answers.texts(), QStringList{"Die Diagnose E11.90 des Falls 1001 gibt es nicht mehr: ein anderer "
                                              "Arbeitsplatz hat sie entfernt, oder ein Import hat den Fall neu "
                                              "eingelesen. Ihre Änderung wurde nicht gespeichert; die Liste wird neu "
                                              "geladen."});
        QCOMPARE(db_.grid->rootNodeCount(), 1);
        QCOMPARE(b.lbl_FallauswahlAnzahlICD->text(), QStringLiteral("1"));
        QCOMPARE(db_.nr->text(), QString());
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM v5_auditicd WHERE aud_bemerkung = 'zu spät'")),
                 QStringLiteral("0"));
        // The removal of a row already removed says the same.
        fokus(da.grid, 0);
        fokus(db_.grid, 0);
        answers.answer(dlg::Answer::Yes);
        a.MenuItem3Click();
        answers.answer(dlg::Answer::Yes);
        b.MenuItem3Click();
        QVERIFY(answers.texts().last().startsWith(QStringLiteral("Die Diagnose I21.0 des Falls 1001 gibt es nicht "
                                                                 "mehr")));
        QCOMPARE(db_.grid->rootNodeCount(), 0);

        // The case's own row.
        answers.messages.clear();
        db::exec(conn::Audit, QStringLiteral("DELETE FROM v5_auditfall WHERE khinterneskennzeichen = '1001'"));
        b.txt_PruefungFalldatenAuditAufnahmegewicht->setText(QStringLiteral("2500"));
        QTest::keyClick(b.txt_PruefungFalldatenAuditAufnahmegewicht, Qt::Key_Return);
        QCOMPARE(answers.texts(), QStringList{"Den Fall 1001 gibt es in den Prüftabellen nicht mehr: ein anderer "
                                              "Arbeitsplatz oder ein Import hat ihn entfernt. Ihre Änderung wurde "
                                              "nicht gespeichert; der Fall wird neu geladen."});
        QCOMPARE(b.lbl_PruefungFalldatenFallnummer->text(), QString());
        QCOMPARE(b.grid_PruefungFalldatenFalldaten->rootNodeCount(), 0);
        // Marking an area of it says so too.
        answers.messages.clear();
        a.XiButton19Click();
        QVERIFY(answers.texts().value(0).startsWith(QStringLiteral("Den Fall 1001 gibt es in den Prüftabellen nicht "
                                                                   "mehr")));
        QCOMPARE(a.lbl_PruefungFalldatenFallnummer->text(), QString());
    }

    // B adds a code while A adds one to the same case; on PostgreSQL the server holds B's insert back after B has
    // read the highest number. The two rows get two numbers, and an edit of one changes only that one.
    void twoWorkstationsAddCodes()
    {
        Env env;
        ZWEI_PLAETZE(env);
        ScriptedAnswerer answers;
        verzoegerung(QStringLiteral("v5_auditicd"), QStringLiteral("INSERT"));
        int nummerB = 0;
        {
            Nebenan nebenan(location, [&nummerB](const QString &c) {
                nummerB = kodeHinzufuegen(
                    c, KodeArt::ICD, QStringLiteral("1001"),
                    KodeWerte{false, QStringLiteral("I10.00"), QStringLiteral("von B"), QString(), QString()},
                    QString());
            });
            QTRY_VERIFY_WITH_TIMEOUT(nebenanWartet(nebenan), 60000);
            a.MenuItem1Click();
            a.box_PruefungDiagnosenAuditKode->setEditText(QStringLiteral("I10.00"));
            a.box_PruefungDiagnosenAuditKodeExit();
            a.txt_PruefungDiagnosenAuditBemerkung->setText(QStringLiteral("von A"));
            a.btn_eCatDiagnoseHinzufuegenClick();
            nebenan.warten();
            QVERIFY2(nebenan.fehler.isEmpty(), qPrintable(nebenan.fehler));
        }
        // On PostgreSQL B read first, and A waited for B's row; on SQLite either may have come first.
        if (backend == QLatin1String("postgres"))
            QCOMPARE(nummerB, 3);
        const QString nummerA = one(QStringLiteral("SELECT laufendenummer FROM v5_auditicd WHERE aud_bemerkung = "
                                                   "'von A'"));
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer FROM v5_auditicd WHERE khinterneskennzeichen = '1001' "
                                       "ORDER BY laufendenummer")),
                 (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(nummerA.toInt() + nummerB, 7);
        QCOMPARE(
            one(QStringLiteral("SELECT aud_diagnosebezeichnung FROM v5_auditicd WHERE laufendenummer = ?"), {nummerB}),
            QStringLiteral("von B"));
        a.AuditICDAktualisieren();
        QCOMPARE(a.grid_PruefungDiagnosenDiagnosen->rootNodeCount(), 4);

        // An edit of B's row changes that row alone.
        AuditKodeBlatt &da = *a.kodeBlatt(KodeArt::ICD);
        fokus(da.grid, nummerB - 1);
        QCOMPARE(da.nr->text(), QString::number(nummerB));
        da.bemerkung->setText(QStringLiteral("geprüft"));
        emit da.bemerkung->editingFinished();
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer FROM v5_auditicd WHERE aud_bemerkung = 'geprüft'")),
                 QStringList{QString::number(nummerB)});
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer FROM v5_auditicd WHERE aud_bemerkung = 'von A'")),
                 QStringList{nummerA});
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
    }

    // B sets the case "geprüft" while A opens an area of it; on PostgreSQL the server holds B's status back after B
    // has read the areas. The case never ends "geprüft" with an open area.
    void twoWorkstationsStatusRace()
    {
        Env env;
        ZWEI_PLAETZE(env);
        ScriptedAnswerer answers;
        const QString k = QStringLiteral("1002"); // every area done, status "geprüft"
        db::exec(conn::Audit,
                 QStringLiteral("UPDATE v5_auditfall SET statusnummer = 0 WHERE khinterneskennzeichen = ?"), {k});
        env.a->laden(k);
        QCOMPARE(a.tabBild(Bereich::Fall), 0);
        verzoegerung(QStringLiteral("v5_auditfall"), QStringLiteral("UPDATE"));
        StatusErgebnis ergebnisB = StatusErgebnis::KeinFall;
        {
            Nebenan nebenan(location, [&ergebnisB, k](const QString &c) { ergebnisB = statusSetzen(c, k, 1); });
            QTRY_VERIFY_WITH_TIMEOUT(nebenanWartet(nebenan), 60000);
            a.XiButton19Click();
            nebenan.warten();
            QVERIFY2(nebenan.fehler.isEmpty(), qPrintable(nebenan.fehler));
        }
        // On PostgreSQL B read the areas first; on SQLite A may have opened one before.
        if (backend == QLatin1String("postgres"))
            QCOMPARE(ergebnisB, StatusErgebnis::Gesetzt);
        QCOMPARE(zeilen(QStringLiteral("SELECT status_fall, statusnummer FROM v5_auditfall WHERE "
                                       "khinterneskennzeichen = ?"),
                        {k}),
                 QStringList{"0|0"});
        QCOMPARE(a.tabBild(Bereich::Fall), 1);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
    }

    // A workstation that keeps a case locked on PostgreSQL is waited for only so long: the change then says so and
    // leaves the case as it was.
    void lockHeldElsewhere()
    {
        QFETCH_GLOBAL(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        if (backend != QLatin1String("postgres"))
            return; // SQLite's own wait is the busy time-out of the connection
        AuditDatabase database([location] { return location; }, conn::Audit);
        database.ensureOpen();
        auditfixture::fill(conn::Audit);
        const QString andere = QStringLiteral("haelt_fest");
        db::open(location, andere);
        db::Transaction halten(andere);
        db::exec(andere, QStringLiteral("SELECT pg_advisory_xact_lock(?, ?)"),
                 {FallTransaktion::sperrKlasse(), FallTransaktion::sperrNummer(QStringLiteral("1001"))});
        // A session's own time-out stands for the 15 seconds a change waits otherwise.
        db::exec(conn::Audit, QStringLiteral("SET lock_timeout = '300ms'"));
        QString text;
        try {
            statusSetzen(conn::Audit, QStringLiteral("1001"), 0);
        } catch (const DbError &e) {
            text = e.text();
        }
        QCOMPARE(text, QStringLiteral("Der Fall 1001 wird gerade an einem anderen Arbeitsplatz geändert. Bitte "
                                      "versuchen Sie es später noch einmal."));
        QCOMPARE(one(QStringLiteral("SELECT statusnummer FROM v5_auditfall WHERE khinterneskennzeichen = '1001'")),
                 QStringLiteral("0"));
        // Another case is not held up.
        QCOMPARE(statusSetzen(conn::Audit, QStringLiteral("1002"), 0), StatusErgebnis::Gesetzt);
        halten.commit();
        db::close(andere);
    }

    // A's page adds diagnosis I10 to case 1001 under the case's lock while B's HL7 import takes a message for the
    // case that carries I10 and E11.9. B waits for A and then finds A's code: every code once, under numbers of
    // its own. A page that keeps the case past the time-out stops B's import, with the message left for the next
    // run and the case as A left it.
    void hl7ImportWaitsForCase_data()
    {
        QTest::addColumn<bool>("festhalten");
        QTest::newRow("A stores") << false;
        QTest::newRow("A keeps the case") << true;
    }
    void hl7ImportWaitsForCase()
    {
        QFETCH_GLOBAL(QString, backend);
        QFETCH(bool, festhalten);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, location);
        if (backend != QLatin1String("postgres"))
            return; // on SQLite the import's write lock waits for A's (tst_hl7import)
        AuditDatabase database([location] { return location; }, conn::Audit);
        database.ensureOpen();
        auditfixture::fill(conn::Audit);
        const QString pfad = dir.filePath(QStringLiteral("hl7"));
        QVERIFY(QDir().mkpath(pfad + QStringLiteral("/A13")));
        {
            QFile hl7(pfad + QStringLiteral("/A13/m1.HL7"));
            QVERIFY(hl7.open(QIODevice::WriteOnly));
            hl7.write("MSH|^~\\&|KIS|KH|ECAT|KH|200701151230||ADT^A13|1|P|2.3\r"
                      "PID|||P-1001^^^KH|1001|Muster^Max||19650312083000|F\r"
                      "PV1||I|STA^ZI^BE^INN|||||||||||||||||||||||||||||||||||||||||20120305000000\r"
                      "DG1|1|ICD10GM2007|x^y^z^I10^Hypertonie\r"
                      "DG1|2|ICD10GM2007|x^y^z^E11.9^Diabetes\r");
            QFile sem(pfad + QStringLiteral("/A13/m1.sem"));
            QVERIFY(sem.open(QIODevice::WriteOnly));
        }
        auto a = std::make_unique<FallTransaktion>(conn::Audit, QStringLiteral("1001"));
        insert(conn::Audit, QStringLiteral("v5_ecatdiagnosen"),
               {{QStringLiteral("fallnummer"), QStringLiteral("1001")},
                {QStringLiteral("laufendenummer"), 1},
                {QStringLiteral("kh_kode"), QStringLiteral("I10")},
                {QStringLiteral("quelle"), QStringLiteral("p21")}});
        QString fehlerB;
        int angewandtB = -1;
        {
            Nebenan nebenan(location, [&](const QString &c) {
                // A session's own time-out stands for the 15 seconds a change waits otherwise.
                if (festhalten)
                    db::exec(c, QStringLiteral("SET lock_timeout = '300ms'"));
                Hl7Import imp(c, pfad);
                FakeJobContext ctx;
                imp.run(ctx);
                fehlerB = imp.fehler;
                angewandtB = imp.angewandt;
            });
            if (festhalten) {
                nebenan.warten();
            } else {
                // B has either come to wait for A, or (not waiting) done its run before A's commit.
                QTRY_VERIFY_WITH_TIMEOUT(nebenan.fertig || tworuns::sessionWaitsForALock(location), 60000);
                a->commit();
                nebenan.warten();
            }
            QVERIFY2(nebenan.fehler.isEmpty(), qPrintable(nebenan.fehler));
        }
        if (festhalten) {
            QVERIFY2(fehlerB.startsWith(QStringLiteral("Der HL7-Import wurde bei der Nachricht m1.sem beendet")) &&
                         fehlerB.endsWith(QStringLiteral("Der Fall 1001 wird gerade an einem anderen Arbeitsplatz "
                                                         "geändert. Bitte versuchen Sie es später noch einmal.")),
                     qPrintable(fehlerB));
            QCOMPARE(angewandtB, 0);
            QCOMPARE(QDir(pfad + QStringLiteral("/A13")).entryList(QDir::Files, QDir::Name),
                     (QStringList{"m1.HL7", "m1.sem"}));
            a->commit();
            QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode, laufendenummer FROM v5_ecatdiagnosen WHERE fallnummer = "
                                           "'1001' ORDER BY laufendenummer")),
                     QStringList{"I10|1"});
        } else {
            QVERIFY2(fehlerB.isEmpty(), qPrintable(fehlerB));
            QCOMPARE(angewandtB, 1);
            QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer, COUNT(*) FROM v5_ecatdiagnosen WHERE fallnummer = "
                                           "'1001' GROUP BY laufendenummer HAVING COUNT(*) > 1")),
                     QStringList());
            QCOMPARE(zeilen(QStringLiteral("SELECT kh_kode, laufendenummer FROM v5_ecatdiagnosen WHERE fallnummer = "
                                           "'1001' ORDER BY laufendenummer, kh_kode")),
                     (QStringList{"I10|1", "E11.9|2"}));
        }
        a.reset();
    }
};

QTEST_MAIN(TestAuditWorkstations)
#include "tst_auditworkstations.moc"

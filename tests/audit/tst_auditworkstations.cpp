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
#include "audit/p21datensatz.h"
#include "audit/p21import.h"
#include "auditfixture.h"
#include "fakejobcontext.h"
#include "platform/ansi.h"
#include "platform/database.h"
#include "platform/dialect.h"
#include "platform/query.h"
#include "platform/virtualtree.h"
#include "scripted.h"
#include "testdb.h"
#include "tworuns.h"
#include "waitfor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QThread>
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

// Every remark an update writes into a row of v5_auditicd, kept in a table of the test: what reached the row,
// whatever became of the row after.
void protokoll()
{
    db::exec(conn::Audit, QStringLiteral("CREATE TABLE test_protokoll (bemerkung text)"));
    if (Dialect(conn::Audit).isPostgres()) {
        db::exec(conn::Audit, QStringLiteral("CREATE OR REPLACE FUNCTION test_protokollieren() RETURNS trigger "
                                             "LANGUAGE plpgsql AS $$ BEGIN INSERT INTO test_protokoll VALUES "
                                             "(NEW.aud_bemerkung); RETURN NEW; END $$"));
        db::exec(conn::Audit, QStringLiteral("CREATE TRIGGER test_protokoll AFTER UPDATE ON v5_auditicd FOR EACH ROW "
                                             "EXECUTE FUNCTION test_protokollieren()"));
    } else {
        db::exec(conn::Audit, QStringLiteral("CREATE TRIGGER test_protokoll AFTER UPDATE ON v5_auditicd BEGIN INSERT "
                                             "INTO test_protokoll VALUES (NEW.aud_bemerkung); END"));
    }
}

// The ten §21 tables, whose write lock a P21 import holds from its start to its commit.
QStringList p21Tabellen()
{
    QStringList out;
    for (const P21Datensatz::Datei &d : P21Datensatz::importReihenfolge())
        out << d.tabelle;
    return out;
}

// A click on a row of a list, as the user clicks it.
void klick(VirtualTree *t, int row)
{
    const QModelIndex i = t->treeModel()->indexOf(t->rootChild(row));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(i).center());
}

// The page on the screen and active, with one of its tabs shown: what mouse and keys need.
bool zeigen(AuditPage &p, int tab)
{
    p.JvPageControl3->setCurrentIndex(tab);
    p.show();
    p.activateWindow();
    return QTest::qWaitForWindowActive(&p);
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

// A §21 file in `ordner`: its header, then the lines.
bool p21Datei(const QString &ordner, const char *name, const QStringList &zeilen)
{
    const P21Datensatz::Datei *d = P21Datensatz::datei(QLatin1String(name));
    return ansi::writeTextFile(QDir(ordner).filePath(QLatin1String(name)), QStringList{d->kopfzeile()} + zeilen);
}

// The job context of an import on another thread that holds the import where it shows the step text `bei`, until
// `weiter` says it may go on (two minutes at most).
struct Angehalten : FakeJobContext {
    QString bei;
    std::function<bool()> weiter;
    std::atomic<bool> angehalten{false};
    void setStepText(const QString &text) override
    {
        FakeJobContext::setStepText(text);
        if (text != bei)
            return;
        angehalten = true;
        const QDeadlineTimer frist(120000);
        while (!weiter() && !frist.hasExpired())
            QThread::msleep(20);
    }
};

// Shows a case of the page by its number, as the auditor types it and presses Enter.
void fallZeigen(AuditPage &p, const QString &fall)
{
    p.txt_FallauswahlFallnummer->clear();
    QTest::keyClicks(p.txt_FallauswahlFallnummer, fall);
    QTest::keyClick(p.txt_FallauswahlFallnummer, Qt::Key_Return);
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
        QCOMPARE(answers.texts(), QStringList{"Ein anderer Arbeitsplatz oder ein Import hat inzwischen die Bemerkung "
                                              "des Falls 1001 geändert. Ihre Änderung wurde nicht gespeichert; "
                                              "angezeigt werden die Falldaten, wie sie jetzt gespeichert sind."});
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
        QCOMPARE(answers.texts(), QStringList{"Ein anderer Arbeitsplatz oder ein Import hat inzwischen die Bemerkung "
                                              "der Diagnose I21.0 des Falls 1001 geändert. Ihre Änderung wurde nicht "
                                              "gespeichert; angezeigt wird die Zeile, wie sie jetzt gespeichert ist."});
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

    // A stores a remark of row 2 while B removes the row; on PostgreSQL the server holds A's update back after A
    // has read the row. A's remark either reaches the row before it goes, or A is told that it is gone and sees
    // the list as it is: never lost without a word. B's removal on its page waits for A; a removal without the
    // case's lock (an import's) is found by A's update.
    void editRacesRemoval_data()
    {
        QTest::addColumn<bool>("seite");
        QTest::newRow("B removes it on its page") << true;
        QTest::newRow("an import removes it") << false;
    }
    void editRacesRemoval()
    {
        QFETCH(bool, seite);
        Env env;
        ZWEI_PLAETZE(env);
        ScriptedAnswerer answers;
        const bool pg = backend == QLatin1String("postgres");
        protokoll();
        verzoegerung(QStringLiteral("v5_auditicd"), QStringLiteral("UPDATE"));
        AuditKodeBlatt &da = *a.kodeBlatt(KodeArt::ICD);
        QVERIFY(zeigen(a, 2));
        klick(da.grid, 1);
        QCOMPARE(da.khKode->text(), QStringLiteral("E11.90"));
        QTest::mouseClick(da.bemerkung, Qt::LeftButton);
        QTest::keyClicks(da.bemerkung, QStringLiteral("von A"));
        if (pg)
            db::exec(conn::Audit, QStringLiteral("SET quendal.verzoegern = 'ja'"));
        std::atomic<bool> aSpeichert{false};
        {
            Nebenan nebenan(location, [&](const QString &c) {
                // Once A's update is under way; on PostgreSQL once the server holds it back.
                const QDeadlineTimer frist(60000);
                while (!aSpeichert && !frist.hasExpired())
                    QThread::msleep(5);
                while (pg && !frist.hasExpired() &&
                       Dialect(c).countRows(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = "
                                                           "current_database() AND wait_event = 'PgSleep'")) == 0)
                    QThread::msleep(20);
                if (seite)
                    kodeEntfernen(c, KodeArt::ICD, KodeZeile{QStringLiteral("1001"), 2, QStringLiteral("E11.90")});
                else
                    db::exec(c, QStringLiteral("DELETE FROM v5_auditicd WHERE khinterneskennzeichen = '1001' AND "
                                               "laufendenummer = 2"));
            });
            aSpeichert = true;
            QTest::keyClick(da.bemerkung, Qt::Key_Return);
            nebenan.warten();
            QVERIFY2(nebenan.fehler.isEmpty(), qPrintable(nebenan.fehler));
        }
        if (pg)
            db::exec(conn::Audit, QStringLiteral("RESET quendal.verzoegern"));
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer FROM v5_auditicd WHERE khinterneskennzeichen = '1001'")),
                 QStringList{"1"});
        const bool gespeichert = zeilen(QStringLiteral("SELECT bemerkung FROM test_protokoll")) == QStringList{"von A"};
        const bool gesagt =
            answers.texts() == QStringList{"Die Diagnose E11.90 des Falls 1001 gibt es nicht mehr: ein anderer "
                                           "Arbeitsplatz hat sie entfernt, oder ein Import hat den Fall neu "
                                           "eingelesen. Ihre Änderung wurde nicht gespeichert; die Liste wird neu "
                                           "geladen."};
        QVERIFY2(gespeichert != gesagt, qPrintable(QStringLiteral("gespeichert %1, Meldungen: %2")
                                                       .arg(gespeichert)
                                                       .arg(answers.texts().join(QLatin1Char('\n')))));
        if (gesagt) {
            QCOMPARE(da.grid->rootNodeCount(), 1);
            QCOMPARE(da.nr->text(), QString());
            QCOMPARE(da.bemerkung->text(), QString());
        }
        // On PostgreSQL the order is known: the page's removal waits for A's update, an import's does not.
        if (pg)
            QCOMPARE(gespeichert, seite);
    }

    // B imports a §21 data set that numbers case 1001's diagnoses I21.0, B02.1 and D04 as 1, 2 and 3, while A adds
    // I10.00 to the case on its page. A's code takes the number after the import's.
    void addDuringP21Import()
    {
        Env env;
        ZWEI_PLAETZE(env);
        ScriptedAnswerer answers;
        const QString ordner = env.dir.filePath(QStringLiteral("p21"));
        QVERIFY(QDir().mkpath(ordner));
        QVERIFY(p21Datei(ordner, "fall.csv",
                         {"260100023;0;1001;101234567;1950;3;w;1234;200701150830;E;0101;;200701251000;011;;56;"
                          ";P-77;0;;20070110;2;;;;"}));
        QVERIFY(p21Datei(ordner, "icd.csv",
                         {"260100023;0;1001;HD;2007;I21.0;;;", "260100023;0;1001;ND;2007;B02.1;;;",
                          "260100023;0;1001;ND;2007;D04;;;"}));
        QVERIFY(p21Datei(ordner, "kosten.csv", {"260100023;0;1001;1;2;12,5"}));

        // The import stops after its diagnoses until A has come to wait for it.
        Angehalten ctx;
        ctx.bei = P21Datensatz::datei(QStringLiteral("kosten.csv"))->importLabel;
        std::atomic<bool> aBegonnen{false};
        std::atomic<quint64> wartenVorher{0};
        ctx.weiter = [&] {
            if (backend == QLatin1String("postgres"))
                return tworuns::sessionWaitsForALock(location);
            return aBegonnen && db::sqliteLockWaitsBegun() > wartenVorher;
        };
        QString fehler;
        {
            Nebenan nebenan(location, [&](const QString &c) {
                P21Import imp(c, ordner);
                imp.run(ctx);
                fehler = imp.fehler;
            });
            QTRY_VERIFY_WITH_TIMEOUT(ctx.angehalten || nebenan.fertig, 60000);
            QVERIFY(zeigen(a, 2));
            a.MenuItem1->trigger();
            QTest::keyClicks(a.box_PruefungDiagnosenAuditKode->lineEdit(), QStringLiteral("I10.00"));
            // Leaving the code box looks its text up.
            QTest::mouseClick(a.txt_PruefungDiagnosenAuditBemerkung, Qt::LeftButton);
            QCOMPARE(a.mem_PruefungDiagnosenAuditBezeichnung->toPlainText(), QStringLiteral("Essentielle Hypertonie"));
            QTest::keyClicks(a.txt_PruefungDiagnosenAuditBemerkung, QStringLiteral("von A"));
            wartenVorher = db::sqliteLockWaitsBegun();
            aBegonnen = true;
            QTest::mouseClick(a.btn_eCatDiagnoseHinzufuegen, Qt::LeftButton);
            nebenan.warten();
            QVERIFY2(nebenan.fehler.isEmpty(), qPrintable(nebenan.fehler));
        }
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler));
        QVERIFY(ctx.messageTexts().contains(QStringLiteral("Import der §21-Daten erfolgreich!")));
        QCOMPARE(zeilen(QStringLiteral("SELECT laufendenummer, diagnoseschluessel, aud_diagnoseschluessel FROM "
                                       "v5_auditicd WHERE khinterneskennzeichen = '1001' ORDER BY laufendenummer, "
                                       "diagnoseschluessel")),
                 (QStringList{"1|I21.0|", "2|B02.1|", "3|D04|", "4||I10.00"}));
        QCOMPARE(a.grid_PruefungDiagnosenDiagnosen->rootNodeCount(), 4);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
    }

    // A shows case 1001 by its number while B's P21 import holds the §21 tables (on PostgreSQL their write lock,
    // on SQLite the file's). A case whose status needs no reset is shown without waiting and without a message; one
    // whose status must go back to "ungeprüft" is shown as well, and only the reset is said to have failed. Once
    // the import has ended, showing the case resets it.
    void showCaseDuringImport_data()
    {
        QTest::addColumn<bool>("zuruecksetzen");
        QTest::newRow("status ungeprüft") << false;
        QTest::newRow("status geprüft with an open area") << true;
    }
    void showCaseDuringImport()
    {
        QFETCH(bool, zuruecksetzen);
        Env env;
        ZWEI_PLAETZE(env);
        ScriptedAnswerer answers;
        if (zuruecksetzen)
            db::exec(conn::Audit,
                     QStringLiteral("UPDATE v5_auditfall SET statusnummer = 1 WHERE khinterneskennzeichen = '1001'"));
        const QString importiert = QStringLiteral("importiert");
        db::open(location, importiert);
        QVERIFY(zeigen(a, 0));
        {
            db::Transaction import(importiert, p21Tabellen());
            // A session's own time-out stands for the 15 seconds a change waits otherwise.
            const db::LockTimeout warten(conn::Audit, 1500);
            fallZeigen(a, QStringLiteral("1001"));
            QCOMPARE(a.lbl_PruefungFalldatenFallnummer->text(), QStringLiteral("1001"));
            QCOMPARE(a.grid_PruefungDiagnosenDiagnosen->rootNodeCount(), 2);
            QCOMPARE(a.grid_PruefungFalldatenFalldaten->rootNodeCount(), 1);
            QCOMPARE(a.tabBild(Bereich::Fall), 1);
            if (zuruecksetzen) {
                QCOMPARE(answers.messages.size(), 1);
                QVERIFY2(answers.texts().first().startsWith(QStringLiteral(
                             "Der Fall 1001 hat einen offenen Bereich, sein Status konnte aber nicht auf "
                             "„ungeprüft“ zurückgesetzt werden.")),
                         qPrintable(answers.texts().first()));
                QCOMPARE(fallWert("statusnummer"), QStringLiteral("1"));
            } else {
                QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
            }
        }
        db::close(importiert);
        answers.messages.clear();
        fallZeigen(a, QStringLiteral("1001"));
        QCOMPARE(fallWert("statusnummer"), QStringLiteral("0"));
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
    }

    // B's P21 import of a data set larger than its page cache is held after it has stored the cases and their
    // diagnoses, while A shows case 1001: A's page reads the tables as they were, without waiting for the import
    // (A's session would wait two seconds for a lock, standing for the 15 a statement may wait) and without a
    // message. Once the import has ended, A shows the case as the new set has it.
    void showCaseBesideRealImport()
    {
        Env env;
        ZWEI_PLAETZE(env);
        ScriptedAnswerer answers;
        const QString ordner = env.dir.filePath(QStringLiteral("p21"));
        QVERIFY(QDir().mkpath(ordner));
        // Enough cases that the pages the import writes outgrow its cache of 16 MiB.
        QStringList faelle = {QStringLiteral("260100023;0;1001;101234567;1950;3;w;1234;200701150830;E;0101;;"
                                             "200701251000;011;;56;;P-77;0;;20070110;2;;;;")};
        QStringList diagnosen = {QStringLiteral("260100023;0;1001;HD;2007;I21.0;;;")};
        for (int i = 0; i < 90000; ++i) {
            const QString fall = QStringLiteral("F%1").arg(i, 6, 10, QLatin1Char('0'));
            faelle << QStringLiteral("260100023;0;%1;101234567;1950;3;w;12345;200701150830;E;0101;3500;200701251000;"
                                     "011;;56;;Patient %1 mit einer längeren Nummer;0;;;;;;;")
                          .arg(fall);
            diagnosen << QStringLiteral("260100023;0;%1;HD;2007;I21.0;;;").arg(fall);
        }
        QVERIFY(p21Datei(ordner, "fall.csv", faelle));
        QVERIFY(p21Datei(ordner, "icd.csv", diagnosen));
        QVERIFY(p21Datei(ordner, "ops.csv", {"260100023;0;1001;2007;8-837.00;;200701161145;;;"}));

        Angehalten ctx;
        ctx.bei = P21Datensatz::datei(QStringLiteral("ops.csv"))->importLabel;
        std::atomic<bool> gezeigt{false};
        ctx.weiter = [&gezeigt] { return gezeigt.load(); };
        QVERIFY(zeigen(a, 0));
        QString fehler;
        {
            Nebenan nebenan(location, [&](const QString &c) {
                P21Import imp(c, ordner);
                imp.run(ctx);
                fehler = imp.fehler;
            });
            QTRY_VERIFY_WITH_TIMEOUT(ctx.angehalten || nebenan.fertig, 120000);
            QVERIFY(!nebenan.fertig);
            {
                const db::LockTimeout sitzung(conn::Audit, 2000);
                fallZeigen(a, QStringLiteral("1001"));
            }
            gezeigt = true;
            QCOMPARE(a.lbl_PruefungFalldatenFallnummer->text(), QStringLiteral("1001"));
            QCOMPARE(a.grid_PruefungDiagnosenDiagnosen->rootNodeCount(), 2);
            QCOMPARE(a.grid_FallauswahlProzeduren->rootNodeCount(), 1);
            QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
            nebenan.warten();
            QVERIFY2(nebenan.fehler.isEmpty(), qPrintable(nebenan.fehler));
        }
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler));
        QVERIFY(ctx.messageTexts().contains(QStringLiteral("Import der §21-Daten erfolgreich!")));
        fallZeigen(a, QStringLiteral("1001"));
        QCOMPARE(a.grid_PruefungDiagnosenDiagnosen->rootNodeCount(), 1);
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
    }

    // The tables are kept from A's reads for a while (on SQLite by the file's exclusive lock, which an import holds
    // while it commits; on PostgreSQL by a lock that keeps readers out): A's page says that it works, tries again
    // while the window goes on, and shows the case once the lock is gone, without a message; a lock held past the
    // time-out (two seconds here) is said.
    void showCaseWhileReadsAreLocked_data()
    {
        QTest::addColumn<bool>("zuLange");
        QTest::newRow("lock given back") << false;
        QTest::newRow("lock held past the time-out") << true;
    }
    void showCaseWhileReadsAreLocked()
    {
        QFETCH(bool, zuLange);
        Env env;
        ZWEI_PLAETZE(env);
        ScriptedAnswerer answers;
        QVERIFY(zeigen(a, 0));
        const QString sperrt = QStringLiteral("sperrt");
        db::open(location, sperrt);
        const bool pg = backend == QLatin1String("postgres");
        db::exec(sperrt, pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN EXCLUSIVE"));
        if (pg)
            db::exec(sperrt, QStringLiteral("LOCK TABLE v5_auditfall IN ACCESS EXCLUSIVE MODE"));
        const db::LockTimeout sitzung(conn::Audit, zuLange ? 2000 : 20000);
        fallZeigen(a, QStringLiteral("1001"));
        QVERIFY(a.pnl_eCatSuche->isVisible());
        QCOMPARE(a.lbl_PruefungFalldatenFallnummer->text(), QString());
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
        if (zuLange) {
            QTRY_COMPARE_WITH_TIMEOUT(answers.messages.size(), 1, waitfor::DeadlineMs);
            QVERIFY2(answers.texts().first().startsWith(QStringLiteral("Die Fälle konnten nicht geladen werden.")),
                     qPrintable(answers.texts().first()));
            QVERIFY(!a.pnl_eCatSuche->isVisible());
            answers.messages.clear();
        }
        db::exec(sperrt, QStringLiteral("ROLLBACK"));
        db::close(sperrt);
        if (zuLange)
            fallZeigen(a, QStringLiteral("1001"));
        QTRY_COMPARE_WITH_TIMEOUT(a.lbl_PruefungFalldatenFallnummer->text(), QStringLiteral("1001"),
                                  waitfor::DeadlineMs);
        QCOMPARE(a.grid_PruefungDiagnosenDiagnosen->rootNodeCount(), 2);
        QVERIFY(!a.pnl_eCatSuche->isVisible());
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
    }

    // A types into "Bemerkungen" while B's P21 import holds the tables: the first keystroke waits only a moment, the
    // later ones and leaving the box not at all (the session waits two seconds for a lock otherwise, standing for the
    // 15 a statement may wait), the text stays, and A is told once, beside the box, that it is not stored yet. It is
    // stored once the import has ended: with the next keystroke, on leaving the box, or of itself; a comment left
    // behind by showing another case is told, shown again with its case, and stored as well. At the end of the
    // program a comment still kept is stored, or said not to be.
    void commentDuringImport_data()
    {
        QTest::addColumn<QString>("danach");
        QTest::newRow("next keystroke") << "tippen";
        QTest::newRow("leaving the box") << "verlassen";
        QTest::newRow("left during the import") << "vorherVerlassen";
        QTest::newRow("another case shown during the import") << "andererFall";
        QTest::newRow("program closed after the import") << "schliessenDanach";
        QTest::newRow("program closed during the import") << "schliessenWaehrend";
    }
    void commentDuringImport()
    {
        QFETCH(QString, danach);
        Env env;
        ZWEI_PLAETZE(env);
        ScriptedAnswerer answers;
        auto *hinweis = a.findChild<QLabel *>(QStringLiteral("lbl_BemerkungenNichtGespeichert"));
        QVERIFY(hinweis);
        QVERIFY(zeigen(a, 1));
        QVERIFY(!hinweis->isVisible());
        QTest::mouseClick(a.mem_PruefungFalldatenBemerkungen->viewport(), Qt::LeftButton);
        const db::LockTimeout sitzung(conn::Audit, 2000);
        const QString importiert = QStringLiteral("importiert");
        db::open(location, importiert);
        auto import = std::make_unique<db::Transaction>(importiert, p21Tabellen());
        QTest::keyClicks(a.mem_PruefungFalldatenBemerkungen, QStringLiteral("X"));
        QVERIFY(hinweis->isVisible());
        QTest::keyClicks(a.mem_PruefungFalldatenBemerkungen, QStringLiteral("Y"));
        QVERIFY(hinweis->isVisible());
        QCOMPARE(a.mem_PruefungFalldatenBemerkungen->toPlainText(), QStringLiteral("XY"));
        if (danach == QLatin1String("vorherVerlassen")) {
            QTest::mouseClick(a.txt_PruefungFalldatenAuditBeatmungsstunden, Qt::LeftButton);
            QVERIFY(hinweis->isVisible());
            QCOMPARE(a.mem_PruefungFalldatenBemerkungen->toPlainText(), QStringLiteral("XY"));
        } else if (danach == QLatin1String("andererFall")) {
            env.a->laden(QStringLiteral("1002"));
            QCOMPARE(a.lbl_PruefungFalldatenFallnummer->text(), QStringLiteral("1002"));
            QCOMPARE(answers.texts(),
                     QStringList{QStringLiteral("Die Bemerkung zum Fall 1001 ist noch nicht gespeichert: ein anderer "
                                                "Arbeitsplatz oder ein Import ändert gerade die Fälle. Sie wird "
                                                "gespeichert, sobald das wieder möglich ist; solange zeigt der Fall "
                                                "sie, wenn Sie ihn wieder aufrufen.")});
            answers.messages.clear();
            env.a->laden(QStringLiteral("1001"));
            QCOMPARE(a.mem_PruefungFalldatenBemerkungen->toPlainText(), QStringLiteral("XY"));
            QVERIFY(hinweis->isVisible());
        } else if (danach == QLatin1String("schliessenWaehrend")) {
            a.offeneZumSchluss();
            QCOMPARE(answers.texts(),
                     QStringList{QStringLiteral("Die Bemerkung zu dem Fall 1001 konnte nicht mehr gespeichert werden: "
                                                "ein anderer Arbeitsplatz oder ein Import hat die Fälle geändert oder "
                                                "ändert sie noch.")});
            answers.messages.clear();
        }
        QCOMPARE(fallWert("aud_bemerkung"), QString());
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
        import.reset(); // the import ends
        db::close(importiert);
        if (danach == QLatin1String("schliessenWaehrend")) {
            QCOMPARE(fallWert("aud_bemerkung"), QString());
            QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
            return;
        }
        if (danach == QLatin1String("schliessenDanach")) {
            a.offeneZumSchluss();
            QCOMPARE(fallWert("aud_bemerkung"), QStringLiteral("XY"));
        } else if (danach == QLatin1String("tippen")) {
            QTest::keyClicks(a.mem_PruefungFalldatenBemerkungen, QStringLiteral("Z"));
            QCOMPARE(fallWert("aud_bemerkung"), QStringLiteral("XYZ"));
        } else if (danach == QLatin1String("verlassen")) {
            QTest::mouseClick(a.txt_PruefungFalldatenAuditBeatmungsstunden, Qt::LeftButton);
            QCOMPARE(fallWert("aud_bemerkung"), QStringLiteral("XY"));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(fallWert("aud_bemerkung"), QStringLiteral("XY"), waitfor::DeadlineMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!hinweis->isVisible(), waitfor::DeadlineMs);
        QCOMPARE(a.mem_PruefungFalldatenBemerkungen->toPlainText(), fallWert("aud_bemerkung"));
        QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.texts().join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestAuditWorkstations)
#include "tst_auditworkstations.moc"

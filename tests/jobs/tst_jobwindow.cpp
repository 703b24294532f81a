// The job window: dispatch by name, the cancel protocol for a body on the window's thread and on a worker,
// captions, the flags of single jobs, the two endings (return and hand-over to the updater), errors a job does not
// catch, and the helpers the job bodies use.
#include "app/mainwindow.h"
#include "app/splash.h"
#include "copyrowsjob.h"
#include "jobs/updatebildschirm.h"
#include "platform/database.h"
#include "platform/paths.h"
#include "platform/widgetdialogs.h"
#include "scripted.h"
#include "testdb.h"
#include "waitfor.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QShowEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QTimer>

#include <atomic>
#include <optional>

using JobEnd = job::End;
// Lets JobEnd be used as a type of test data columns. The macro has to stand outside any namespace
// and before the first addColumn<JobEnd>.
Q_DECLARE_METATYPE(JobEnd)

namespace {

// The main window, the splash and the job window wired together for one test. The splash takes a
// reference to main, so main must be declared before it. The lambdas hold this, so the object has
// to stay where it was built.
struct Program {
    Tfrm_Main main;
    Tfrm_Splash splash{main};
    Tfrm_Updatebildschirm jobs;
    bool ended = false;
    Program()
    {
        // Stopped so that it cannot fire in the event loops the tests run.
        splash.Timer2.stop();
        main.setJobStarter(&jobs);
        // The chain of a hand-over: the job window calls this, the splash closes and then reports
        // programEnded, which sets ended. Tests read ended to see whether the program would have
        // gone.
        jobs.onHandedOver = [this] { splash.close(); };
        QObject::connect(&splash, &Tfrm_Splash::programEnded, [this] { ended = true; });
    }
    // Starts the job modally; returns when the window has closed.
    void run(const QString &name) { jobs.showModal(name); }
};

} // namespace

// Each test builds its own Program, registers small bodies under real job names and reads the
// window's controls and flags once run() has returned. ScriptedAnswerer and ShellRecorder take the
// place of message boxes and of started programs.
class TestJobWindow : public QObject {
    Q_OBJECT
private slots:
    // Some tests point the program folder at a temporary directory. Resetting it here also works
    // after a failed check, so the next test does not inherit a folder that has been deleted.
    void cleanup() { paths::setProgramFolder(QString()); }

    void window()
    {
        Program p;
        QCOMPARE(p.jobs.windowTitle(), QStringLiteral("Update durchführen"));
        QCOMPARE(p.jobs.XiButton14->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(p.jobs.Timer1.interval(), 200);
        // The timer must be idle until a job is shown. A job starts from the event loop, not
        // inside the call that shows the window.
        QVERIFY(!p.jobs.Timer1.isActive());
        QVERIFY(!p.jobs.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        // Every job name of the program is known, in its order of comparison.
        QStringList names;
        for (const auto &r : Tfrm_Updatebildschirm::jobTable())
            names << r.name;
        // Compares names and order at once, so a job that is added, renamed or moved in the table
        // has to be changed here too.
        QCOMPARE(names, (QStringList{"Arztstammdaten", "AuditExport", "AmigExport", "P21Import", "Neustrukturierung",
                                     "OPSBaumaktualisieren", "ICDBaumaktualisieren", "Baumstrukturanzeigen",
                                     "AutomatischePruefung", "KTRPruefung", "KTRKorrektur", "Export:Arztstammdaten",
                                     "Export:ISD301-Format", "Export:PCS PatiDok-Format", "Serverauthentifizierung",
                                     "HL7Import", "WartenAufHL7Import", "Fallauswahlaktualisieren", "Drucken"}));
    }

    // Names are compared exactly: another letter case or a trailing blank makes a name unknown.
    // The last two rows are names the table does know, but for which no body is registered.
    void namesWithoutBody_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << QStringLiteral("GibtEsNicht");
        QTest::newRow("letter case counts") << QStringLiteral("ktrpruefung");
        QTest::newRow("blank counts") << QStringLiteral("KTRPruefung ");
        QTest::newRow("known, body not built") << QStringLiteral("Fallauswahlaktualisieren");
        QTest::newRow("online update, body not built") << QStringLiteral("Serverauthentifizierung");
    }
    void namesWithoutBody()
    {
        QFETCH(QString, name);
        ScriptedAnswerer answers;
        ShellRecorder shell;
        Program p;
        bool ran = false;
        // A bait for the rows "ktrpruefung" and "KTRPruefung " with its trailing blank: a
        // comparison that ignores case or trims would run this body.
        p.jobs.registerJob(QStringLiteral("KTRPruefung"), [&](job::Context &) {
            ran = true;
            return JobEnd::Return;
        });
        QElapsedTimer t;
        t.start();
        p.run(name);
        QVERIFY(!ran);
        QVERIFY(!p.jobs.ranBody);
        QVERIFY(!p.jobs.isVisible());
        // With nothing to run the window has to close by itself. Otherwise the modal call would
        // not come back.
        QVERIFY(t.elapsed() < waitfor::DeadlineMs);
        QVERIFY(answers.messages.isEmpty());
        QVERIFY(shell.starts.isEmpty());
        // A name without a body leaves the title as it was, also when the table knows the name.
        QCOMPARE(p.jobs.windowTitle(), QStringLiteral("Update durchführen"));
    }

    // Each answer is tried on both threads. "records" lists what the body copied and "stored" what
    // remains in the target table. After Yes two records were copied but none is stored, because
    // the cancel takes them back.
    void cancelProtocol_data()
    {
        QTest::addColumn<bool>("worker");
        QTest::addColumn<dlg::Answer>("answer");
        QTest::addColumn<QList<int>>("records");
        QTest::addColumn<int>("stored");
        QTest::addColumn<JobEnd>("end");
        for (const bool worker : {false, true}) {
            const char *where = worker ? "worker: " : "window thread: ";
            QTest::addRow("%sYes ends the job", where)
                << worker << dlg::Answer::Yes << QList<int>{1, 2} << 0 << JobEnd::Cancelled;
            QTest::addRow("%sNo goes on", where)
                << worker << dlg::Answer::No << QList<int>{1, 2, 3, 4, 5} << 5 << JobEnd::Return;
        }
    }
    void cancelProtocol()
    {
        QFETCH(bool, worker);
        QFETCH(dlg::Answer, answer);
        QFETCH(QList<int>, records);
        QFETCH(int, stored);
        QFETCH(JobEnd, end);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        const QString c = QStringLiteral("jobwindow");
        db::open(loc, c);
        CopyRowsJob::createTables(c, 5);
        ScriptedAnswerer answers;
        // The only scripted answer, meant for the cancel question. After No the job goes on and
        // its success message follows as the second one.
        answers.answer(answer);
        Program p;
        CopyRowsJob body(c, worker);
        // The user presses "Abbrechen" after the second record; from a worker the press waits for the window.
        body.afterRecord = [&](int record) {
            // The index counts from 0 while the copied records count from 1, so index 1 is the
            // second record and copied is {1, 2} at this point.
            if (record != 1)
                return;
            // The worker waits until the click has been handled, so the press is known before the
            // body asks again. On the window's own thread a blocking queued call would wait for
            // itself for ever, hence the direct call.
            QMetaObject::invokeMethod(
                &p.jobs, [&] { p.jobs.XiButton14->click(); },
                worker ? Qt::BlockingQueuedConnection : Qt::DirectConnection);
        };
        // The label is read at the moment the job reports its end, and the check further down uses
        // this copy instead of the label after run().
        QString stepText;
        QObject::connect(&p.jobs, &Tfrm_Updatebildschirm::jobFinished,
                         [&] { stepText = p.jobs.lbl_Einzelfortschritt->text(); });
        // Passed by reference, because the checks read what the body recorded in this very object.
        // A copy would leave copied and thread here unchanged. The body must therefore outlive the
        // run.
        p.jobs.registerJob(QStringLiteral("Export:Arztstammdaten"), std::ref(body),
                           worker ? Tfrm_Updatebildschirm::Thread::Worker : Tfrm_Updatebildschirm::Thread::Ui);
        QCOMPARE(p.jobs.row(QStringLiteral("Export:Arztstammdaten"))->onWorker, worker);
        p.run(QStringLiteral("Export:Arztstammdaten"));
        QCOMPARE(body.copied, records);
        // For a body on the window's thread both sides are false, for a worker both are true.
        QCOMPARE(body.thread != QThread::currentThread(), worker);
        QCOMPARE(CopyRowsJob::targetRows(c), stored);
        QCOMPARE(p.jobs.lastEnd, end);
        QVERIFY(!p.jobs.isVisible());
        // What the body reported reached the window's own controls.
        QCOMPARE(p.jobs.windowTitle(), QStringLiteral("Zeilen übernehmen"));
        QCOMPARE(p.jobs.pg_Einzelfortschritt->maximum(), 5);
        // The bar stops where the job stopped: at 2 of 5 after Yes, at 5 of 5 after No.
        QCOMPARE(p.jobs.pg_Einzelfortschritt->value(), int(records.size()));
        QCOMPARE(stepText, QStringLiteral("%1 von 5").arg(records.size()));
        QCOMPARE(answers.messages.size(), end == JobEnd::Return ? 2 : 1); // asked once only
        QCOMPARE(answers.messages[0].text, Tfrm_Updatebildschirm::cancelQuestion());
        QCOMPARE(answers.messages[0].text,
                 QStringLiteral("Möchten Sie den laufenden Prozess wirklich abbrechen (Achtung: Dieser Vorgang kann zu "
                                "Datenverlusten innerhalb der Trusvik-Quendal führen!) ?"));
        QCOMPARE(answers.messages[0].buttons, dlg::Buttons::YesNo);
        if (end == JobEnd::Return)
            QCOMPARE(answers.messages[1].text, QStringLiteral("5 Datensätze übernommen."));
        // Yes leaves the press standing after the job. No has to take it back, or the question
        // would come again at each of the remaining records.
        QCOMPARE(p.jobs.cancelPressed(), answer == dlg::Answer::Yes);
        db::close(c);
    }

    // Every box a job raises is drawn, its text and its buttons, from a body on the window's thread and on a worker:
    // the real message box over the shown main window, as the program has it. Nothing between the job and the box
    // (an update bracket, updates switched off on a window it belongs to, a filter of paint events) may keep it
    // from painting; a user must never answer a blank box.
    void boxesOfAJobAreDrawn_data()
    {
        QTest::addColumn<bool>("worker");
        QTest::addColumn<QString>("kind");
        // Two threads and three kinds of box give six rows.
        for (const bool worker : {false, true})
            for (const char *kind : {"message", "question", "cancel question"})
                QTest::addRow("%s: %s", worker ? "worker" : "window thread", kind)
                    << worker << QString::fromLatin1(kind);
    }
    void boxesOfAJobAreDrawn()
    {
        QFETCH(bool, worker);
        QFETCH(QString, kind);
        // Real widgets are needed here. A scripted answer would draw nothing and so could not show
        // a blank box.
        dlg::useWidgetDialogs();
        Program p;
        p.main.show();
        dlg::setParentWindow(&p.main);
        // Declared after the Program and so run before it is destroyed, which keeps the dialogs
        // from holding a pointer to a main window that is gone.
        const auto parentBack = qScopeGuard([] { dlg::setParentWindow(nullptr); });
        // Notes each object that receives a paint event. It returns false so that the event still
        // reaches its widget; filtering it out would cause the very fault this test looks for.
        struct Painted : QObject {
            QSet<QObject *> objects;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    objects.insert(o);
                return false;
            }
        } painted;
        qApp->installEventFilter(&painted);
        // Runs before painted is destroyed, so the application does not keep a filter that no
        // longer exists.
        const auto filterBack = qScopeGuard([&] { qApp->removeEventFilter(&painted); });
        QPushButton *abbrechen = p.jobs.XiButton14;
        p.jobs.registerJob(
            QStringLiteral("Export:Arztstammdaten"), job::Body([&](job::Context &ctx) {
                if (kind == QLatin1String("message"))
                    ctx.info(QStringLiteral("Export erfolgreich!"));
                else if (kind == QLatin1String("question"))
                    ctx.confirm(QStringLiteral("Der Druck wird etwa 51.000 Seiten umfassen. Möchten Sie ihn trotzdem "
                                               "erstellen?"));
                else {
                    // The click alone raises no box. It is remembered, and the question comes when
                    // the body asks cancelRequested(), so the click has to be handled before that
                    // call.
                    QMetaObject::invokeMethod(abbrechen, &QPushButton::click,
                                              worker ? Qt::BlockingQueuedConnection : Qt::DirectConnection);
                    ctx.cancelRequested();
                }
                return JobEnd::Return;
            }),
            worker ? Tfrm_Updatebildschirm::Thread::Worker : Tfrm_Updatebildschirm::Thread::Ui);
        // Filled while the box is open, since the label is gone by the time the checks run.
        QString text;
        // Has to be set up before run(), which blocks until the window has closed. The first
        // function says when the box is completely drawn, and the second then answers it so that
        // the job can go on.
        waitfor::When drawn(
            QStringLiteral("the box of the job with its text and buttons drawn"),
            [&] {
                // The active modal widget may be the job window itself or nothing at all. The cast
                // gives null in both cases and the condition stays false.
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                // Qt gives the text label of a message box this object name.
                auto *label = box ? box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")) : nullptr;
                if (!label || !painted.objects.contains(label) || box->buttons().isEmpty())
                    return false;
                // One unpainted button is enough to keep waiting, so a box that shows its text but
                // not its buttons does not pass.
                for (QAbstractButton *b : box->buttons())
                    if (!painted.objects.contains(b))
                        return false;
                text = label->text();
                return true;
            },
            [] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                box->buttons().constLast()->click(); // "OK", or "Nein"
            });
        p.run(QStringLiteral("Export:Arztstammdaten"));
        QVERIFY2(drawn.done(), qPrintable(drawn.why()));
        QVERIFY(!text.isEmpty());
        if (kind == QLatin1String("cancel question"))
            QCOMPARE(text, Tfrm_Updatebildschirm::cancelQuestion());
        QVERIFY(!p.jobs.isVisible());
    }

    // The program is told to end while a job runs: the job is cancelled at its next record as "Abbrechen" would
    // cancel it (its rows taken back), without the question, also when the question is open already, and also a
    // job whose cancel button is off; a job not begun yet does not begin.
    void endingCancelsTheJob_data()
    {
        // Three cases on each thread. The job without a cancel button has no row with an open
        // question, because a click on a disabled button does nothing and no question would come
        // up.
        QTest::addColumn<bool>("worker");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("questionOpen");
        for (const bool worker : {false, true}) {
            const char *where = worker ? "worker: " : "window thread: ";
            QTest::addRow("%sexport", where) << worker << "Export:Arztstammdaten" << false;
            QTest::addRow("%swhile the cancel question is open", where) << worker << "Export:Arztstammdaten" << true;
            QTest::addRow("%sno cancel button", where) << worker << "AmigExport" << false;
        }
    }
    void endingCancelsTheJob()
    {
        QFETCH(bool, worker);
        QFETCH(QString, name);
        QFETCH(bool, questionOpen);
        QTemporaryDir dir;
        TESTDB_FRESH(QStringLiteral("sqlite"), dir, loc);
        const QString c = QStringLiteral("jobwindow");
        db::open(loc, c);
        // Far more records than the three that are copied, so a job that runs on after the end
        // shows clearly in the list.
        CopyRowsJob::createTables(c, 50);
        Program p;
        // The question the user has open is given up when the program ends, as the end does with open dialogs.
        ScriptedAnswerer answers;
        answers.answer(dlg::Answer::No);
        // Runs while the question is open and ends the program there. The scripted No then comes
        // too late: the job must be cancelled although the user wanted it to go on. In the other
        // rows no question is asked, and neither setting is used.
        answers.meanwhile = [&] { p.jobs.endProgram(); };
        CopyRowsJob body(c, worker);
        body.afterRecord = [&](int record) {
            // Index 2 is the third record, so copied is {1, 2, 3}. The body notices the end when
            // it asks before the fourth.
            if (record != 2)
                return;
            QMetaObject::invokeMethod(
                &p.jobs,
                [&] {
                    // Only presses the button here. The question appears at the next record, and
                    // the end of the program comes from within it.
                    if (questionOpen)
                        p.jobs.XiButton14->click();
                    else
                        p.jobs.endProgram();
                },
                worker ? Qt::BlockingQueuedConnection : Qt::DirectConnection);
        };
        p.jobs.registerJob(name, std::ref(body),
                           worker ? Tfrm_Updatebildschirm::Thread::Worker : Tfrm_Updatebildschirm::Thread::Ui);
        p.run(name);
        QCOMPARE(body.copied, (QList<int>{1, 2, 3}));
        // The three copied rows are taken back, as after a cancel by the user.
        QCOMPARE(CopyRowsJob::targetRows(c), 0);
        QCOMPARE(p.jobs.lastEnd, JobEnd::Cancelled);
        QVERIFY(!p.jobs.isVisible());
        // Only the question that was open already; no success message.
        QCOMPARE(answers.messages.size(), questionOpen ? 1 : 0);
        // Nothing begins any more.
        body.copied.clear();
        // The end is remembered by the window beyond the job it stopped. A later call returns
        // without running the body and reports Cancelled.
        p.run(name);
        QVERIFY(body.copied.isEmpty());
        QCOMPARE(p.jobs.lastEnd, JobEnd::Cancelled);
        db::close(c);
    }

    // The program is told to end while a job on a worker waits for a lock another workstation holds, far longer
    // than the end would wait: the end, asked again and again as the program asks it, stops the wait, and the job
    // ends without a message, on both engines.
    void endingStopsAJobThatWaitsForALock_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void endingStopsAJobThatWaitsForALock()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        const QString c = QStringLiteral("jobwindow");
        db::open(loc, c);
        // Table and row must exist before the other writer starts. In PostgreSQL its UPDATE locks
        // only rows that are there, so an empty table would hold up nobody.
        db::exec(c, QStringLiteral("CREATE TABLE t (n INTEGER)"));
        db::exec(c, QStringLiteral("INSERT INTO t (n) VALUES (1)"));
        db::close(c);
        DatabaseLocation longWait = loc;
        // Ten minutes, longer than the minute the lock is held, so the wait cannot end through its
        // own timeout.
        longWait.busyTimeoutMs = 600000;
        db::open(longWait, c);
        const bool postgres = backend == QLatin1String("postgres");
        // Held for a minute: a job that is not stopped ends only after that, and then without an error.
        testdb::OtherWriter other(loc,
                                  postgres ? QStringList{QStringLiteral("BEGIN"), QStringLiteral("UPDATE t SET n = 2")}
                                           : QStringList{QStringLiteral("BEGIN IMMEDIATE")},
                                  60000);
        Program p;
        ScriptedAnswerer answers;
        // Set by the worker and read by the timer on the window's thread, hence atomic.
        std::atomic<bool> waiting{false};
        std::optional<DbError::Kind> failure;
        p.jobs.registerJob(
            QStringLiteral("Arztstammdaten"),
            [&](job::Context &) {
                // A Qt database connection may be used only on the thread that created it, so the
                // body opens one of its own from the settings of c, long timeout included.
                db::ThreadConnection own(c);
                // Set just before the UPDATE, so the first call of endProgram() may come before
                // the wait has begun. The timer repeats the call, and a later one then meets the
                // waiting statement.
                waiting = true;
                try {
                    db::exec(own.name(), QStringLiteral("UPDATE t SET n = 3"));
                } catch (const DbError &e) {
                    failure = e.kind();
                    // Thrown on so that the job window sees the error as one the job did not
                    // handle. The test only notes its kind.
                    throw;
                }
                return JobEnd::Return;
            },
            Tfrm_Updatebildschirm::Thread::Worker);
        QTimer ending;
        // Fires in the event loop of the modal run(), every 100 ms, and does nothing until the
        // worker has reached its statement.
        QObject::connect(&ending, &QTimer::timeout, &p.jobs, [&] {
            if (waiting)
                p.jobs.endProgram();
        });
        ending.start(100);
        p.run(QStringLiteral("Arztstammdaten"));
        ending.stop();
        // The lock is still held after the job has ended. This proves that the wait was broken off
        // and did not end because the row became free.
        QVERIFY(other.holding());
        QVERIFY(failure.has_value());
        QCOMPARE(*failure, DbError::Kind::Interrupted);
        QVERIFY(p.jobs.failed);
        // The job counts as failed but no box is shown. Any other uncaught error raises one, as
        // errorNotCaughtByTheJob() checks.
        QVERIFY(answers.messages.isEmpty());
        QVERIFY(!p.jobs.isVisible());
        db::close(c);
    }

    // The program is told to end while the online update's "neues Update" warning is open: the warning goes and
    // nothing is started, the updater neither.
    void endingHandsOverToNothing()
    {
        QTemporaryDir dir;
        paths::setProgramFolder(dir.path());
        ShellRecorder shell;
        Program p;
        ScriptedAnswerer answers;
        // The program ends while the warning is open, so the body returns HandOver only after the
        // end has been requested.
        answers.meanwhile = [&] { p.jobs.endProgram(); };
        p.jobs.registerJob(QStringLiteral("AutomatischePruefung"), [](job::Context &ctx) {
            ctx.warning(QStringLiteral("Es ist ein neues Update im Internet verfügbar."));
            return JobEnd::HandOver;
        });
        p.run(QStringLiteral("AutomatischePruefung"));
        QCOMPARE(answers.messages.size(), 1);
        QVERIFY(shell.starts.isEmpty());
        QVERIFY(!p.jobs.handedOver);
        QVERIFY(!p.ended);
        // The window turns the HandOver of the body into Cancelled. The splash is not closed by it
        // either, so ended stays false.
        QCOMPARE(p.jobs.lastEnd, JobEnd::Cancelled);
    }

    void clickBetweenJobsIsForgotten()
    {
        ScriptedAnswerer answers;
        Program p;
        QList<int> done;
        p.jobs.registerJob(QStringLiteral("ICDBaumaktualisieren"), [&](job::Context &ctx) {
            for (int rec = 0; rec < 3; ++rec) {
                if (ctx.cancelRequested())
                    return JobEnd::Cancelled;
                done << rec;
            }
            return JobEnd::Return;
        });
        // Pressed while no job runs. The start of the next job must drop this press, or its first
        // cancelRequested() would raise the question and the message list would not be empty.
        p.jobs.XiButton14Click();
        p.run(QStringLiteral("ICDBaumaktualisieren"));
        QCOMPARE(done, (QList<int>{0, 1, 2}));
        QVERIFY(answers.messages.isEmpty());
    }

    void captionCarryOver()
    {
        Program p;
        QStringList captions;
        // Notes the title from inside the body, which shows what the user sees while the job runs.
        auto record = [&](job::Context &) {
            captions << p.jobs.windowTitle();
            return JobEnd::Return;
        };
        p.jobs.registerJob(QStringLiteral("AuditExport"), record);
        p.jobs.registerJob(QStringLiteral("KTRPruefung"), record);
        p.jobs.registerJob(QStringLiteral("Baumstrukturanzeigen"), record);
        p.run(QStringLiteral("AuditExport"));
        p.run(QStringLiteral("KTRPruefung"));
        p.run(QStringLiteral("AuditExport"));
        p.run(QStringLiteral("Baumstrukturanzeigen"));
        // AuditExport and Baumstrukturanzeigen set no title of their own. AuditExport therefore
        // shows the default the first time and the title left by KTRPruefung the second time.
        QCOMPARE(captions, (QStringList{"Update durchführen", "Kostenträgerstamm-Prüfung...",
                                        "Kostenträgerstamm-Prüfung...", "Kostenträgerstamm-Prüfung..."}));
        // The runner resets the bars and their texts before every job; the name stays.
        p.jobs.pg_Gesamtfortschritt->setValue(7);
        p.jobs.lbl_Gesamtfortschritt->setText(QStringLiteral("alt"));
        QString textAtStart;
        // A start value the bar does not take, so a body that never ran cannot pass for a bar
        // reset to 0.
        int valueAtStart = -1;
        p.jobs.registerJob(QStringLiteral("OPSBaumaktualisieren"), [&](job::Context &) {
            textAtStart = p.jobs.lbl_Gesamtfortschritt->text();
            valueAtStart = p.jobs.pg_Gesamtfortschritt->value();
            return JobEnd::Return;
        });
        p.run(QStringLiteral("OPSBaumaktualisieren"));
        QVERIFY(textAtStart.isEmpty());
        QCOMPARE(valueAtStart, 0);
    }

    void amigExport_data()
    {
        QTest::addColumn<JobEnd>("bodyEnd");
        QTest::addColumn<int>("messages");
        QTest::newRow("done") << JobEnd::Return << 1;
        QTest::newRow("cancelled") << JobEnd::Cancelled << 0;
    }
    void amigExport()
    {
        QFETCH(JobEnd, bodyEnd);
        QFETCH(int, messages);
        ScriptedAnswerer answers;
        Program p;
        // Both variables start with the opposite of what is expected, so the checks fail if the
        // body is not called.
        bool cancelEnabled = true;
        int overallMax = 0;
        p.jobs.registerJob(QStringLiteral("AmigExport"), [&](job::Context &) {
            cancelEnabled = p.jobs.XiButton14->isEnabled();
            overallMax = p.jobs.pg_Gesamtfortschritt->maximum();
            return bodyEnd;
        });
        p.run(QStringLiteral("AmigExport"));
        QVERIFY(!cancelEnabled);
        QCOMPARE(overallMax, 2);
        // The overall bar is full at the end in both rows, also after a cancel. The success
        // message comes only in the first.
        QCOMPARE(p.jobs.pg_Gesamtfortschritt->value(), 2);
        // The button is off for this job only and has to be on again for the next one.
        QVERIFY(p.jobs.XiButton14->isEnabled());
        QCOMPARE(p.jobs.windowTitle(), QStringLiteral("Export: Amig"));
        // The body raises no box. The success message comes from the window, and only when the
        // body has returned normally.
        QCOMPARE(answers.messages.size(), messages);
        if (messages)
            QCOMPARE(answers.messages[0].text, QStringLiteral("Export erfolgreich!"));
    }

    void handOver_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("updaterStarts");
        QTest::addColumn<bool>("ends");
        QTest::newRow("online update") << QStringLiteral("Serverauthentifizierung") << true << true;
        QTest::newRow("automatic check") << QStringLiteral("AutomatischePruefung") << true << true;
        // If the updater does not start, the program must stay open and say so. Otherwise the user
        // would be left with neither of the two.
        QTest::newRow("updater cannot start") << QStringLiteral("Serverauthentifizierung") << false << false;
        // The result HandOver has an effect for the two update jobs. From KTRPruefung it starts
        // nothing and ends nothing.
        QTest::newRow("other jobs never hand over") << QStringLiteral("KTRPruefung") << true << false;
    }
    void handOver()
    {
        QFETCH(QString, name);
        QFETCH(bool, updaterStarts);
        QFETCH(bool, ends);
        QTemporaryDir dir;
        // The updater is looked for in the program folder, so the expected path below is built
        // from the same directory.
        paths::setProgramFolder(dir.path());
        ScriptedAnswerer answers;
        ShellRecorder shell;
        shell.startResult = updaterStarts;
        Program p;
        p.jobs.registerJob(name, [](job::Context &) { return JobEnd::HandOver; });
        p.run(name);
        QVERIFY(!p.jobs.isVisible());
        QCOMPARE(p.ended, ends);
        QCOMPARE(p.splash.ended(), ends);
        QCOMPARE(p.jobs.handedOver, ends);
        const bool tried = name != QLatin1String("KTRPruefung");
        // Exactly one attempt, also when it fails: the start is not repeated.
        QCOMPARE(shell.starts.size(), tried ? 1 : 0);
        if (tried) {
            QCOMPARE(shell.starts[0].program, QDir(dir.path()).filePath(QStringLiteral("updater")));
            QVERIFY(shell.starts[0].arguments.isEmpty());
        }
        QCOMPARE(answers.messages.size(), tried && !updaterStarts ? 1 : 0);
        if (tried && !updaterStarts)
            QVERIFY(answers.messages[0].text.contains(QStringLiteral("Trusvik-Quendal bleibt geöffnet")));
    }

    // A job's options step runs on the window's thread when the job starts, its body on the worker with the
    // value the step returned.
    void optionsOnTheWindowThread()
    {
        Program p;
        QThread *takenOn = nullptr;
        QThread *bodyOn = nullptr;
        QString folder;
        // The options step has to read widgets, which is allowed only on the window's thread. Its
        // return value is handed to the body, so the worker does not touch the window itself.
        p.jobs.registerJob(QStringLiteral("Export:PCS PatiDok-Format"),
                           job::withOptions(
                               [&] {
                                   takenOn = QThread::currentThread();
                                   return p.jobs.windowTitle();
                               },
                               [&](job::Context &, const QString &caption) {
                                   bodyOn = QThread::currentThread();
                                   folder = caption;
                                   return JobEnd::Return;
                               }),
                           Tfrm_Updatebildschirm::Thread::Worker);
        QVERIFY(p.jobs.row(QStringLiteral("Export:PCS PatiDok-Format"))->onWorker);
        p.run(QStringLiteral("Export:PCS PatiDok-Format"));
        QCOMPARE(takenOn, QThread::currentThread());
        // The null check comes first, because a body that never ran would also differ from the
        // current thread.
        QVERIFY(bodyOn && bodyOn != QThread::currentThread());
        // Taken once the job's caption stood.
        QCOMPARE(folder, QStringLiteral("Export ins PatiDok-Format..."));
        QCOMPARE(p.jobs.lastEnd, JobEnd::Return);
    }

    void errorNotCaughtByTheJob_data()
    {
        QTest::addColumn<bool>("database");
        QTest::newRow("database error") << true;
        QTest::newRow("other error") << false;
    }
    void errorNotCaughtByTheJob()
    {
        QFETCH(bool, database);
        ScriptedAnswerer answers;
        Program p;
        // The return type is written out because the body only throws. Without it the lambda would
        // return void and not fit a job body.
        p.jobs.registerJob(QStringLiteral("P21Import"), [database](job::Context &) -> JobEnd {
            if (database)
                throw DbError(QStringLiteral("Tabelle gesperrt"));
            throw std::runtime_error("Datei fehlt");
        });
        p.run(QStringLiteral("P21Import"));
        QVERIFY(!p.jobs.isVisible());
        // An error must clear the busy state as well, or later jobs would be refused.
        QVERIFY(!p.jobs.busy());
        QCOMPARE(answers.messages.size(), 1);
        QCOMPARE(answers.messages[0].kind, dlg::Kind::Error);
        // The text of the exception reaches the user for both kinds of error, whether it is a
        // DbError or another standard exception.
        QVERIFY(answers.messages[0].text.contains(database ? QStringLiteral("Tabelle gesperrt")
                                                           : QStringLiteral("Datei fehlt")));
        // The window runs the next job as usual.
        bool next = false;
        p.jobs.registerJob(QStringLiteral("KTRPruefung"), [&](job::Context &) {
            next = true;
            return JobEnd::Return;
        });
        p.run(QStringLiteral("KTRPruefung"));
        QVERIFY(next);
    }

    void nonModalJob()
    {
        ScriptedAnswerer answers;
        Program p;
        p.main.show();
        bool finished = false;
        bool refused = false;
        p.jobs.registerJob(QStringLiteral("Neustrukturierung"), [&](job::Context &) {
            // Tries to start a second job from inside the running one. StarteJob returns false for
            // a refusal, so refused becomes true.
            refused = !p.main.StarteJob(QStringLiteral("KTRPruefung"));
            return JobEnd::Return;
        });
        // Returns before the body has run, so the three checks below see the window open and busy.
        // The callback reports the end later, from the event loop.
        p.jobs.showNonModal(QStringLiteral("Neustrukturierung"), [&](bool) { finished = true; });
        QVERIFY(p.jobs.isVisible());
        QVERIFY(!p.jobs.isModal());
        QVERIFY(p.jobs.busy());
        QTRY_VERIFY_WITH_TIMEOUT(finished, waitfor::DeadlineMs);
        QVERIFY(refused);
        QVERIFY(!p.jobs.busy());
        QVERIFY(!p.jobs.isVisible());
        // The one message belongs to the refused second job. The job itself ends without any, as
        // nonModalJobTellsHowItEnded() shows for a normal return.
        QCOMPARE(answers.messages.size(), 1);
        // Once it has ended, modal jobs run again.
        bool ran = false;
        p.jobs.registerJob(QStringLiteral("KTRPruefung"), [&](job::Context &) {
            ran = true;
            return JobEnd::Return;
        });
        QVERIFY(p.main.StarteJob(QStringLiteral("KTRPruefung")));
        QVERIFY(ran);
    }

    // The caller of a job beside the main window learns whether its body ran to its end: an error or a cancel
    // took its changes back.
    void nonModalJobTellsHowItEnded_data()
    {
        QTest::addColumn<int>("ende"); // 0 returns, 1 throws, 2 is cancelled
        QTest::addColumn<bool>("completed");
        QTest::newRow("returns") << 0 << true;
        QTest::newRow("throws") << 1 << false;
        QTest::newRow("cancelled") << 2 << false;
    }
    void nonModalJobTellsHowItEnded()
    {
        QFETCH(int, ende);
        QFETCH(bool, completed);
        ScriptedAnswerer answers;
        Program p;
        p.jobs.registerJob(QStringLiteral("Neustrukturierung"), [ende](job::Context &) {
            if (ende == 1)
                throw DbError(QStringLiteral("Die Datenbank ist gesperrt"));
            return ende == 2 ? JobEnd::Cancelled : JobEnd::Return;
        });
        // Stays empty until the callback has come, so "not told yet" can be distinguished from
        // "told false".
        std::optional<bool> told;
        p.jobs.showNonModal(QStringLiteral("Neustrukturierung"), [&](bool c) { told = c; });
        QTRY_VERIFY_WITH_TIMEOUT(told.has_value(), waitfor::DeadlineMs);
        QCOMPARE(*told, completed);
        // The error raises its box as in a modal job. The cancelled body raises none, because it
        // returns its result without asking.
        QCOMPARE(answers.messages.size(), ende == 1 ? 1 : 0);
    }

    void restoredWindowRunsNoSecondJob_data()
    {
        QTest::addColumn<bool>("modal");
        QTest::newRow("modal") << true;
        QTest::newRow("non-modal") << false;
    }
    void restoredWindowRunsNoSecondJob()
    {
        QFETCH(bool, modal);
        ScriptedAnswerer answers;
        Program p;
        int runs = 0;
        // The window is minimised and restored while its job runs: a show event without a new call.
        p.jobs.registerJob(QStringLiteral("KTRPruefung"), [&](job::Context &) {
            ++runs;
            // Sent directly while the body runs, so the window handles the show event in the
            // middle of its own job.
            QShowEvent restored;
            QCoreApplication::sendEvent(&p.jobs, &restored);
            return JobEnd::Return;
        });
        bool finished = false;
        if (modal)
            p.run(QStringLiteral("KTRPruefung"));
        else
            p.jobs.showNonModal(QStringLiteral("KTRPruefung"), [&](bool) { finished = true; });
        // In the modal rows run() has returned only after the job, so the condition holds at once.
        // The non-modal rows wait for the callback.
        QTRY_VERIFY_WITH_TIMEOUT(modal || finished, waitfor::DeadlineMs);
        // Three intervals of 200 ms: enough time for a timer started by the extra show event to
        // fire and run the job a second time.
        QTest::qWait(3 * p.jobs.Timer1.interval());
        QCOMPARE(runs, 1);
        QVERIFY(!p.jobs.Timer1.isActive());
        // A new call runs the job again.
        p.run(QStringLiteral("KTRPruefung"));
        QCOMPARE(runs, 2);
        QTest::qWait(3 * p.jobs.Timer1.interval());
        QCOMPARE(runs, 2);
        QVERIFY(answers.messages.isEmpty());
    }

    // Only a non-empty text made of the digits 0 to 9 counts. Blanks, signs and letters make it
    // false wherever they stand.
    void isinteger_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("result");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("5") << QStringLiteral("5") << true;
        QTest::newRow("12") << QStringLiteral("12") << true;
        QTest::newRow("1a") << QStringLiteral("1a") << false;
        QTest::newRow("a1") << QStringLiteral("a1") << false;
        QTest::newRow("leading blank") << QStringLiteral(" 12") << false;
        QTest::newRow("-3") << QStringLiteral("-3") << false;
        // Forty nines fit no built-in integer type. The answer is still true, so the text must be
        // checked digit by digit and not converted to a number.
        QTest::newRow("long") << QString(40, QLatin1Char('9')) << true;
        // Arabic digits are digits for Unicode, and a test with QChar::isDigit would accept them.
        // They must be refused.
        QTest::newRow("other digits") << QStringLiteral("١٢") << false;
    }
    void isinteger()
    {
        QFETCH(QString, input);
        QFETCH(bool, result);
        QCOMPARE(Tfrm_Updatebildschirm::isinteger(input), result);
    }

    void fileHelpers()
    {
        QTemporaryDir dir;
        QDir d(dir.path());
        // Deleting something that does not exist reports false.
        QVERIFY(!Tfrm_Updatebildschirm::DeleteFileEx(d.filePath(QStringLiteral("fehlt.txt"))));
        d.mkpath(QStringLiteral("ordner/unter"));
        QFile f(d.filePath(QStringLiteral("ordner/unter/a.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        QVERIFY(Tfrm_Updatebildschirm::CopyFileEx(f.fileName(), d.filePath(QStringLiteral("b.txt")), false));
        // The target exists by now. With true the copy goes to a new name and leaves the first
        // file alone, so the pattern b*.txt finds two files.
        QVERIFY(Tfrm_Updatebildschirm::CopyFileEx(f.fileName(), d.filePath(QStringLiteral("b.txt")), true));
        QCOMPARE(d.entryList({QStringLiteral("b*.txt")}, QDir::Files).size(), 2);
        // Takes a folder as well as a file and removes it with everything below it, here a
        // subfolder that still holds a file.
        QVERIFY(Tfrm_Updatebildschirm::DeleteFileEx(d.filePath(QStringLiteral("ordner"))));
        QVERIFY(!d.exists(QStringLiteral("ordner")));
        ShellRecorder shell;
        // The recorder stands in for the keyboard: 160 is in its set and counts as pressed, 162 is
        // not.
        shell.keysDown.insert(160);
        QVERIFY(Tfrm_Updatebildschirm::KeyPressed(160));
        QVERIFY(!Tfrm_Updatebildschirm::KeyPressed(162));
    }

    void httpProgress()
    {
        Program p;
        // A progress bar ignores values above its maximum, so the maximum has to be raised before
        // 640 can be shown.
        p.jobs.pg_Einzelfortschritt->setMaximum(1000);
        p.jobs.IdHTTP1WorkBegin();
        QCOMPARE(p.jobs.FBytes(), 0);
        // The value passed is the total so far. It is stored in FBytes and shown in the step bar
        // unchanged.
        p.jobs.IdHTTP1Work(640);
        QCOMPARE(p.jobs.FBytes(), 640);
        QCOMPARE(p.jobs.pg_Einzelfortschritt->value(), 640);
    }

    void ktrStatistik()
    {
        Program p;
        p.jobs.KTR_Statistik(); // nothing installed: nothing happens
        int calls = 0;
        // Once a body is set, each call of KTR_Statistik() runs it directly, without a job window
        // being shown first.
        p.jobs.ktrStatistikBody = [&](job::Context &) { ++calls; };
        p.jobs.KTR_Statistik();
        QCOMPARE(calls, 1);
    }
};

// Creates a full QApplication, which the windows and message boxes in these tests need.
QTEST_MAIN(TestJobWindow)
#include "tst_jobwindow.moc"

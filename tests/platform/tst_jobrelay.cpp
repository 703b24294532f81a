// A job body without a window: run directly with the recording context, and on a worker thread through the
// relay with a connection of its own, on both engines. Cancel answered Yes and No, a question and a message
// waited for across the threads, an error of the body reaching the runner, the options a body gets.
#include "copyrowsjob.h"
#include "fakejobcontext.h"
#include "platform/database.h"
#include "platform/jobrelay.h"
#include "testdb.h"

#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(job::End)

namespace {
const QString C = QStringLiteral("relay");

// What an export tab would hand its job: plain values, no widget.
struct ExportOptions {
    QString folder;
    bool p301 = false;
};

// Runs a hook of the test on the runner's thread whenever the body asks a question.
struct AskingContext : FakeJobContext {
    std::function<void()> onQuestion;
    bool confirm(const QString &text) override
    {
        if (onQuestion)
            onQuestion();
        return FakeJobContext::confirm(text);
    }
};
} // namespace

class TestJobRelay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        testdb::addBackendColumn();
        testdb::addBackendRows();
    }
    void cleanup() { db::close(C); }

    void copyWithCancel_data()
    {
        QTest::addColumn<bool>("worker");
        QTest::addColumn<int>("cancelAtAsk");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QList<int>>("copied");
        QTest::addColumn<int>("stored");
        QTest::addColumn<job::End>("end");
        const QList<int> all{1, 2, 3, 4, 5};
        for (const bool worker : {false, true}) {
            const char *where = worker ? "worker: " : "this thread: ";
            QTest::addRow("%sno cancel", where) << worker << 0 << QList<bool>{} << all << 5 << job::End::Return;
            QTest::addRow("%scancel, Yes", where)
                << worker << 3 << QList<bool>{true} << QList<int>{1, 2} << 0 << job::End::Cancelled;
            QTest::addRow("%scancel, No", where) << worker << 3 << QList<bool>{false} << all << 5 << job::End::Return;
        }
    }
    void copyWithCancel()
    {
        QFETCH_GLOBAL(QString, backend);
        QFETCH(bool, worker);
        QFETCH(int, cancelAtAsk);
        QFETCH(QList<bool>, answers);
        QFETCH(QList<int>, copied);
        QFETCH(int, stored);
        QFETCH(job::End, end);
        QTemporaryDir dir;
        TESTDB_FRESH(backend, dir, loc);
        db::open(loc, C);
        CopyRowsJob body(C, worker);
        CopyRowsJob::createTables(C, 5);
        FakeJobContext ctx;
        ctx.cancelAtAsk = cancelAtAsk;
        ctx.answers = answers;
        const job::End result = worker ? job::runOnWorker(std::ref(body), ctx) : body(ctx);
        QCOMPARE(result, end);
        QCOMPARE(body.copied, copied);
        QCOMPARE(body.thread != QThread::currentThread(), worker);
        QCOMPARE(CopyRowsJob::targetRows(C), stored);
        // Every relayed report arrived, in order, before the run returned.
        QCOMPARE(ctx.caption, QStringLiteral("Zeilen übernehmen"));
        QCOMPARE(ctx.stepMaximum, 5);
        QCOMPARE(ctx.stepPosition, int(copied.size()));
        QCOMPARE(ctx.stepTexts.size(), copied.size());
        if (!copied.isEmpty())
            QCOMPARE(ctx.stepTexts.last(), QStringLiteral("%1 von 5").arg(copied.size()));
        QCOMPARE(ctx.questions, cancelAtAsk ? QStringList{job::cancelQuestion()} : QStringList{});
        QCOMPARE(ctx.messageTexts(),
                 end == job::End::Return ? QStringList{QStringLiteral("5 Datensätze übernommen.")} : QStringList{});
    }

    void workerErrorsAndPressedFlag()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("no database involved");
        FakeJobContext ctx;
        ctx.cancelAtAsk = 1;
        // Not pressed: the cancel test answers on the worker without asking the runner.
        std::atomic<bool> pressed{false};
        const job::End end = job::runOnWorker(
            [](job::Context &c) { return c.cancelRequested() ? job::End::Cancelled : job::End::Return; }, ctx,
            &pressed);
        QCOMPARE(end, job::End::Return);
        QCOMPARE(ctx.cancelAsks, 0);
        pressed = true;
        QCOMPARE(job::runOnWorker(
                     [](job::Context &c) { return c.cancelRequested() ? job::End::Cancelled : job::End::Return; }, ctx,
                     &pressed),
                 job::End::Cancelled);
        // An error of the body reaches the runner as it was thrown.
        QString caught;
        try {
            job::runOnWorker([](job::Context &) -> job::End { throw DbError(QStringLiteral("Tabelle gesperrt")); },
                             ctx);
        } catch (const DbError &e) {
            caught = e.text();
        }
        QCOMPARE(caught, QStringLiteral("Tabelle gesperrt"));
    }

    // A job's options are taken on the runner's thread, once per run, before its body starts on the worker; the
    // body gets a value of its own, so a change of the source while it runs does not reach it, and the next run
    // takes the source anew. A failing options step ends the run before the body starts.
    void optionsTakenBeforeTheWorker()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend != QLatin1String("sqlite"))
            QSKIP("no database involved");
        ExportOptions source{QStringLiteral("/ziel/eins"), true};
        QList<QThread *> takenOn;
        QThread *bodyOn = nullptr;
        QStringList seen;
        const job::Job job = job::withOptions(
            [&] {
                takenOn << QThread::currentThread();
                return source;
            },
            [&](job::Context &ctx, const ExportOptions &o) {
                bodyOn = QThread::currentThread();
                seen << o.folder;
                ctx.confirm(QStringLiteral("Weiter?"));
                seen << o.folder + (o.p301 ? QStringLiteral(" 301") : QString());
                return job::End::Return;
            });
        QVERIFY(takenOn.isEmpty()); // made, not yet run
        AskingContext ctx;
        ctx.onQuestion = [&] { source = {QStringLiteral("/ziel/zwei"), false}; };
        QCOMPARE(job::runOnWorker(job, ctx), job::End::Return);
        QCOMPARE(takenOn, QList<QThread *>{QThread::currentThread()});
        QVERIFY(bodyOn && bodyOn != QThread::currentThread());
        QCOMPARE(seen, (QStringList{QStringLiteral("/ziel/eins"), QStringLiteral("/ziel/eins 301")}));
        QCOMPARE(ctx.questions, QStringList{QStringLiteral("Weiter?")});

        seen.clear();
        ctx.onQuestion = nullptr;
        QCOMPARE(job::runOnWorker(job, ctx), job::End::Return);
        QCOMPARE(takenOn.size(), 2);
        QCOMPARE(seen, (QStringList{QStringLiteral("/ziel/zwei"), QStringLiteral("/ziel/zwei")}));

        seen.clear();
        const job::Job failing =
            job::withOptions([]() -> ExportOptions { throw DbError(QStringLiteral("Einstellung fehlt")); },
                             [&](job::Context &, const ExportOptions &) {
                                 seen << QStringLiteral("body");
                                 return job::End::Return;
                             });
        QString caught;
        try {
            job::runOnWorker(failing, ctx);
        } catch (const DbError &e) {
            caught = e.text();
        }
        QCOMPARE(caught, QStringLiteral("Einstellung fehlt"));
        QVERIFY(seen.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestJobRelay)
#include "tst_jobrelay.moc"

// The program told to end (the update watcher, a signal) while a job body runs on a worker thread. The end stops
// every event loop of the window's thread, the runner's too: the runner must still see the body to its end, its
// last message included, instead of waiting for a body that waits for it. A test program of its own, because the
// end leaves the thread's event loops stopped for whatever would run after it.
#include "fakejobcontext.h"
#include "platform/jobrelay.h"
#include "waitfor.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

class TestJobRelayExit : public QObject {
    Q_OBJECT
private slots:
    void programEndsWhileTheBodyRuns()
    {
        using namespace std::chrono_literals;
        std::atomic<bool> done{false}, started{false}, told{false};
        // A hang would stop the whole test run; it fails this program instead.
        std::thread watchdog([&done] {
            for (int i = 0; i < 2 * waitfor::DeadlineMs / 50 && !done; ++i)
                std::this_thread::sleep_for(50ms);
            if (!done) {
                std::fputs("runOnWorker still waits after the program was told to end\n", stderr);
                std::_Exit(3);
            }
        });
        FakeJobContext ctx;
        // Told to end while the body runs: the body goes on until then.
        const waitfor::When end(
            QStringLiteral("the body's start"), [&started] { return started.load(); },
            [&told] {
                QCoreApplication::exit(0);
                told = true;
            });
        const job::End ended = job::runOnWorker(
            [&started, &told](job::Context &c) {
                started = true;
                for (int i = 0; i < waitfor::DeadlineMs / 10 && !told; ++i)
                    std::this_thread::sleep_for(10ms);
                c.setStepText(QStringLiteral("Schritt"));
                c.info(QStringLiteral("fertig"));
                return job::End::Return;
            },
            ctx);
        done = true;
        watchdog.join();
        QVERIFY2(told, qPrintable(end.why()));
        QCOMPARE(ended, job::End::Return);
        QCOMPARE(ctx.messages.size(), 1);
        QCOMPARE(ctx.messages[0].text, QStringLiteral("fertig"));
        QCOMPARE(ctx.stepTexts, QStringList{QStringLiteral("Schritt")});
    }
};

QTEST_GUILESS_MAIN(TestJobRelayExit)
#include "tst_jobrelayexit.moc"

#include "platform/jobrelay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <exception>
#include <memory>

namespace job {
namespace {

class Relay final : public Context {
public:
    Relay(QObject &home, Context &target, const std::atomic<bool> *pressed)
        : m_home(home), m_target(target), m_pressed(pressed)
    {
    }

    void setCaption(const QString &caption) override
    {
        post([this, caption] { m_target.setCaption(caption); });
    }
    void setStepMaximum(int maximum) override
    {
        post([this, maximum] { m_target.setStepMaximum(maximum); });
    }
    void setStepPosition(int position) override
    {
        post([this, position] { m_target.setStepPosition(position); });
    }
    void setStepText(const QString &text) override
    {
        post([this, text] { m_target.setStepText(text); });
    }
    void setOverallMaximum(int maximum) override
    {
        post([this, maximum] { m_target.setOverallMaximum(maximum); });
    }
    void setOverallPosition(int position) override
    {
        post([this, position] { m_target.setOverallPosition(position); });
    }
    void setOverallText(const QString &text) override
    {
        post([this, text] { m_target.setOverallText(text); });
    }

    bool cancelPressed() const override { return m_pressed ? m_pressed->load() : m_target.cancelPressed(); }
    bool cancelRequested() override
    {
        if (m_pressed && !m_pressed->load())
            return false;
        bool stop = false;
        wait([&] { stop = m_target.cancelRequested(); });
        return stop;
    }
    void message(MessageKind kind, const QString &text) override
    {
        wait([&] { m_target.message(kind, text); });
    }
    bool confirm(const QString &text) override
    {
        bool yes = false;
        wait([&] { yes = m_target.confirm(text); });
        return yes;
    }

private:
    // Queued calls keep their order, and all of them run before the thread's end reaches the waiting loop.
    template <class F> void post(F f) { QMetaObject::invokeMethod(&m_home, std::move(f), Qt::QueuedConnection); }
    template <class F> void wait(F f)
    {
        QMetaObject::invokeMethod(&m_home, std::move(f), Qt::BlockingQueuedConnection);
    }

    QObject &m_home;
    Context &m_target;
    const std::atomic<bool> *m_pressed;
};

} // namespace

End runOnWorker(const Body &body, Context &target, const std::atomic<bool> *pressed)
{
    QObject home; // lives on this thread: the relayed calls run here
    Relay relay(home, target, pressed);
    End end = End::Return;
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            end = body(relay);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    // The loop also stops when the program is told to end (every event loop of this thread does). The body may
    // then still wait for a call to run here: those calls go on being delivered until it is done.
    while (!thread->wait(QDeadlineTimer(20)))
        QCoreApplication::sendPostedEvents(&home, QEvent::MetaCall);
    if (failure)
        std::rethrow_exception(failure);
    return end;
}

End runOnWorker(const Job &job, Context &target, const std::atomic<bool> *pressed)
{
    return runOnWorker(job.bind(), target, pressed);
}

} // namespace job

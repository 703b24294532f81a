#pragma once
// Waiting in tests for what a user waits for: a dialog that opens, a request that reaches the server, a step that
// starts. Nothing is answered or pressed after a fixed delay, which a busy machine or a sanitizer build outlasts:
// a wait polls until its moment has come, up to a deadline after which the test fails with a message naming what
// did not come, instead of hanging in a dialog nobody answers.
#include <QDeadlineTimer>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace waitfor {

// Long enough for a sanitizer build on a machine with three times as much work as cores, and short enough that a
// wait that never ends fails with its own message before Qt Test's watchdog (300 s per test function) ends the
// program, even as the QTRY_ macros wait twice as long again before failing. For QTRY_..._WITH_TIMEOUT too.
constexpr int DeadlineMs = 60000;

// Waits until the window is on the screen and the events its showing and the last changes posted (layouts,
// repaints) have been worked through: what a picture of it needs. False when it did not come within the deadline.
bool settled(QWidget *window);

// Notes the widgets of windows named `window` (their objectName) that paint from the moment it is made: what a
// user sees of a window is what reached the screen, not what was set on it (a window that shows but is never
// painted stays black).
class Painted : public QObject {
public:
    explicit Painted(QString window);
    ~Painted() override;
    bool has(const QWidget *widget) const { return widget && m_painted.contains(widget); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_window;
    QSet<const QObject *> m_painted;
};

// Runs `action` once, from whatever event loop the test is blocked in, as soon as `ready` holds. Polls from the
// moment it is made until it has run, or until the deadline has passed; then why() says what did not come.
class When {
public:
    When(QString what, std::function<bool()> ready, std::function<void()> action);
    When(const When &) = delete;
    When &operator=(const When &) = delete;

    bool done() const { return m_done; }
    // Empty once the action ran, else what is still missing; for QVERIFY2(w.done(), qPrintable(w.why())).
    QString why() const;

private:
    void poll();
    QString m_what;
    std::function<bool()> m_ready;
    std::function<void()> m_action;
    QTimer m_timer;
    QDeadlineTimer m_deadline;
    bool m_done = false;
};

// Answers modal windows in the order they open. Each step waits until the application's active modal widget is the
// given window, or one named `name` (its objectName, or failing that its class, e.g. "QPrintPreviewDialog"), then
// runs its answer on it.
// A window the previous step answered does not count again while it stays open. A step that does not come within
// the deadline fails the whole script; from then on, as after any failure of the test (an answer's QCOMPARE), each
// modal window is rejected, so the blocked call returns and the test reports why() instead of hanging.
class Modals {
public:
    Modals();
    ~Modals();
    Modals(const Modals &) = delete;
    Modals &operator=(const Modals &) = delete;

    Modals &then(const QString &name, std::function<void(QWidget *)> answer)
    {
        return add(name, nullptr, nullptr, std::move(answer));
    }
    // Waits for this very window, e.g. a dialog the test made or holds.
    Modals &then(QWidget *window, std::function<void()> answer)
    {
        return add(QString(), window, nullptr, [answer = std::move(answer)](QWidget *) { answer(); });
    }
    // The same for a window of a known type: one of another type does not count.
    template <class W> Modals &then(const QString &name, std::function<void(W *)> answer)
    {
        return add(
            name, nullptr, [](QWidget *w) { return qobject_cast<W *>(w) != nullptr; },
            [answer = std::move(answer)](QWidget *w) { answer(qobject_cast<W *>(w)); });
    }

    bool done() const { return m_next == m_steps.size(); }
    QString why() const;
    int answered() const { return int(m_next); }

private:
    struct Step {
        QString name;
        QPointer<QWidget> window;
        std::function<bool(QWidget *)> isType;
        std::function<void(QWidget *)> answer;
    };
    Modals &add(const QString &name, QWidget *window, std::function<bool(QWidget *)> isType,
                std::function<void(QWidget *)> answer);
    QString nameOf(const Step &step) const;
    bool matches(const Step &step, QWidget *w) const;
    void poll();
    QList<Step> m_steps;
    qsizetype m_next = 0;
    // The window the last step answered while it stays open; it counts again once it has been hidden.
    QPointer<QWidget> m_lastAnswered;
    std::unique_ptr<QObject> m_hideWatch;
    QTimer m_timer;
    QDeadlineTimer m_deadline;
    QString m_failure;
};

} // namespace waitfor

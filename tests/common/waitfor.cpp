#include "waitfor.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTest>

namespace waitfor {

namespace {

constexpr int PollMs = 10;

QString seconds()
{
    return QString::number(DeadlineMs / 1000);
}

QString describe(const QWidget *w)
{
    if (!w)
        return QStringLiteral("none");
    return QStringLiteral("\"%1\" (%2, \"%3\")")
        .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()), w->windowTitle());
}

// Takes away a window nobody is going to answer, so that the call blocked in it returns.
void dismiss(QWidget *w)
{
    if (auto *dialog = qobject_cast<QDialog *>(w))
        dialog->reject();
    else
        w->close();
}

// Forgets the answered window as soon as it is hidden: the code may open it again before the next poll.
class HideWatch : public QObject {
public:
    explicit HideWatch(QPointer<QWidget> &window) : m_window(window) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched == m_window) {
            watched->removeEventFilter(this);
            m_window = nullptr;
        }
        return false;
    }

private:
    QPointer<QWidget> &m_window;
};

} // namespace

bool settled(QWidget *window)
{
    if (!QTest::qWaitForWindowExposed(window, DeadlineMs))
        return false;
    // Handling an event may post the next (a layout request its repaint): a few rounds work the chain off.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return true;
}

Painted::Painted(QString window) : m_window(std::move(window))
{
    qApp->installEventFilter(this);
}

Painted::~Painted()
{
    qApp->removeEventFilter(this);
}

bool Painted::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window()->objectName() == m_window)
        m_painted.insert(watched);
    return false;
}

When::When(QString what, std::function<bool()> ready, std::function<void()> action)
    : m_what(std::move(what)), m_ready(std::move(ready)), m_action(std::move(action)), m_deadline(DeadlineMs)
{
    m_timer.setInterval(PollMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
    m_timer.start();
}

void When::poll()
{
    if (m_ready()) {
        m_timer.stop();
        m_done = true;
        m_action();
    } else if (m_deadline.hasExpired()) {
        m_timer.stop();
    }
}

QString When::why() const
{
    if (m_done)
        return {};
    if (m_deadline.hasExpired())
        return QStringLiteral("%1: did not come within %2 s").arg(m_what, seconds());
    return QStringLiteral("%1: has not come yet").arg(m_what);
}

Modals::Modals() : m_hideWatch(std::make_unique<HideWatch>(m_lastAnswered)), m_deadline(DeadlineMs)
{
    m_timer.setInterval(PollMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
    m_timer.start();
}

Modals::~Modals()
{
    if (m_lastAnswered)
        m_lastAnswered->removeEventFilter(m_hideWatch.get());
}

Modals &Modals::add(const QString &name, QWidget *window, std::function<bool(QWidget *)> isType,
                    std::function<void(QWidget *)> answer)
{
    if (done())
        m_deadline = QDeadlineTimer(DeadlineMs);
    m_steps.append({name, window, std::move(isType), std::move(answer)});
    return *this;
}

bool Modals::matches(const Step &step, QWidget *w) const
{
    if (step.name.isEmpty())
        return w == step.window;
    const bool named =
        w->objectName() == step.name || (w->objectName().isEmpty() && w->inherits(step.name.toLatin1().constData()));
    return named && (!step.isType || step.isType(w));
}

void Modals::poll()
{
    QWidget *active = QApplication::activeModalWidget();
    // After a failure nobody is going to answer what is open: the test is to report it, not to hang in it.
    if (!m_failure.isEmpty() || QTest::currentTestFailed()) {
        if (active)
            dismiss(active);
        return;
    }
    if (done())
        return;
    if (active && active != m_lastAnswered && matches(m_steps[m_next], active)) {
        // The answer runs from an event of its own: a window it opens in turn is answered by the next step
        // while it is still blocked in it.
        if (m_lastAnswered)
            m_lastAnswered->removeEventFilter(m_hideWatch.get());
        m_lastAnswered = active;
        active->installEventFilter(m_hideWatch.get());
        m_deadline = QDeadlineTimer(DeadlineMs);
        QTimer::singleShot(0, active, [answer = m_steps[m_next].answer, w = QPointer<QWidget>(active)] {
            if (w)
                answer(w);
        });
        ++m_next;
        return;
    }
    if (m_deadline.hasExpired()) {
        m_failure = QStringLiteral("no modal window %1 within %2 s (step %3 of %4); the active modal window: %5")
                        .arg(nameOf(m_steps[m_next]), seconds())
                        .arg(m_next + 1)
                        .arg(m_steps.size())
                        .arg(describe(active));
        if (active)
            dismiss(active);
    }
}

QString Modals::nameOf(const Step &step) const
{
    if (!step.name.isEmpty())
        return QStringLiteral("\"%1\"").arg(step.name);
    return step.window ? describe(step.window) : QStringLiteral("(a window since deleted)");
}

QString Modals::why() const
{
    if (!m_failure.isEmpty())
        return m_failure;
    if (done())
        return {};
    return QStringLiteral("modal window %1 (step %2 of %3) has not opened yet")
        .arg(nameOf(m_steps[m_next]))
        .arg(m_next + 1)
        .arg(m_steps.size());
}

} // namespace waitfor

#pragma once
// What a long job sees of whoever runs it. A job body gets a Context and nothing of the job window: the window is
// one implementation, a recording fake in the tests is another, and a relay that forwards through queued signals
// lets a body run on a worker thread with a database connection of its own. Bodies keep their own state in a
// struct of their job; what they need of the program's windows reaches them as one plain value (withOptions).
#include <QString>

#include <functional>
#include <type_traits>
#include <utility>

namespace job {

enum class End {
    Return,    // the job is done (or failed and said so): the window closes, quendal goes on
    Cancelled, // the user cancelled: the window closes without the job's success message
    HandOver,  // start the updater and end quendal (only jobs whose row allows it)
};

enum class MessageKind { Information, Warning, Error };

class Context {
public:
    virtual ~Context() = default;

    // The window caption; the job table's caption is set before the body runs.
    virtual void setCaption(const QString &caption) = 0;

    // The step bar ("Einzelfortschritt") and the overall bar ("Gesamtfortschritt"), each with the text drawn on it.
    virtual void setStepMaximum(int maximum) = 0;
    virtual void setStepPosition(int position) = 0;
    virtual void setStepText(const QString &text) = 0;
    virtual void setOverallMaximum(int maximum) = 0;
    virtual void setOverallPosition(int position) = 0;
    virtual void setOverallText(const QString &text) = 0;

    // Asked once per record by the long loops. When the user pressed "Abbrechen", asks whether to stop:
    // true = stop now (the body returns End::Cancelled); false = the press is forgotten and the loop goes on.
    virtual bool cancelRequested() = 0;
    // Whether "Abbrechen" was pressed and not yet answered, without asking; safe from any thread (a body's helper
    // thread that watches a statement which waits elsewhere).
    virtual bool cancelPressed() const { return false; }

    // Messages of the body, shown modal over the job window (on a worker thread: waited for).
    virtual void message(MessageKind kind, const QString &text) = 0;
    // Ja/Nein; true on "Ja".
    virtual bool confirm(const QString &text) = 0;

    void info(const QString &text) { message(MessageKind::Information, text); }
    void warning(const QString &text) { message(MessageKind::Warning, text); }
    void error(const QString &text) { message(MessageKind::Error, text); }
};

using Body = std::function<End(Context &)>;

// A body and the step that takes what it needs of the program: bind runs on the runner's thread (the window's) just
// before the body starts and returns the body with those options in it. So a body, also one on a worker thread,
// never reads a widget or a window's field, and the options of one run cannot change under it.
struct Job {
    std::function<Body()> bind;
};

// A job whose body needs nothing but what it was made with.
inline Job withoutOptions(Body body)
{
    return Job{[body = std::move(body)] { return body; }};
}

// A job of two steps: take() runs on the runner's thread and returns a plain value (no widget, no pointer into a
// window); run(context, options) is the body and gets a copy of that value of its own.
template <class Take, class Run> Job withOptions(Take take, Run run)
{
    using Options = std::decay_t<std::invoke_result_t<const Take &>>;
    return Job{[take = std::move(take), run = std::move(run)]() -> Body {
        return [options = Options(take()), run](Context &context) -> End { return run(context, options); };
    }};
}

// The question asked when the user pressed "Abbrechen" during a job.
inline QString cancelQuestion()
{
    return QStringLiteral("Möchten Sie den laufenden Prozess wirklich abbrechen (Achtung: Dieser Vorgang kann zu "
                          "Datenverlusten innerhalb der Trusvik-Quendal führen!) ?");
}

} // namespace job

/*
 * Passes messages, questions and file pickers to a backend chosen anew at each call. One set with
 * setBackend goes before the one from setProgramBackend, and the log backend serves when neither
 * is set. The pointers are not owned here: whoever sets one keeps the object alive until it is
 * replaced.
 */
#include "platform/dialogs.h"

#include <QDebug>

namespace dlg {
namespace {

// Without windows nobody can answer: the text goes to the log, a question is declined, a picker is cancelled.
class LogBackend : public Backend {
public:
    Answer message(Kind, const QString &heading, const QString &text, Buttons buttons) override
    {
        qWarning().noquote() << (heading.isEmpty() ? text : heading + QLatin1Char('\n') + text);
        // Picks the answer that commits to nothing, so unattended code never gets a Yes.
        switch (buttons) {
        case Buttons::Ok:
            return Answer::Ok;
        case Buttons::YesNo:
            return Answer::No;
        case Buttons::YesNoCancel:
        case Buttons::OkCancel:
            return Answer::Cancel;
        }
        return Answer::Cancel;
    }
    // An empty name stands for a cancelled picker; callers have to test for it.
    QString openFileName(const QString &, const QString &, const QString &) override { return QString(); }
    QString saveFileName(const QString &, const QString &, const QString &) override { return QString(); }
    QString directory(const QString &, const QString &) override { return QString(); }
};

Backend *g_backend = nullptr;
Backend *g_program = nullptr;

Backend *current()
{
    // Created on first use, so current() always has something to return.
    static LogBackend log;
    return g_backend ? g_backend : g_program ? g_program : &log;
}

} // namespace

Backend *setBackend(Backend *backend)
{
    // Returning the old pointer lets a caller restore it afterwards. It may be null, and setting
    // null removes the override.
    Backend *previous = g_backend;
    g_backend = backend;
    return previous;
}

void setProgramBackend(Backend *backend)
{
    g_program = backend;
}

Backend *active()
{
    return current();
}

void info(const QString &text)
{
    current()->message(Kind::Information, QString(), text, Buttons::Ok);
}

void warning(const QString &text)
{
    current()->message(Kind::Warning, QString(), text, Buttons::Ok);
}

void error(const QString &text)
{
    current()->message(Kind::Error, QString(), text, Buttons::Ok);
}

bool confirm(const QString &text, Kind kind)
{
    // Anything but Yes counts as a refusal.
    return current()->message(kind, QString(), text, Buttons::YesNo) == Answer::Yes;
}

Answer ask(const QString &text, Buttons buttons, Kind kind)
{
    return current()->message(kind, QString(), text, buttons);
}

void task(const QString &heading, const QString &text, Kind kind)
{
    current()->message(kind, heading, text, Buttons::Ok);
}

QString openFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return current()->openFileName(caption, dir, filter);
}

QString saveFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return current()->saveFileName(caption, dir, filter);
}

QString directory(const QString &caption, const QString &dir)
{
    return current()->directory(caption, dir);
}

} // namespace dlg

/*
 * Stands in for the dialog and shell backends: each object puts itself in place when built and
 * restores the one before when destroyed, so nested objects must go in reverse order. Calls are
 * recorded in public lists, and answers come from queues the test fills beforehand.
 */
#include "scripted.h"

#include <QTest>

#include <utility>

ScriptedAnswerer::ScriptedAnswerer() : m_previous(dlg::setBackend(this)) {}

ScriptedAnswerer::~ScriptedAnswerer()
{
    dlg::setBackend(m_previous);
}

QStringList ScriptedAnswerer::texts() const
{
    QStringList out;
    for (const ShownMessage &m : messages)
        out << m.text;
    return out;
}

dlg::Answer ScriptedAnswerer::message(dlg::Kind kind, const QString &heading, const QString &text, dlg::Buttons buttons)
{
    // Emptied before the call, so a message shown from inside the function does not run it again;
    // that inner message is recorded first.
    if (auto f = std::exchange(meanwhile, nullptr))
        f();
    messages.append({kind, heading, text, buttons});
    if (buttons == dlg::Buttons::Ok)
        return dlg::Answer::Ok;
    if (m_answers.isEmpty()) {
        // qFail only records the failure and returns, so the caller still needs an answer and gets
        // the declining one.
        QTest::qFail(qPrintable(QStringLiteral("unexpected question: %1").arg(text)), __FILE__, __LINE__);
        return buttons == dlg::Buttons::OkCancel ? dlg::Answer::Cancel : dlg::Answer::No;
    }
    return m_answers.takeFirst();
}

QString ScriptedAnswerer::nextFile()
{
    // With no file queued the picker returns an empty name, and the test does not fail.
    return m_files.isEmpty() ? QString() : m_files.takeFirst();
}

QString ScriptedAnswerer::openFileName(const QString &caption, const QString &dir, const QString &filter)
{
    fileRequests << FileRequest{caption, filter, dir};
    return nextFile();
}

QString ScriptedAnswerer::saveFileName(const QString &caption, const QString &dir, const QString &filter)
{
    fileRequests << FileRequest{caption, filter, dir};
    return nextFile();
}

QString ScriptedAnswerer::directory(const QString &caption, const QString &dir)
{
    fileRequests << FileRequest{caption, QString(), dir};
    return nextFile();
}

ShellRecorder::ShellRecorder() : m_previous(shell::setBackend(this)) {}

ShellRecorder::~ShellRecorder()
{
    shell::setBackend(m_previous);
}

bool ShellRecorder::open(const QString &target)
{
    opened << target;
    return true;
}

bool ShellRecorder::start(const QString &program, const QStringList &arguments)
{
    starts.append({program, arguments});
    return startResult;
}

bool ShellRecorder::keyDown(int virtualKey)
{
    return keysDown.contains(virtualKey);
}

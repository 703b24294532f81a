#pragma once
// Test doubles of the platform layer: a scripted answerer for message dialogs and file pickers, and a recorder
// of process starts and opened documents. Both install themselves for their lifetime.
#include "platform/dialogs.h"
#include "platform/shell.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

struct ShownMessage {
    dlg::Kind kind;
    QString heading;
    QString text;
    dlg::Buttons buttons;
};

class ScriptedAnswerer : public dlg::Backend {
public:
    ScriptedAnswerer();
    ~ScriptedAnswerer() override;

    // Answers for the next questions, in order. A question with no queued answer fails the test.
    void answer(dlg::Answer a) { m_answers << a; }
    void answerFile(const QString &path) { m_files << path; }
    QList<ShownMessage> messages;
    // The file and folder pickers asked for: their caption, filter and the file or folder they offered, in order.
    struct FileRequest {
        QString caption, filter, offered;
    };
    QList<FileRequest> fileRequests;
    QStringList texts() const;
    // Runs once, when the next message is shown and before it is answered: what happens meanwhile (another
    // program ends quendal while a question is open).
    std::function<void()> meanwhile;
    int pendingAnswers() const { return int(m_answers.size()); }

    dlg::Answer message(dlg::Kind kind, const QString &heading, const QString &text, dlg::Buttons buttons) override;
    QString openFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString directory(const QString &caption, const QString &dir) override;

private:
    QString nextFile();
    QList<dlg::Answer> m_answers;
    QStringList m_files;
    dlg::Backend *m_previous;
};

class ShellRecorder : public shell::Backend {
public:
    ShellRecorder();
    ~ShellRecorder() override;

    struct Start {
        QString program;
        QStringList arguments;
    };
    QList<Start> starts;
    QStringList opened;
    QSet<int> keysDown;
    bool startResult = true;

    bool open(const QString &target) override;
    bool start(const QString &program, const QStringList &arguments) override;
    bool keyDown(int virtualKey) override;

private:
    shell::Backend *m_previous;
};

#pragma once
// A job context that records what a body reports and answers its questions from a script, so a job body runs in
// a test without the job window.
#include "platform/jobcontext.h"

#include <QList>
#include <QString>
#include <QStringList>

class FakeJobContext : public job::Context {
public:
    struct Message {
        job::MessageKind kind;
        QString text;
    };

    QString caption;
    int stepMaximum = 100, stepPosition = 0, overallMaximum = 100, overallPosition = 0;
    QString stepText, overallText;
    QStringList stepTexts, overallTexts; // every text set, in order
    QList<Message> messages;
    QStringList questions;

    // The user presses "Abbrechen" when the body asks for the n-th time (1 = the first ask); 0 = never.
    int cancelAtAsk = 0;
    // The answer to the cancel question and to the body's own questions, taken in order; none left = "Ja".
    QList<bool> answers;
    int cancelAsks = 0;

    void setCaption(const QString &text) override { caption = text; }
    void setStepMaximum(int maximum) override { stepMaximum = maximum; }
    void setStepPosition(int position) override { stepPosition = position; }
    void setStepText(const QString &text) override
    {
        stepText = text;
        stepTexts << text;
    }
    void setOverallMaximum(int maximum) override { overallMaximum = maximum; }
    void setOverallPosition(int position) override { overallPosition = position; }
    void setOverallText(const QString &text) override
    {
        overallText = text;
        overallTexts << text;
    }
    bool cancelRequested() override
    {
        ++cancelAsks;
        if (cancelAtAsk == 0 || cancelAsks < cancelAtAsk || m_cancelDone)
            return false;
        m_cancelDone = true;
        return confirm(job::cancelQuestion());
    }
    void message(job::MessageKind kind, const QString &text) override { messages << Message{kind, text}; }
    bool confirm(const QString &text) override
    {
        questions << text;
        return answers.isEmpty() ? true : answers.takeFirst();
    }

    QStringList messageTexts() const
    {
        QStringList out;
        for (const Message &m : messages)
            out << m.text;
        return out;
    }

private:
    bool m_cancelDone = false;
};

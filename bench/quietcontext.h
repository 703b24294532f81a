#pragma once
// The job context of the benchmarks: shows nothing, is never cancelled, answers every question alike and keeps the
// last error a body reported (also written to standard error), so a failing run can say why.
#include "platform/jobcontext.h"

#include <QTextStream>

class QuietContext final : public job::Context {
public:
    explicit QuietContext(bool answer = true) : m_answer(answer) {}

    void setCaption(const QString &) override {}
    void setStepMaximum(int) override {}
    void setStepPosition(int) override {}
    void setStepText(const QString &) override {}
    void setOverallMaximum(int) override {}
    void setOverallPosition(int) override {}
    void setOverallText(const QString &) override {}
    bool cancelRequested() override { return false; }
    void message(job::MessageKind kind, const QString &text) override
    {
        if (kind == job::MessageKind::Error) {
            error = text;
            QTextStream(stderr) << text << "\n";
        }
    }
    bool confirm(const QString &) override { return m_answer; }

    QString error;

private:
    bool m_answer;
};

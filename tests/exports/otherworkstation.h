#pragma once
// Another workstation that commits a change of the directory while an export runs, between two of its files: the
// export's job context makes the change when the export sets the step text of the later file.
#include "fakejobcontext.h"
#include "platform/database.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace otherworkstation {

// A job context that runs `change` once, when the step text `at` is set.
struct ChangeBetweenFiles : FakeJobContext {
    QString at;
    std::function<void()> change;
    bool changed = false;
    void setStepText(const QString &text) override
    {
        FakeJobContext::setStepText(text);
        if (!changed && text == at) {
            changed = true;
            change();
        }
    }
};

// The other workstation's own connection to the database, which waits only briefly for a lock.
class Workstation {
public:
    explicit Workstation(DatabaseLocation location)
    {
        location.busyTimeoutMs = 300;
        db::open(location, m_name);
    }
    ~Workstation() { db::close(m_name); }
    Workstation(const Workstation &) = delete;
    Workstation &operator=(const Workstation &) = delete;

    // Runs the statements in one transaction and commits it: empty when committed, else the error's text.
    QString commit(const QStringList &statements)
    {
        try {
            db::Transaction tx(m_name);
            for (const QString &s : statements)
                db::exec(m_name, s);
            tx.commit();
        } catch (const DbError &e) {
            return e.text();
        }
        return QString();
    }

private:
    QString m_name = QStringLiteral("other_workstation");
};

} // namespace otherworkstation

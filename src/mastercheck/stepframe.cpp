#include "mastercheck/stepframe.h"

#include "platform/database.h"

#include <QSqlDatabase>

namespace pruefung {

void Step::caption(const QString &text)
{
    env.ctx.setStepText(text);
}

void Step::nextOverall()
{
    setOverall(env.overall + 1);
}

void Step::setOverall(int position)
{
    env.overall = position;
    env.ctx.setOverallPosition(position);
    env.ctx.setOverallText(QString());
}

void Step::begin(int rows)
{
    m_position = 0;
    env.ctx.setStepPosition(0);
    env.ctx.setStepMaximum(rows);
}

void Step::poll()
{
    if (env.ctx.cancelRequested())
        throw Cancelled{};
}

void Step::advance()
{
    env.ctx.setStepPosition(++m_position);
}

QString fehlerText(const QString &module)
{
    return QStringLiteral("Es trat ein Fehler auf in Modul \"%1\". Der Vorgang wird nun abgebrochen").arg(module);
}

void runStep(Env &env, const StepDef &def)
{
    Step step(env, env.logPath);
    if (!def.module.isEmpty()) {
        // A log that cannot be opened fails the step like any other error.
        if (!step.log.open()) {
            env.KTRFehler = true;
            env.ctx.error(def.errorMessage);
            return;
        }
        step.line(QStringLiteral(" ##### Springe in Modul -") + def.module + QStringLiteral("- #####"));
    }
    // One transaction per step: the rows are written without a disk flush for each, and a step that fails half-way
    // leaves the work tables as they were before it (a chain beside some of its copies would be counted twice); the
    // steps before it keep what they wrote. A cancelled step keeps its rows so far, as the user was told. A writing
    // step takes the write lock as it begins, waiting for another program's write within the lock time-out: a
    // transaction that has read before it writes would be refused at once on a shared SQLite file.
    QString failure;
    QString message = def.errorMessage;
    // Why the step failed, when the user can act on it (a lock held elsewhere, the hospital system's time limit).
    auto mitGrund = [&message](const DbError &e) {
        if (e.kind() != DbError::Kind::Other)
            message += QStringLiteral("\n\n") + e.text();
    };
    bool cancelled = false;
    // Runs a part of the step; a cancel ends it, any other failure goes on to the handlers below.
    const auto abbrechbar = [&step, &cancelled](const std::function<void(Step &)> &part) {
        try {
            part(step);
        } catch (const Cancelled &) {
            cancelled = true;
        } catch (const kis::Abgebrochen &) {
            cancelled = true;
        }
    };
    try {
        if (def.lesen)
            abbrechbar(def.lesen);
        if (!cancelled) {
            db::Transaction tx(env.local,
                               def.schreibt ? db::Transaction::Lock::Write : db::Transaction::Lock::Deferred);
            abbrechbar(def.work);
            tx.commit();
        }
        if (cancelled) {
            env.cancelled = true;
            env.KTRFehler = true;
            if (step.onCancel)
                step.onCancel();
        }
    } catch (const StepError &e) {
        failure = e.detail;
        message = e.message;
    } catch (const DbError &e) {
        failure = e.text();
        mitGrund(e);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Unbekannter Fehler");
    }
    if (!failure.isNull()) {
        env.KTRFehler = true;
        if (step.log.isOpen()) {
            if (step.onFailure)
                step.onFailure(step);
            step.line(QStringLiteral(" -> Fehler: ") + QString(failure).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        }
        step.log.close();
        env.ctx.error(message);
        return;
    }
    step.log.close();
}

QString clean(const QString &value)
{
    QString out = value;
    out.replace(QLatin1Char('"'), QLatin1Char(' '));
    out.replace(QLatin1Char('\''), QLatin1Char(' '));
    return out;
}

} // namespace pruefung

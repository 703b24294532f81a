#pragma once
// The master-check run, the job "KTRPruefung": connects to the hospital system named by "KTR:VSS", writes the
// check log's header and runs the steps of the chosen hospital system in their fixed order, stopping after the
// first that failed or was cancelled. It works on the connections it is given or opens itself, so it may run on a
// worker thread; what the check page shows afterwards comes back in the Outcome.
#include "mastercheck/stepframe.h"

#include <QHash>
#include <QStringList>

namespace pruefung {

// The steps the chains call, by name. A chain passes over a name no step is registered for, so the later steps
// of the check (address and link tests, chains) are added here as they come.
class Steps {
public:
    // The readers, the link table and the statistics.
    static Steps standard();
    void add(const StepDef &def) { m_steps.insert(def.name, def); }
    const StepDef *find(const QString &name) const;
    // The step names of a hospital system in their order; empty for an unknown one.
    static QStringList chain(int kis);

private:
    QHash<QString, StepDef> m_steps;
};

struct Outcome {
    bool connected = false;
    bool completed = false;                  // ended with the success message
    QString letztePruefung;                  // the new "KTR:PRUE" of a completed run
    std::optional<statistik::Counts> counts; // the statistics step's counts, when it ran
};

inline const QString KTRPruefung = QStringLiteral("KTRPruefung");

// The run on the main database of `local`. The hospital-system connection is opened here and closed on every way
// out.
job::End run(job::Context &ctx, const RunInput &input, const QString &local, const Steps &steps, Outcome &outcome);

} // namespace pruefung

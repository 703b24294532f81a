#pragma once
// What the check steps share: the run's input and state, the check log with its time-stamped lines, the progress
// of the job window, the cancel poll once per row, and one guard per step. A step that fails or is cancelled sets
// KTRFehler; one that fails takes back what it wrote to the work tables, one that is cancelled keeps it. Its log is
// closed on every way out. A step writes under the write lock of the main database, which it takes as it begins;
// one that reads the hospital system reads it before, so that what waits there holds up no other workstation.
#include "mastercheck/checklog.h"
#include "mastercheck/kis.h"
#include "mastercheck/kisrows.h"
#include "mastercheck/statistik.h"
#include "platform/jobcontext.h"

#include <QString>

#include <functional>
#include <optional>

namespace pruefung {

// The hospital system of the check page's box: item 0 "BOSS", 1 "GWI", 2 "SAP"; -1 none.
enum Kis { BOSS = 0, GWI = 1, SAP = 2 };

// What the run takes from the check page and the main window when it starts, as they stand then.
struct RunInput {
    int kis = -1;
    kis::Params params;
    // Client numbers M1 to M4 and whether the further ones count (chk_KTRWeitereMandanten).
    QString mandanten[4];
    bool weitereMandanten = false;
    QString lokalIK, lokalDV, programmversion;
    // The own site: federal state, KV district, provider type (the directory's link filter).
    QString bundesland, kvBezirk, leistungserbringerArt;
};

struct Env {
    Env(job::Context &c, const QString &localConnection, kis::Connection &k, const RunInput &in)
        : ctx(c), local(localConnection), kis(k), input(in)
    {
    }
    job::Context &ctx;
    QString local; // the main database, on the thread the run works on
    kis::Connection &kis;
    const RunInput &input;
    QString logPath = checklog::ktrLogPath();
    QString sapLogPath = checklog::sapLogPath();
    bool KTRFehler = false;
    bool cancelled = false;
    int overall = 0;
    std::optional<statistik::Counts> counts; // taken by KTR_Statistik
};

// Thrown by the cancel poll when the user confirmed; the step frame ends the step.
struct Cancelled {};
// A failure with a message of its own in place of the step's.
struct StepError {
    QString message;
    QString detail;
};

class Step {
public:
    Step(Env &e, const QString &logPath) : env(e), log(logPath) {}
    Env &env;
    checklog::Log log;

    void line(const QString &text) { log.line(text); }
    void caption(const QString &text);
    // Overall bar plus 1 and its text emptied.
    void nextOverall();
    void setOverall(int position);
    // Step bar at 0 with the loop's rows as maximum.
    void begin(int rows);
    // Cancel poll of one row; throws Cancelled on a confirmed cancel.
    void poll();
    void advance();
    // The KIS table name with its schema.
    QString kisTable(const QString &name) const { return env.kis.table(name); }
    QString kisConnection() const { return env.kis.name(); }
    QString local() const { return env.local; }
    // Rows of the hospital system; what the step read ahead is taken from there.
    kis::Rows kisRows() { return kis::Rows(env.kis.name(), &vorrat); }
    kis::Vorrat vorrat;

    // Written into the check log when the step fails, before it is closed.
    std::function<void(Step &)> onFailure;
    // Run when the step is cancelled (the SAP reader closes its own log).
    std::function<void()> onCancel;

private:
    int m_position = 0;
};

struct StepDef {
    QString name;
    QString module;       // module text of the log line; empty: the step writes nothing into the check log
    QString errorMessage; // shown when the step fails
    std::function<void(Step &)> work;
    // Reads the hospital system ahead through Step::kisRows, before the step takes the write lock; the work then
    // finds those rows. A cancel while it reads ends the step with the work tables as the step before left them.
    std::function<void(Step &)> lesen = {};
    // False for a step that only reads the main database: it takes no write lock.
    bool schreibt = true;
};

// "Es trat ein Fehler auf in Modul "M". Der Vorgang wird nun abgebrochen"
QString fehlerText(const QString &module);

// Runs one step in the frame; afterwards env.KTRFehler says whether the run goes on.
void runStep(Env &env, const StepDef &def);

// Hospital-system text as the steps store it: every double and single quote a blank.
QString clean(const QString &value);

} // namespace pruefung

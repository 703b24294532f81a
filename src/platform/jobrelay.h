#pragma once
// Running a job body on a worker thread. The body sees a Context that forwards to the runner's own context on the
// calling thread: progress and texts as queued calls, messages and questions as calls that wait for the answer.
// The calling thread runs an event loop meanwhile, so the job window repaints and its cancel button works while
// the body reads its records. A body run this way must use a connection of its own (db::ThreadConnection): a
// QtSql connection belongs to the thread that opened it.
#include "platform/jobcontext.h"

#include <atomic>

namespace job {

// Runs body on a thread of its own and returns its end; an exception of the body is rethrown here.
// pressed, when given, is the runner's "Abbrechen was pressed" flag: the body's cancel test then asks across the
// threads only once it is set, instead of a round trip for every record.
End runOnWorker(const Body &body, Context &target, const std::atomic<bool> *pressed = nullptr);
// Takes the job's options on this thread, then runs its body as above.
End runOnWorker(const Job &job, Context &target, const std::atomic<bool> *pressed = nullptr);

} // namespace job

#pragma once

#include <memory>

namespace quarn::data {
class StatementCanceller;
}

namespace quarn {

// SIGTERM, SIGINT and SIGHUP end the host as closing its window does: the event loop quits and
// the host removes its logon lock. Only SIGKILL (or a crash) leaves the lock behind.
//
// A watcher thread takes the signals, so that none waits for the event loop: each one also ends
// the statement the host's connection is running (a cancel request, an interrupt), and once
// the first came the process is gone within data::bounds::ExitMs, ending itself (and saying so)
// if the orderly exit has not finished by then. Call once, early in main().
void quitOnTerminationSignals();

// How many termination signals came so far (any thread).
int terminationSignals();

// The connection whose running statement a signal ends, from now on; null for none. The
// watcher keeps its own reference until the next call.
void setExitCanceller(std::shared_ptr<data::StatementCanceller> canceller);

} // namespace quarn

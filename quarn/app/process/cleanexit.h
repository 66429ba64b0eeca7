// Ending the host cleanly on SIGTERM, SIGINT and SIGHUP, as closing its window does, so that a
// signal never leaves the logon lock behind.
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
// the statement the host's connection is running (a cancel request, with a bound of its own).
// The first one starts a watchdog thread, which nothing else can hold up: the process is gone
// within data::bounds::ExitMs, ending itself (and saying so) if the orderly exit has not finished
// by then. Call once, early in main().
void quitOnTerminationSignals();

// The exit code of a host that had to leave its logon lock behind (the database did not let it
// remove the lock within its bounds): after its log line, from main() or from the watchdog.
inline constexpr int LockLeftBehindExitCode = 3;
// Whether this process's logon lock is in the database now (any thread): the watchdog's exit
// code and log line depend on it.
void setLogonLockHeld(bool held);

// How many termination signals came so far (any thread).
int terminationSignals();
// Waits at most `ms` until more than `count` termination signals have come; whether they have.
// A pause that a signal must be able to cut short.
bool waitForTerminationSignals(int count, int ms);

// The connection whose running statement a signal ends, from now on; null for none. The
// watcher keeps its own reference until the next call.
void setExitCanceller(std::shared_ptr<data::StatementCanceller> canceller);

} // namespace quarn

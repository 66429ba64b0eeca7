#pragma once

namespace quarn {

// SIGTERM, SIGINT and SIGHUP end the host as closing its window does: the event loop quits and
// the host removes its logon lock. Only SIGKILL (or a crash) leaves the lock behind.
void quitOnTerminationSignals();

} // namespace quarn

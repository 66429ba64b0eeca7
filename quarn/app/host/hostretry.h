// Retrying the host's own statements that are safe to run again, for a bounded time, so that a
// lost connection or a busy database does not lose or double the host's logon lock.
#pragma once

#include <QString>

#include <functional>

namespace quarn {

// How a host statement fared under retryHostStatement().
struct RetryReport
{
    int attempts = 0;
    qint64 elapsedMs = 0;
};

// Runs `attempt`, the host's own statement that is safe to run again, until it succeeds. After
// a failure that retrying can mend (a lost or refused connection, a busy database) it tries
// again until data::bounds::HostRetryMs have passed since the first try, pausing a little after
// a connection failure. A termination signal ends the retries (after the try that runs, or at
// once in a pause): any signal but the first, which asks the host to exit and so starts the
// exit's own retries, and the first too when it comes after they began. Every retry
// is logged with `what` was retried and why, and so is a success after retries. The last error
// is raised as it came; `report` (optional) tells how many tries it took and how long.
void retryHostStatement(const QString &what, const std::function<void()> &attempt, RetryReport *report = nullptr);

} // namespace quarn

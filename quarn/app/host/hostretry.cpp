// The bounded retry of the host's own statements, each retry logged.
#include "quarn/app/host/hostretry.h"

#include "quarn/app/process/cleanexit.h"

#include "quarn/data/errorcodes.h"
#include "quarn/data/waitbounds.h"

#include "platform/error.h"

#include <QElapsedTimer>

#include <QtGlobal>

#include <algorithm>

namespace quarn {

namespace {
QString seconds(qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 1); }
} // namespace

void retryHostStatement(const QString &what, const std::function<void()> &attempt, RetryReport *report)
{
    // The first signal is the one that asks the host to exit, and the exit's own retries run on
    // after it; any further one ends them, also one that came before they began (a loaded host
    // may take seconds from the first signal to the removal of its lock).
    const int signalsAllowed = std::min(terminationSignals(), 1);
    QElapsedTimer clock;
    clock.start();
    RetryReport local;
    RetryReport &r = report ? *report : local;
    r = {};
    for (;;) {
        ++r.attempts;
        try {
            attempt();
            r.elapsedMs = clock.elapsed();
            if (r.attempts > 1)
                qWarning("quarn: %s：第 %d 次尝试成功（共 %s 秒）", qPrintable(what), r.attempts,
                             qPrintable(seconds(r.elapsedMs)));
            return;
        } catch (const platform::Error &e) {
            r.elapsedMs = clock.elapsed();
            const bool timeLeft = r.elapsedMs < data::bounds::HostRetryMs;
            if (!data::errc::isTransient(e.number()) || !timeLeft || terminationSignals() > signalsAllowed)
                throw;
            qWarning("quarn: %s：第 %d 次尝试失败（已用 %s 秒），再试：%s", qPrintable(what), r.attempts,
                         qPrintable(seconds(r.elapsedMs)), qPrintable(e.description().simplified()));
            // The busy statement has waited already. A signal in the pause ends it, and the
            // retries, at once: the next try may be a connect that nothing can cut short.
            if (e.number() != data::errc::DatabaseBusy
                && waitForTerminationSignals(signalsAllowed, data::bounds::HostRetryPauseMs))
                throw;
        }
    }
}

} // namespace quarn

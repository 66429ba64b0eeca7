// The bounded retry of the host's own statements, each retry logged.
#include "quarn/app/host/hostretry.h"

#include "quarn/app/process/cleanexit.h"

#include "quarn/data/errorcodes.h"
#include "quarn/data/waitbounds.h"

#include "platform/error.h"

#include <QElapsedTimer>
#include <QThread>

#include <QtGlobal>

namespace quarn {

namespace {
QString seconds(qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 1); }
} // namespace

void retryHostStatement(const QString &what, const std::function<void()> &attempt, RetryReport *report)
{
    const int signalsBefore = terminationSignals();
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
            if (!data::errc::isTransient(e.number()) || !timeLeft || terminationSignals() != signalsBefore)
                throw;
            qWarning("quarn: %s：第 %d 次尝试失败（已用 %s 秒），再试：%s", qPrintable(what), r.attempts,
                         qPrintable(seconds(r.elapsedMs)), qPrintable(e.description().simplified()));
            if (e.number() != data::errc::DatabaseBusy) // the busy statement has waited already
                QThread::msleep(data::bounds::HostRetryPauseMs);
        }
    }
}

} // namespace quarn

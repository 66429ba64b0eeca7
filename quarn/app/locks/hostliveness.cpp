// The host's heartbeat and re-binding of its logon lock (see hostliveness.h).
#include "quarn/app/locks/hostliveness.h"

#include "quarn/app/host/hostdatabase.h"
#include "quarn/app/locks/lockliveness.h"

#include "platform/error.h"

#include <QDateTime>
#include <QScopeGuard>

namespace quarn {

namespace {
// The timeline the server writes on now: the first eight hex digits of its current WAL file's
// name. (The control file's checkpoint keeps the old one until the first checkpoint after a
// promotion, which may come minutes later.) Any role may ask.
constexpr char kTimeline[] = "('x' || left(pg_walfile_name(pg_current_wal_lsn()), 8))::bit(32)::bigint";
} // namespace

HostLiveness::HostLiveness(HostDatabase &database, int heartbeatSeconds, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_seconds(heartbeatSeconds)
    , m_beatAtStart(std::int64_t(QDateTime::currentSecsSinceEpoch()))
{
    // The interval is in milliseconds, so 10 seconds become 10000. The timer starts only in
    // startBeating().
    m_timer.setInterval(m_seconds * 1000);
    connect(&m_timer, &QTimer::timeout, this, &HostLiveness::beat);
}

HostLiveness::~HostLiveness() = default;

void HostLiveness::claim()
{
    if (m_database.engine() == data::Engine::Sqlite)
        m_machine = liveness::Machine::current(
            m_database.scalar(QString::fromLatin1(liveness::SqliteFileStatement)).toTextOrEmpty());
}

QStringList HostLiveness::columns() const
{
    if (m_database.engine() != data::Engine::Sqlite)
        return {};
    // The seven names stand in the same order as the seven entries of values(); a change to one
    // list needs the same change in the other.
    return {QStringLiteral("HostPid"), QStringLiteral("HostStarted"), QStringLiteral("HostMachine"), QStringLiteral("HostBoot"),
            QStringLiteral("HostPidNs"), QStringLiteral("HostBeat"), QStringLiteral("HostBeatEvery")};
}

platform::VariantList HostLiveness::values() const
{
    if (m_database.engine() != data::Engine::Sqlite)
        return {};
    // An empty fact is stored as null, which HostFacts::fromRow() reads as not recorded.
    const auto orNull = [](const QString &t) { return t.isEmpty() ? platform::Variant::null() : platform::Variant(t); };
    // The machine facts come from claim(), so that call has to be made first. The heartbeat is the
    // time this object was constructed, not the time of this call.
    return {liveness::currentPid(), liveness::currentStartTime(), orNull(m_machine.recorded()), orNull(m_machine.bootId),
            orNull(m_machine.pidNamespace), m_beatAtStart, m_seconds};
}

void HostLiveness::startBeating(const QString &hostKey, const QString &proof)
{
    m_hostKey = hostKey;
    m_proof = proof;
    if (m_database.engine() == data::Engine::PostgreSql) {
        try {
            // Remembered so that beat() can tell a promoted server from the same one. If the query
            // fails, m_timeline stays 0, and beat() does not write a missing row again while it is
            // 0.
            m_timeline = m_database.scalar(QStringLiteral("select ") + QLatin1String(kTimeline)).toInt64();
        } catch (const platform::Error &) {
            // The first good beat reads it.
        }
    }
    m_timer.start();
}

void HostLiveness::stop() { m_timer.stop(); }

void HostLiveness::renewNow()
{
    if (m_timer.isActive()) // between startBeating() and stop(), while the lock is there
        beat();
}

void HostLiveness::connectionReopened()
{
    // The zero timer waits until the running statement has returned to the event loop. renewNow()
    // then looks at the timer again, since stop() may have been called in between.
    if (m_timer.isActive() && !m_inBeat)
        QTimer::singleShot(0, this, &HostLiveness::renewNow);
}

void HostLiveness::beat()
{
    // A beat can lead back here while its statement runs, so a second one inside it is turned
    // away.
    if (m_rowGone || m_inBeat)
        return;
    m_inBeat = true;
    // Clears the flag on each way out, exceptions included; left set, it would block all later
    // beats.
    const auto beatDone = qScopeGuard([this] { m_inBeat = false; });
    bool gone = false;
    try {
        ++m_beats;
        if (m_database.engine() == data::Engine::Sqlite) {
            // An update that touches no row means that the row is gone.
            gone = m_database.exec(QStringLiteral("update LogonInfo set HostBeat = ? where HostKey = ?"),
                                   {std::int64_t(QDateTime::currentSecsSinceEpoch()), m_hostKey})
                == 0;
        } else {
            // With the server's timeline, which a promotion moves on (a restart does not).
            const QStringList answer =
                m_database
                    .scalar(QStringLiteral("select quarn_lock_renew(?, ?) || ' ' || (%1)::text").arg(QLatin1String(kTimeline)),
                            {m_hostKey, m_proof})
                    .toTextOrEmpty()
                    .split(u' ');
            // The answer holds state and timeline in one text, so both come from the same server:
            // "rebound 2" gives the state "rebound" and timeline 2.
            const QString state = answer.value(0);
            const std::int64_t timeline = answer.value(1).toLongLong();
            gone = state == QLatin1String("gone");
            // With m_timeline at 1, "gone 2" means that a promoted server lacks the row, and it is
            // written again. "gone 1" comes from the same timeline, so the row was removed and
            // stays so.
            if (gone && m_writeAgain && m_timeline != 0 && timeline != m_timeline) {
                m_writeAgain();
                gone = false;
                ++m_rebinds;
                qWarning("quarn: 接替的数据库服务器上还没有本程序的登录锁（时间线 %lld，之前 %lld），已重新写入",
                         static_cast<long long>(timeline), static_cast<long long>(m_timeline));
                Q_EMIT rebound();
            }
            // After a rewrite the new timeline is kept, so a row that is missing at the next beat
            // on that server counts as removed.
            if (!gone)
                m_timeline = timeline;
            if (state == QLatin1String("rebound")) {
                ++m_rebinds;
                qInfo("quarn: 登录锁已绑定到新的数据库会话");
                Q_EMIT rebound();
            }
        }
        if (m_failing && !gone)
            qInfo("quarn: 登录锁心跳已恢复");
        m_failing = false;
    } catch (const platform::Error &e) {
        // Only the first of several failures in a row is logged; the flag is cleared by the next
        // beat that gets through.
        if (!m_failing)
            qWarning("quarn: 登录锁心跳失败，稍后再试：%s", qPrintable(e.description()));
        m_failing = true;
    }
    if (gone) {
        // The flag is set and the timer stopped before the signal goes out, so a slot that calls
        // renewNow() starts no further beat.
        m_rowGone = true;
        m_timer.stop();
        qWarning("quarn: 登录锁已被他人清除，不再写入");
        Q_EMIT lockRemoved();
    }
}

} // namespace quarn

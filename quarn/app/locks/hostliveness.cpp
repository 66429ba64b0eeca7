// The host's heartbeat and session key, and noticing that its lock was removed.
#include "quarn/app/locks/hostliveness.h"

#include "quarn/app/host/hostdatabase.h"
#include "quarn/app/locks/lockliveness.h"

#include "quarn/data/errorcodes.h"

#include "platform/error.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace quarn {

using liveness::keyHigh;
using liveness::keyLow;

HostLiveness::HostLiveness(HostDatabase &database, int heartbeatSeconds, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_seconds(heartbeatSeconds)
{
    m_timer.setInterval(m_seconds * 1000);
    connect(&m_timer, &QTimer::timeout, this, &HostLiveness::beat);
}

HostLiveness::~HostLiveness() = default;

void HostLiveness::claim()
{
    if (m_database.engine() == data::Engine::Sqlite) {
        m_machine = liveness::Machine::current(
            m_database.scalar(QString::fromLatin1(liveness::SqliteFileStatement)).toTextOrEmpty());
        m_beatAtClaim = std::int64_t(QDateTime::currentSecsSinceEpoch());
        return;
    }
    // A key nobody holds: another host's (or a sweep's) key is refused and another one drawn.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::int64_t key = std::int64_t(QRandomGenerator::system()->generate64() >> 2) + 1;
        if (m_database.scalar(QStringLiteral("select pg_try_advisory_lock(?::bigint)"), {key}).boolean()) {
            m_sessionKey = key;
            // The server's clock: a reader compares it with the server's start.
            m_beatAtClaim = m_database.scalar(QStringLiteral("select floor(extract(epoch from now()))::bigint")).toInt64();
            return;
        }
    }
    platform::raise(data::errc::DatabaseError, QStringLiteral("HostLiveness"),
                    QStringLiteral("could not take a session lock for the logon lock"));
}

QStringList HostLiveness::columns() const
{
    if (m_database.engine() == data::Engine::Sqlite)
        return {QStringLiteral("HostPid"), QStringLiteral("HostStarted"), QStringLiteral("HostMachine"),
                QStringLiteral("HostBoot"), QStringLiteral("HostPidNs"), QStringLiteral("HostBeat"),
                QStringLiteral("HostBeatEvery")};
    return {QStringLiteral("HostSession"), QStringLiteral("HostBeat"), QStringLiteral("HostBeatEvery")};
}

platform::VariantList HostLiveness::values() const
{
    const auto orNull = [](const QString &t) { return t.isEmpty() ? platform::Variant::null() : platform::Variant(t); };
    if (m_database.engine() == data::Engine::Sqlite) {
        return {liveness::currentPid(), liveness::currentStartTime(), orNull(m_machine.recorded()), orNull(m_machine.bootId),
                orNull(m_machine.pidNamespace), m_beatAtClaim, m_seconds};
    }
    return {m_sessionKey, m_beatAtClaim, m_seconds};
}

void HostLiveness::startBeating(const QString &hostKey)
{
    m_hostKey = hostKey;
    m_timer.start();
}

void HostLiveness::stop() { m_timer.stop(); }

void HostLiveness::beat()
{
    if (m_rowGone)
        return;
    try {
        ++m_beats;
        if (m_database.engine() == data::Engine::Sqlite) {
            const auto changed = m_database.exec(QStringLiteral("update LogonInfo set HostBeat = ? where HostKey = ?"),
                                                 {std::int64_t(QDateTime::currentSecsSinceEpoch()), m_hostKey});
            if (changed == 0) {
                m_rowGone = true;
                m_timer.stop();
                emit lockRemoved();
            }
        } else {
            // A row removed by someone else is not taken up again, nor its session key kept.
            if (m_database.scalar(QStringLiteral("select 1 from LogonInfo where HostKey = ?"), {m_hostKey}).isEmpty()) {
                m_rowGone = true;
                m_timer.stop();
                m_database.scalar(QStringLiteral("select pg_advisory_unlock(?::bigint)"), {m_sessionKey});
                emit lockRemoved();
                return;
            }
            // Held already (the usual case): nothing is taken twice. After a reconnect the new
            // session takes it up again.
            const platform::Variant taken = m_database.scalar(
                QStringLiteral("select pg_try_advisory_lock(?::bigint) where not exists (select 1 from pg_locks "
                               "where locktype = 'advisory' and pid = pg_backend_pid() and objsubid = 1 "
                               "and classid = ?::bigint::oid and objid = ?::bigint::oid)"),
                {m_sessionKey, std::int64_t(keyHigh(m_sessionKey)), std::int64_t(keyLow(m_sessionKey))});
            if (!taken.isEmpty()) {
                if (taken.boolean()) {
                    ++m_retakes;
                    qInfo("quarn: took the logon lock's session lock up again on a new server session");
                } else {
                    qWarning("quarn: the logon lock's session lock is held elsewhere (being swept?)");
                }
            }
        }
        if (m_failing)
            qInfo("quarn: lock liveness renewed again");
        m_failing = false;
    } catch (const platform::Error &e) {
        if (!m_failing)
            qWarning("quarn: could not renew the lock liveness (will retry): %s", qPrintable(e.description()));
        m_failing = true;
    }
}

} // namespace quarn

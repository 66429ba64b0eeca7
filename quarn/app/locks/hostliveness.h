// What keeps this host's logon lock provably live while it runs: the row's process facts and
// heartbeat on SQLite; on PostgreSQL the server's record of its session, renewed and re-bound
// through the server's functions.
#pragma once

#include "quarn/app/process/processidentity.h"

#include "platform/variant.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

#include <cstdint>

namespace quarn {

class HostDatabase;

// What makes this host's logon lock provably live while the host runs, renewed on the host's
// timer (modules have none). On SQLite the row names the process (id, start time, machine, boot,
// process namespace) and a heartbeat is renewed for readers on other machines. On PostgreSQL the
// server itself records which session wrote the row (quarn_lock_take); each beat
// (quarn_lock_renew) stamps the server's time and, after the session was lost and the connection
// made again, binds the row to the new session. A beat that finds the row gone (an administrator
// removed it) ends the beating for good: the host never writes its lock again.
class HostLiveness : public QObject
{
    Q_OBJECT
public:
    // `database` must outlive this object.
    HostLiveness(HostDatabase &database, int heartbeatSeconds, QObject *parent = nullptr);
    ~HostLiveness() override;

    // Before the lock row is written: on SQLite finds what the row names this process's machine
    // by; on PostgreSQL nothing (the server records the session). Raises platform::Error.
    void claim();
    // SQLite: the host columns of the lock row (after HostKey) and their values, once claimed.
    // PostgreSQL: none, the server writes them.
    QStringList columns() const;
    platform::VariantList values() const;

    // PostgreSQL: how the lock is written again when a beat finds it missing on a server that
    // took over since the last good beat (a promoted standby: its timeline moved on, and a row
    // written just before the old primary died may never have reached it). On the same server a
    // missing row was removed by someone, and is never written again.
    void setWriteAgain(std::function<void()> writeAgain) { m_writeAgain = std::move(writeAgain); }

    // From now on renews the lock keyed `hostKey`, proving it with `proof` (PostgreSQL).
    void startBeating(const QString &hostKey, const QString &proof);
    void stop();

    int heartbeatSeconds() const { return m_seconds; }
    // Beats made, and how often the row had to be bound to a new server session.
    int beats() const { return m_beats; }
    int rebinds() const { return m_rebinds; }
    // Whether a beat found the lock removed by someone else.
    bool lockGone() const { return m_rowGone; }

public Q_SLOTS:
    // Beats at once: after the connection was made again (a failover), so that the lock is bound
    // to the new session without waiting a period. Nothing once the lock is gone or the beating
    // stopped. Never raises.
    void renewNow();
    // The database connection was lost and has just been opened again, inside a statement that
    // is still running: unless that statement is this object's own beat (which binds the lock to
    // the new session itself), a beat follows as soon as control is back in the event loop.
    void connectionReopened();

Q_SIGNALS:
    // Once, when a beat or re-bind found the host's lock removed by someone else.
    void lockRemoved();
    // The lock was bound to a new server session.
    void rebound();

private:
    void beat();

    HostDatabase &m_database;
    liveness::Machine m_machine; // on SQLite: what the lock row names this process's machine by
    int m_seconds;
    QTimer m_timer;
    QString m_hostKey, m_proof;
    std::int64_t m_beatAtStart = 0;
    int m_beats = 0, m_rebinds = 0;
    bool m_failing = false;
    bool m_inBeat = false;
    bool m_rowGone = false;
    std::function<void()> m_writeAgain;
    std::int64_t m_timeline = 0; // the server's timeline at the last good beat (PostgreSQL)
};

} // namespace quarn

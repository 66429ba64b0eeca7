// What keeps this host's logon lock provably live while it runs: the row's process facts and
// heartbeat on SQLite, a server session lock on PostgreSQL.
#pragma once

#include "quarn/app/process/processidentity.h"

#include "platform/variant.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>

namespace quarn {

class HostDatabase;

// What makes this host's logon lock provably live while the host runs. On SQLite the row names
// the process (id, start time, machine, boot, process namespace) and a heartbeat is renewed for
// readers on other machines; on PostgreSQL the host holds a session advisory lock whose key the
// row carries, and takes it up again after a reconnect. The timer is the host's: modules have
// none.
class HostLiveness : public QObject
{
    Q_OBJECT
public:
    // `database` must outlive this object.
    HostLiveness(HostDatabase &database, int heartbeatSeconds, QObject *parent = nullptr);
    ~HostLiveness() override;

    // Before the lock row is written: on PostgreSQL takes a session lock on a fresh random key.
    // Raises platform::Error.
    void claim();
    // The host columns of the lock row (after HostKey) and their values, once claimed.
    QStringList columns() const;
    platform::VariantList values() const;

    // From now on renews the heartbeat / checks the session lock of the row keyed `hostKey`.
    void startBeating(const QString &hostKey);
    void stop();

    int heartbeatSeconds() const { return m_seconds; }
    std::int64_t sessionKey() const { return m_sessionKey; }
    // Beats or checks made, and how often the session lock had to be taken up again.
    int beats() const { return m_beats; }
    int retakes() const { return m_retakes; }
    // Whether a beat found the lock removed by someone else.
    bool lockGone() const { return m_rowGone; }

signals:
    // Once, when a beat found the host's lock removed by someone else.
    void lockRemoved();

private:
    void beat();

    HostDatabase &m_database;
    liveness::Machine m_machine; // on SQLite: what the lock row names this process's machine by
    int m_seconds;
    QTimer m_timer;
    QString m_hostKey;
    std::int64_t m_sessionKey = 0;
    std::int64_t m_beatAtClaim = 0;
    int m_beats = 0, m_retakes = 0;
    bool m_failing = false;
    bool m_rowGone = false;
};

} // namespace quarn

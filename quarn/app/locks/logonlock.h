// The host's own logon lock: written when it starts, removed when it ends, by its own key.
#pragma once

#include "quarn/app/host/hostretry.h"

#include "platform/variant.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quarn {

class HostDatabase;

// The host's own row in LogonInfo while it runs: the host suite's logon lock.
struct LogonLockRow
{
    QString computer;
    int projectId = 0;
    QString userId;
    QString loginTime; // local wall time, "yyyy-MM-dd hh:mm:ss"
    QString hostKey;   // names this host run's row: a random UUID, "{XXXXXXXX-XXXX-...}"
};

// Host columns written with the lock besides HostKey, and their values.
struct HostColumnValues
{
    QStringList columns;
    platform::VariantList values;
};

class LogonLock
{
public:
    // Writes the lock, stamped with the current local time and keyed by a new HostKey: on SQLite
    // with `extra` host columns, on PostgreSQL through the server's quarn_lock_take (which
    // records the session itself) with `heartbeatSeconds` as the host's promise. A lost connection or a busy database is met with retries
    // (retryHostStatement); the row is written only while none of its key is there, so a try
    // whose answer was lost and the retry after it leave one row. Raises platform::Error when it
    // could not be written; a row that a lost try may have left is then removed, once.
    LogonLock(HostDatabase &database, QString computer, int projectId, QString userId, const HostColumnValues &extra = {},
              int heartbeatSeconds = 10);
    LogonLock(const LogonLock &) = delete;
    LogonLock &operator=(const LogonLock &) = delete;

    const LogonLockRow &row() const { return m_row; }
    // The host run's secret that renews and releases the lock on PostgreSQL (the row keeps only
    // its hash).
    const QString &proof() const { return m_proof; }

    // Removes exactly this host's row (by its HostKey), with retries as for writing it. Returns
    // whether a row went: the administrator may have removed it already. Raises platform::Error
    // when it could not; `report` (optional) tells how many tries it took and how long.
    bool remove(RetryReport *report = nullptr);

    // PostgreSQL: writes the same lock (key, proof, logon time) once more, for a server that took
    // over without it (a promoted standby the row had not reached). A row of the key already
    // there stays as it is. Raises platform::Error; the caller tries again later.
    void writeAgain();

    static QString timeText(const QDateTime &time);

private:
    std::int64_t removeOnce();

    HostDatabase &m_database;
    LogonLockRow m_row;
    QString m_insert;
    platform::VariantList m_insertValues;
    QString m_proof;
    bool m_removed = false;
};

} // namespace quarn

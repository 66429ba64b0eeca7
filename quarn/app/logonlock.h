#pragma once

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
    QString hostKey;   // names this host run's row: a random UUID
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
    // Writes the lock, stamped with the current local time and keyed by a new HostKey, with
    // `extra` host columns. Raises platform::Error.
    LogonLock(HostDatabase &database, QString computer, int projectId, QString userId, const HostColumnValues &extra = {});
    LogonLock(const LogonLock &) = delete;
    LogonLock &operator=(const LogonLock &) = delete;

    const LogonLockRow &row() const { return m_row; }

    // Removes exactly this host's row (by its HostKey). Returns whether a row went: the
    // administrator may have removed it already. Raises platform::Error.
    bool remove();

    static QString timeText(const QDateTime &time);

private:
    HostDatabase &m_database;
    LogonLockRow m_row;
    bool m_removed = false;
};

} // namespace quarn

#pragma once

#include <QDateTime>
#include <QString>

namespace quarn {

class HostDatabase;

// The host's own row in LogonInfo while it runs: the host suite's logon lock.
struct LogonLockRow
{
    QString computer;
    int projectId = 0;
    QString userId;
    QString loginTime; // local wall time, "yyyy-MM-dd hh:mm:ss"
};

class LogonLock
{
public:
    // Writes the lock, stamped with the current local time. Raises platform::Error.
    LogonLock(HostDatabase &database, QString computer, int projectId, QString userId);
    LogonLock(const LogonLock &) = delete;
    LogonLock &operator=(const LogonLock &) = delete;

    const LogonLockRow &row() const { return m_row; }

    // Removes exactly this host's row (all four values match; of identical rows only one, since
    // a second host of the same user may have logged on in the same second). Returns whether a
    // row went: the administrator may have removed it already. Raises platform::Error.
    bool remove();

    static QString timeText(const QDateTime &time);

private:
    HostDatabase &m_database;
    LogonLockRow m_row;
    bool m_removed = false;
};

} // namespace quarn

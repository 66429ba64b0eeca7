#include "logonlock.h"

#include "hostdatabase.h"

#include <QDateTime>

namespace quarn {

QString LogonLock::timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

LogonLock::LogonLock(HostDatabase &database, QString computer, int projectId, QString userId)
    : m_database(database)
    , m_row{std::move(computer), projectId, std::move(userId), timeText(QDateTime::currentDateTime())}
{
    m_database.exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values (?, ?, ?, ?)"),
                    {m_row.computer, m_row.projectId, m_row.userId, m_row.loginTime});
}

bool LogonLock::remove()
{
    if (m_removed)
        return false;
    const platform::VariantList key{m_row.computer, m_row.projectId, m_row.userId, m_row.loginTime};
    const QString match = QStringLiteral("Computer = ? and ProjID = ? and UserID = ? and LoginTime = ?");
    // Both engines name a row physically: SQLite by rowid, PostgreSQL by ctid.
    const QString rowName = m_database.engine() == data::Engine::Sqlite ? QStringLiteral("rowid") : QStringLiteral("ctid");
    const int removed = m_database.exec(
        QStringLiteral("delete from LogonInfo where %1 in (select %1 from LogonInfo where %2 limit 1)").arg(rowName, match), key);
    m_removed = true;
    return removed > 0;
}

} // namespace quarn

/*
 * Inserts one row into LogonInfo on construction and deletes it in remove(). The HostKey generated
 * for the insert stays in m_row, so the delete is limited to the row this object wrote. The class
 * has no destructor that deletes the row; its owner must call remove().
 */
#include "logonlock.h"

#include "hostdatabase.h"

#include <QDateTime>
#include <QUuid>

namespace quarn {

QString LogonLock::timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

LogonLock::LogonLock(HostDatabase &database, QString computer, int projectId, QString userId, const HostColumnValues &extra)
    : m_database(database)
    , m_row{std::move(computer), projectId, std::move(userId), timeText(QDateTime::currentDateTime()),
            QUuid::createUuid().toString().toUpper()}
{
    QStringList columns{QStringLiteral("Computer"), QStringLiteral("ProjID"), QStringLiteral("UserID"),
                        QStringLiteral("LoginTime"), QStringLiteral("HostKey")};
    columns += extra.columns;
    platform::VariantList values{m_row.computer, m_row.projectId, m_row.userId, m_row.loginTime, m_row.hostKey};
    values += extra.values;
    QStringList marks;
    // One mark per value, so extra.columns and extra.values must match in length and order: two
    // extras give seven columns and seven marks.
    for (qsizetype i = 0; i < values.size(); ++i)
        marks.append(QStringLiteral("?"));
    m_database.exec(QStringLiteral("insert into LogonInfo (%1) values (%2)").arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                    values);
}

bool LogonLock::remove()
{
    if (m_removed)
        return false;
    const auto removed = m_database.exec(QStringLiteral("delete from LogonInfo where HostKey = ?"), {m_row.hostKey});
    // Reached only when exec() did not raise, so a failed delete can be tried again.
    m_removed = true;
    return removed > 0;
}

} // namespace quarn

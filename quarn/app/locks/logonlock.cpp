// Writing and removing the host's own lock row, safe to retry after a lost connection.
#include "quarn/app/locks/logonlock.h"

#include "quarn/app/host/hostdatabase.h"

#include "quarn/data/errorcodes.h"
#include "quarn/data/schema.h"

#include "platform/error.h"

#include <QDateTime>
#include <QUuid>

namespace quarn {

namespace {
// Whether a try that failed with `number` may have written the row all the same: the connection
// broke after the statement was sent. Any other failure (busy, cancelled, refused) rolled the
// statement back or never sent it.
bool mayHaveWritten(std::int32_t number)
{
    return number == data::errc::ConnectionLost;
}

// PostgreSQL takes the types of a select list's values from the values alone: each is cast to
// its column's type.
QString postgresType(const QString &column)
{
    static const QStringList texts{QStringLiteral("Computer"), QStringLiteral("UserID")};
    if (texts.contains(column))
        return QStringLiteral("text");
    if (column == QLatin1String("ProjID"))
        return QStringLiteral("integer");
    if (column == QLatin1String("LoginTime"))
        return QStringLiteral("timestamp");
    for (const data::HostColumn &c : data::hostColumns())
        if (column.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(c.postgresType);
    return QStringLiteral("text");
}
} // namespace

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
    const bool postgres = m_database.engine() == data::Engine::PostgreSql;
    QStringList marks;
    for (const QString &column : columns)
        marks.append(postgres ? QStringLiteral("cast(? as %1)").arg(postgresType(column)) : QStringLiteral("?"));
    const QString insert = QStringLiteral("insert into LogonInfo (%1) select %2 where not exists "
                                          "(select 1 from LogonInfo where HostKey = ?)")
                               .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    values.append(m_row.hostKey);

    bool mayExist = false;
    try {
        retryHostStatement(QStringLiteral("writing the logon lock"), [&] {
            try {
                m_database.exec(insert, values);
            } catch (const platform::Error &e) {
                mayExist = mayExist || mayHaveWritten(e.number());
                throw;
            }
        });
    } catch (const platform::Error &) {
        if (mayExist) {
            try {
                removeOnce();
            } catch (const platform::Error &e) {
                qWarning("quarn: the logon lock %s may have been left behind: %s", qPrintable(m_row.hostKey),
                         qPrintable(e.description().simplified()));
            }
        }
        throw;
    }
}

std::int64_t LogonLock::removeOnce()
{
    return m_database.exec(QStringLiteral("delete from LogonInfo where HostKey = ?"), {m_row.hostKey});
}

bool LogonLock::remove(RetryReport *report)
{
    if (m_removed)
        return false;
    std::int64_t removed = 0;
    // Deleting by the key twice is harmless: a retry after a lost answer finds nothing more.
    retryHostStatement(QStringLiteral("removing the logon lock"), [&] { removed += removeOnce(); }, report);
    m_removed = true;
    return removed > 0;
}

} // namespace quarn

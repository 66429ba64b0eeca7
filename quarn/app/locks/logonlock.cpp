// Writing and removing the host's own lock row, safe to retry after a lost connection.
#include "quarn/app/locks/logonlock.h"

#include "quarn/app/host/hostdatabase.h"

#include "quarn/data/errorcodes.h"

#include "platform/error.h"

#include <QDateTime>
#include <QRandomGenerator>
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

QString newProof()
{
    QByteArray raw(32, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}
} // namespace

QString LogonLock::timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

LogonLock::LogonLock(HostDatabase &database, QString computer, int projectId, QString userId, const HostColumnValues &extra,
                     int heartbeatSeconds)
    : m_database(database)
    , m_row{std::move(computer), projectId, std::move(userId), timeText(QDateTime::currentDateTime()),
            QUuid::createUuid().toString().toUpper()}
    , m_proof(newProof())
{
    QString insert;
    platform::VariantList values;
    if (m_database.engine() == data::Engine::PostgreSql) {
        // The server takes the user from the session's account and the session from itself; a
        // retry with the same key and proof finds the row written and leaves it.
        insert = QStringLiteral("select quarn_lock_take(cast(? as text), cast(? as integer), cast(? as timestamp), "
                                "cast(? as text), cast(? as text), cast(? as integer))");
        values = {m_row.computer, m_row.projectId, m_row.loginTime, m_row.hostKey, m_proof, heartbeatSeconds};
    } else {
        QStringList columns{QStringLiteral("Computer"), QStringLiteral("ProjID"), QStringLiteral("UserID"),
                            QStringLiteral("LoginTime"), QStringLiteral("HostKey")};
        columns += extra.columns;
        values = {m_row.computer, m_row.projectId, m_row.userId, m_row.loginTime, m_row.hostKey};
        values += extra.values;
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks.append(QStringLiteral("?"));
        insert = QStringLiteral("insert into LogonInfo (%1) select %2 where not exists "
                                "(select 1 from LogonInfo where HostKey = ?)")
                     .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        values.append(m_row.hostKey);
    }

    m_insert = insert;
    m_insertValues = values;
    bool mayExist = false;
    try {
        retryHostStatement(QStringLiteral("写入登录锁"), [&] {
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
                qWarning("quarn: 计算机 %s 上用户 %s 的登录锁可能留在了数据库中，请管理员检查用户登录管理：%s",
                         qPrintable(m_row.computer), qPrintable(m_row.userId),
                         qPrintable(e.description().simplified()));
            }
        }
        throw;
    }
}

void LogonLock::writeAgain()
{
    if (m_database.engine() == data::Engine::PostgreSql && !m_removed)
        m_database.exec(m_insert, m_insertValues);
}

std::int64_t LogonLock::removeOnce()
{
    // A logoff is no forced removal: nothing of it goes into the journal.
    if (m_database.engine() == data::Engine::PostgreSql)
        return m_database.scalar(QStringLiteral("select quarn_lock_release(cast(? as text), cast(? as text))"), {m_row.hostKey, m_proof})
            .toInt64();
    // SQLite: the journal's trigger records the removed row for an entry to come; a logoff has
    // none, and the record is dropped (an entry only ever takes rows recorded in its own
    // transaction, so one left behind by a failure here is never misread).
    const std::int64_t removed = m_database.exec(QStringLiteral("delete from LogonInfo where HostKey = ?"), {m_row.hostKey});
    try {
        m_database.exec(QStringLiteral("delete from ChangeJournalLock where EntryID is null and HostKey = ?"), {m_row.hostKey});
    } catch (const platform::Error &) {
    }
    return removed;
}

bool LogonLock::remove(RetryReport *report)
{
    if (m_removed)
        return false;
    std::int64_t removed = 0;
    // Deleting by the key twice is harmless: a retry after a lost answer finds nothing more.
    retryHostStatement(QStringLiteral("删除登录锁"), [&] { removed += removeOnce(); }, report);
    m_removed = true;
    return removed > 0;
}

} // namespace quarn

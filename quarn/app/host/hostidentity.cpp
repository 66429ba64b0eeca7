// Finding the logged-on user from the server's account, and refusing a --user that claims another.
#include "quarn/app/host/hostidentity.h"

#include "quarn/data/accounts.h"
#include "quarn/data/sqlconnection.h"

#include "platform/error.h"

namespace quarn::identity {

// Settles which user the session runs for, whether that user is an administrator and how the user
// is shown. On SQLite the first two answers rest on the caller's identifier alone; on another
// engine the session's account decides. displayName works from the identifier on either engine
// and, unlike the other two, turns database errors into a plain answer.
QString userIdFor(data::SqlConnection &connection, const QString &claimed, const QString &displayUrl)
{
    if (connection.engine() == data::Engine::Sqlite)
        return claimed;
    const QString source = QStringLiteral("Host(%1)").arg(displayUrl);
    const auto account = data::accounts::sessionAccount(connection);
    // The role is fetched only for the message. raise must not return, since the code below
    // dereferences account.
    if (!account) {
        const QString role = data::accounts::sessionRole(connection);
        platform::raise(NoAccount, source,
                        QStringLiteral("数据库角色 %1 在此数据库中没有账户。请数据库表的所有者运行："
                                       "quarn --database %2 --add-account %1 --user 用户标识")
                            .arg(role, displayUrl));
    }
    // The comparison is exact: with an account for A02, a claim of A01 or a02 is refused.
    if (!claimed.isEmpty() && claimed != account->userId)
        platform::raise(ClaimRefused, source,
                        QStringLiteral("--user %1 与服务器为数据库角色 %2 登记的用户标识 %3 不符"
                                       "（在 PostgreSQL 上，用户由服务器的登录决定，可以不给 --user）")
                            .arg(claimed, account->role, account->userId));
    return account->userId;
}

bool isAdministrator(data::SqlConnection &connection, const QString &userId)
{
    if (connection.engine() == data::Engine::Sqlite)
        return userId == AdministratorId;
    // A session without an account gives false here, not an error. The flag counts only when the
    // account belongs to the userId asked about.
    const auto account = data::accounts::sessionAccount(connection);
    return account && account->administrator && account->userId == userId;
}

QString displayName(data::SqlConnection &connection, const QString &userId)
{
    if (userId.isEmpty())
        return userId;
    bool numeric = false;
    // The identifier's form alone picks the table: 20230101 parses and is sought among students,
    // A01 does not and is sought among operators.
    const qlonglong student = userId.toLongLong(&numeric);
    try {
        // Both queries select the name first, so one format serves both: the demo's A01 becomes
        // zhangwei(张伟).
        const auto rs = numeric ? connection.executeWithValues(QStringLiteral("select name, academy from edustudents where ID = ?"),
                                                               {std::int64_t(student)})
                                : connection.executeWithValues(QStringLiteral("select CZYMC, CZYDM from Operator where CZYID = ?"),
                                                               {userId});
        if (rs.rows->state() == 0 || rs.rows->eof())
            return userId;
        // As the manager writes it: the second column, then the first in parentheses.
        return QStringLiteral("%1(%2)").arg(rs.rows->field(1).toTextOrEmpty(), rs.rows->field(0).toTextOrEmpty());
    } catch (const platform::Error &) {
        // Lookup tables of another shape: the identifier is still right.
        return userId;
    }
}

} // namespace quarn::identity

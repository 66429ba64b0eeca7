// Accounts of a shared PostgreSQL server and the grants that give each its rights (see accounts.h).
#include "accounts.h"

#include "errorcodes.h"
#include "lockfunctions.h"
#include "schema.h"
#include "sqlconnection.h"
#include "transaction.h"

#include "platform/error.h"

namespace quarn::data::accounts {

namespace {
const QString kSource = QStringLiteral("HostAccount");

// Every table of the host's whose rights the accounts' grants decide.
const QString kTables = QStringLiteral("LogonInfo, AuditProject, Operator, edustudents, HostAccount, ChangeJournal, "
                                       "ChangeJournalLock, LockRemoval, ServerTimeline");

// Runs a statement naming a role: the server quotes the name itself (format's %I).
void runForRole(SqlConnection &connection, const QString &pattern, const QString &role)
{
    // This takes two statements: the role goes to the server as a bound value, format() returns
    // the finished SQL with the name quoted where needed, and the next line runs that text. With
    // role a b, a pattern ending in "to %I" comes back ending in to "a b". The pattern sits
    // between single quotes unescaped, so it must hold no quote of its own.
    const auto text = connection.executeWithValues(QStringLiteral("select format('%1', ?::text)").arg(pattern), {role});
    connection.executeWithValues(text.rows->field(0).toText());
}

// Revoking what was never granted is no error, so earlier grants need not be known. The role must
// exist, though, and must not be the owner, whose own rights would go too; both callers check that
// first.
void takeBackRights(SqlConnection &connection, const QString &role)
{
    runForRole(connection, QStringLiteral("revoke all on %1 from %I").arg(kTables), role);
    runForRole(connection, QStringLiteral("revoke all on sequence changejournal_entryid_seq from %I"), role);
    runForRole(connection,
               QStringLiteral("revoke all on function %1 from %I")
                   .arg((lockfunctions::accountFunctions() + lockfunctions::administratorFunctions()).join(QStringLiteral(", "))),
               role);
}

void requireAccountTable(SqlConnection &connection)
{
    // to_regclass() gives null for a name it cannot find instead of failing, so a missing table
    // becomes false here and not an SQL error.
    const auto present = connection.executeWithValues(QStringLiteral("select to_regclass('hostaccount') is not null"));
    if (!present.rows->field(0).boolean())
        platform::raise(errc::DatabaseError, kSource,
                        QStringLiteral("数据库中没有账户表 HostAccount：请数据库表的所有者运行 quarn --database URL --create"));
}

// Accounts are kept under the current rules only: their grants name the current functions.
void requireCurrentRules(SqlConnection &connection)
{
    // The table is checked first so that a database without accounts gets that message and not the
    // one about old rules.
    requireAccountTable(connection);
    if (!hasCurrentRules(connection))
        platform::raise(errc::DatabaseError, kSource,
                        QStringLiteral("数据库中的规则是旧版的：请数据库表的所有者先运行 quarn --database URL --create，"
                                       "它会保留所有登录锁、账户与日志"));
}

bool isOwnerOrSuperuser(SqlConnection &connection, const QString &role)
{
    // USAGE holds for the owner itself and for a role that inherits the owner's rights, directly
    // or through other roles. An unknown role or a missing LogonInfo yields no row and so false,
    // which is why callers ask roleExists() as well.
    const auto rs = connection
                        .executeWithValues(QStringLiteral("select r.rolsuper or pg_has_role(r.oid, c.relowner, 'USAGE') "
                                                          "from pg_roles r, pg_class c "
                                                          "where r.rolname = ? and c.oid = to_regclass('logoninfo')"),
                                           {role})
                        .rows;
    return !rs->eof() && rs->field(0).boolean();
}

bool roleExists(SqlConnection &connection, const QString &role)
{
    return !connection.executeWithValues(QStringLiteral("select 1 from pg_roles where rolname = ?"), {role}).rows->eof();
}
} // namespace

// The order matters, and the list can run again: create policy has no "if not exists" form, so the
// policy is dropped first. Row level security is enabled but not forced, so the table's owner
// still sees every row.
QStringList schemaStatements()
{
    return {
        QStringLiteral("create table if not exists HostAccount ("
                       "RoleName text primary key, UserID text not null unique, "
                       "Administrator boolean not null default false)"),
        // Each account sees its own row only: who the administrators are is nobody's business.
        QStringLiteral("alter table HostAccount enable row level security"),
        QStringLiteral("drop policy if exists hostaccount_own on HostAccount"),
        QStringLiteral("create policy hostaccount_own on HostAccount for select using (RoleName = session_user)"),
    };
}

QString sessionRole(SqlConnection &connection)
{
    // session_user stays the authenticated login even after SET ROLE, unlike current_user.
    return connection.executeWithValues(QStringLiteral("select session_user::text")).rows->field(0).toText();
}

std::optional<Account> sessionAccount(SqlConnection &connection)
{
    // Must come first, because has_table_privilege() fails on a table that does not exist.
    requireAccountTable(connection);
    // A role that may not read the table has no account.
    if (!connection.executeWithValues(QStringLiteral("select has_table_privilege('hostaccount', 'select')")).rows->field(0).boolean())
        return std::nullopt;
    // The owner is not bound by the row policy and would see every account, so the query names the
    // session's role itself.
    const auto rows = connection
                          .executeWithValues(QStringLiteral("select RoleName, UserID, Administrator from HostAccount "
                                                            "where RoleName = session_user"))
                          .rows;
    if (rows->eof())
        return std::nullopt;
    return Account{rows->field(0).toText(), rows->field(1).toText(), rows->field(2).boolean()};
}

void grantRights(SqlConnection &connection, const Account &account)
{
    // The owner (or a member of it, or a superuser) holds every right already; taking them back
    // would lock it out of its own tables. (A BYPASSRLS role gets its grants like any other.)
    if (!roleExists(connection, account.role) || isOwnerOrSuperuser(connection, account.role))
        return;
    // Starting from nothing makes the result independent of the owner's earlier grants: an
    // administrator turned into a workstation account loses delete on LogonInfo and the journal
    // here, and gets only the account rights back.
    takeBackRights(connection, account.role);
    runForRole(connection, QStringLiteral("grant select on LogonInfo, AuditProject, Operator, edustudents, HostAccount to %I"),
               account.role);
    runForRole(connection,
               QStringLiteral("grant execute on function %1 to %I").arg(lockfunctions::accountFunctions().join(QStringLiteral(", "))),
               account.role);
    if (!account.administrator)
        return;
    runForRole(connection, QStringLiteral("grant delete on LogonInfo to %I"), account.role);
    runForRole(connection, QStringLiteral("grant select on ChangeJournal, ChangeJournalLock to %I"), account.role);
    runForRole(connection,
               QStringLiteral("grant execute on function %1 to %I")
                   .arg(lockfunctions::administratorFunctions().join(QStringLiteral(", "))),
               account.role);
}

QList<Account> all(SqlConnection &connection)
{
    // A row whose role has since been dropped from the server stays in the table but is left out
    // here.
    QList<Account> accounts;
    const auto rows = connection
                          .executeWithValues(QStringLiteral("select RoleName, UserID, Administrator from HostAccount "
                                                            "where RoleName in (select rolname from pg_roles) order by 1"))
                          .rows;
    for (; !rows->eof(); rows->moveNext())
        accounts.append({rows->field(0).toText(), rows->field(1).toText(), rows->field(2).boolean()});
    return accounts;
}

void add(SqlConnection &connection, const Account &account)
{
    if (account.role.isEmpty() || account.userId.isEmpty())
        platform::raise(errc::BadArguments, kSource, QStringLiteral("账户需要数据库角色和用户标识（--add-account 角色 --user 用户标识）"));
    if (account.userId.size() > lockfunctions::MaxUserIdLength)
        platform::raise(errc::BadArguments, kSource,
                        QStringLiteral("用户标识超过 %1 个字符：请改用较短的用户标识").arg(lockfunctions::MaxUserIdLength));
    requireCurrentRules(connection);
    inTransaction(connection, [&] {
        // One query answers two questions: no row means that the role or LogonInfo is missing,
        // true that the grants cannot bind the role. Unlike isOwnerOrSuperuser() it counts
        // BYPASSRLS too, since such a role reads past the row policy on HostAccount.
        const auto role = connection
                              .executeWithValues(
                                  QStringLiteral("select r.rolsuper or r.rolbypassrls "
                                                 "or pg_has_role(r.oid, c.relowner, 'USAGE') from pg_roles r, pg_class c "
                                                 "where r.rolname = ? and c.oid = to_regclass('logoninfo')"),
                                  {account.role})
                              .rows;
        if (role->eof())
            platform::raise(errc::DatabaseError, kSource,
                            QStringLiteral("服务器上没有数据库角色“%1”（或数据库中没有表 LogonInfo）：请先建立该角色，"
                                           "例如 createuser --pwprompt %1")
                                .arg(account.role));
        if (role->field(0).boolean() && !account.administrator)
            platform::raise(errc::DatabaseError, kSource,
                            QStringLiteral("数据库角色“%1”是超级用户、可绕过行级安全或拥有宿主的数据表，服务器无法把它限制在"
                                           "工作站的权限内：它的账户只能是管理员账户（--admin）")
                                .arg(account.role));
        // The role's own row is left out, so adding a role again with its present identifier
        // passes. If role a holds u1, adding a with u1 finds no holder, while adding b with u1
        // finds a and is refused with a's name rather than a bare unique-constraint error.
        const auto holder = connection
                                .executeWithValues(QStringLiteral("select RoleName from HostAccount where UserID = ? and RoleName <> ?"),
                                                   {account.userId, account.role})
                                .rows;
        if (!holder->eof())
            platform::raise(errc::DatabaseError, kSource,
                            QStringLiteral("用户标识 %1 已属于数据库角色“%2”：请选另一用户标识，或先移除那个账户")
                                .arg(account.userId, holder->field(0).toText()));
        connection.executeWithValues(QStringLiteral("insert into HostAccount (RoleName, UserID, Administrator) values (?, ?, ?) "
                                                    "on conflict (RoleName) do update set UserID = excluded.UserID, "
                                                    "Administrator = excluded.Administrator"),
                                     {account.role, account.userId, account.administrator});
        // Inside the same transaction as the row, so a failed grant leaves no account without its
        // rights.
        grantRights(connection, account);
    });
}

bool remove(SqlConnection &connection, const QString &role)
{
    requireCurrentRules(connection);
    bool had = false;
    inTransaction(connection, [&] {
        had = connection.executeWithValues(QStringLiteral("delete from HostAccount where RoleName = ?"), {role}).rowsChanged > 0;
        // Rights are taken back even when there was no account row, which clears leftover grants.
        // A dropped role is skipped because revoke fails on an unknown name, and the owner because
        // it would lose the rights on its own tables.
        if (roleExists(connection, role) && !isOwnerOrSuperuser(connection, role))
            takeBackRights(connection, role);
    });
    return had;
}

} // namespace quarn::data::accounts

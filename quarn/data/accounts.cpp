// Adding, replacing and removing accounts, and reading the account of this session's role.
#include "accounts.h"

#include "errorcodes.h"
#include "sqlconnection.h"

#include "platform/error.h"

namespace quarn::data::accounts {

namespace {
const QString kSource = QStringLiteral("HostAccount");

// The account of the role this session logged in as; SET ROLE does not change it.
const QString kOwnUserId = QStringLiteral("(select a.UserID from HostAccount a where a.RoleName = session_user)");

// A group role, made unless the cluster has it (another database's --create may be making it at
// the same moment: then its name is taken by the time this one tries).
QString groupRole(const char *name)
{
    return QStringLiteral("do $$begin "
                          "if not exists (select 1 from pg_roles where rolname = '%1') then create role %1 nologin; end if; "
                          "exception when duplicate_object or unique_violation then null; "
                          "end$$")
        .arg(QLatin1String(name));
}

QStringList policy(const QString &name, const QString &table, const QString &definition)
{
    return {QStringLiteral("drop policy if exists %1 on %2").arg(name, table),
            QStringLiteral("create policy %1 on %2 %3").arg(name, table, definition)};
}

template<class F>
void inTransaction(SqlConnection &connection, F &&work)
{
    connection.executeWithValues(QStringLiteral("begin"));
    try {
        work();
    } catch (...) {
        try {
            connection.executeWithValues(QStringLiteral("rollback"));
        } catch (const platform::Error &) {
            // The failure that brought us here is the one to report.
        }
        throw;
    }
    connection.executeWithValues(QStringLiteral("commit"));
}

// Runs a statement naming roles: the server quotes the names itself (format's %I).
void runWithRoleNames(SqlConnection &connection, const QString &pattern, const platform::VariantList &names)
{
    QString placeholders;
    for (qsizetype i = 0; i < names.size(); ++i)
        placeholders += QStringLiteral(", ?::text");
    const auto text = connection.executeWithValues(QStringLiteral("select format('%1'%2)").arg(pattern, placeholders), names);
    connection.executeWithValues(text.rows->field(0).toText());
}

void requireAccountTable(SqlConnection &connection)
{
    const auto present = connection.executeWithValues(QStringLiteral("select to_regclass('hostaccount') is not null"));
    if (!present.rows->field(0).boolean())
        platform::raise(errc::DatabaseError, kSource,
                        QStringLiteral("the database has no account table HostAccount: the owner of the host's tables "
                                       "makes it with quarn --database URL --create"));
}
} // namespace

QStringList schemaStatements()
{
    const QString own = QStringLiteral("UserID = %1").arg(kOwnUserId);
    const QString administrator =
        QStringLiteral("exists (select 1 from HostAccount a where a.RoleName = session_user and a.Administrator)");
    QStringList s{
        QStringLiteral("create table if not exists HostAccount ("
                       "RoleName text primary key, UserID text not null unique, "
                       "Administrator boolean not null default false)"),
        groupRole(UsersRole),
        groupRole(AdministratorsRole),
        // Nothing for anyone but the owner, then exactly what an account needs.
        QStringLiteral("revoke all on LogonInfo, AuditProject, Operator, edustudents, HostAccount, ChangeJournal from public"),
        QStringLiteral("grant select, insert, update, delete on LogonInfo to quarn_users"),
        QStringLiteral("grant select on AuditProject, Operator, edustudents, HostAccount to quarn_users"),
        QStringLiteral("grant select, insert on ChangeJournal to quarn_users"),
        QStringLiteral("grant usage on sequence changejournal_entryid_seq to quarn_users"),
        QStringLiteral("alter table LogonInfo enable row level security"),
        QStringLiteral("alter table ChangeJournal enable row level security"),
    };
    s += policy(QStringLiteral("logoninfo_read"), QStringLiteral("LogonInfo"), QStringLiteral("for select to quarn_users using (true)"));
    s += policy(QStringLiteral("logoninfo_add_own"), QStringLiteral("LogonInfo"),
                QStringLiteral("for insert to quarn_users with check (%1)").arg(own));
    // Its own row only, and it stays its own (the host may keep its lock up to date).
    s += policy(QStringLiteral("logoninfo_change_own"), QStringLiteral("LogonInfo"),
                QStringLiteral("for update to quarn_users using (%1) with check (%1)").arg(own));
    s += policy(QStringLiteral("logoninfo_remove_own"), QStringLiteral("LogonInfo"),
                QStringLiteral("for delete to quarn_users using (%1)").arg(own));
    // Both: membership of the group role (cluster-wide) and this database's account saying so.
    s += policy(QStringLiteral("logoninfo_remove_any"), QStringLiteral("LogonInfo"),
                QStringLiteral("for delete to quarn_admins using (%1)").arg(administrator));
    s += policy(QStringLiteral("changejournal_read"), QStringLiteral("ChangeJournal"),
                QStringLiteral("for select to quarn_users using (true)"));
    s += policy(QStringLiteral("changejournal_add_own"), QStringLiteral("ChangeJournal"),
                QStringLiteral("for insert to quarn_users with check (%1)").arg(own));
    return s;
}

QString sessionRole(SqlConnection &connection)
{
    return connection.executeWithValues(QStringLiteral("select session_user::text")).rows->field(0).toText();
}

std::optional<Account> sessionAccount(SqlConnection &connection)
{
    requireAccountTable(connection);
    // Only accounts (members of quarn_users) may read the table: a role that may not has none.
    if (!connection.executeWithValues(QStringLiteral("select has_table_privilege('hostaccount', 'select')")).rows->field(0).boolean())
        return std::nullopt;
    const auto rows = connection
                          .executeWithValues(QStringLiteral("select RoleName, UserID, Administrator from HostAccount "
                                                            "where RoleName = session_user"))
                          .rows;
    if (rows->eof())
        return std::nullopt;
    return Account{rows->field(0).toText(), rows->field(1).toText(), rows->field(2).boolean()};
}

void add(SqlConnection &connection, const Account &account)
{
    if (account.role.isEmpty() || account.userId.isEmpty())
        platform::raise(errc::BadArguments, kSource, QStringLiteral("an account needs a role and a user identifier"));
    requireAccountTable(connection);
    inTransaction(connection, [&] {
        const auto role = connection
                              .executeWithValues(
                                  QStringLiteral("select r.rolsuper or r.rolbypassrls "
                                                 "or pg_has_role(r.oid, c.relowner, 'USAGE') from pg_roles r, pg_class c "
                                                 "where r.rolname = ? and c.oid = to_regclass('logoninfo')"),
                                  {account.role})
                              .rows;
        if (role->eof())
            platform::raise(errc::DatabaseError, kSource,
                            QStringLiteral("the server has no role \"%1\" (or the database no table LogonInfo): make the "
                                           "role first, e.g. createuser --pwprompt %1")
                                .arg(account.role));
        if (role->field(0).boolean() && !account.administrator)
            platform::raise(errc::DatabaseError, kSource,
                            QStringLiteral("role \"%1\" is a superuser, may bypass row-level security or owns the host's "
                                           "tables, so the server cannot hold it to a workstation's rights: its account "
                                           "can only be an administrator's (--admin)")
                                .arg(account.role));
        const auto holder = connection
                                .executeWithValues(QStringLiteral("select RoleName from HostAccount where UserID = ? and RoleName <> ?"),
                                                   {account.userId, account.role})
                                .rows;
        if (!holder->eof())
            platform::raise(errc::DatabaseError, kSource,
                            QStringLiteral("the user identifier %1 already belongs to role \"%2\"")
                                .arg(account.userId, holder->field(0).toText()));
        connection.executeWithValues(QStringLiteral("insert into HostAccount (RoleName, UserID, Administrator) values (?, ?, ?) "
                                                    "on conflict (RoleName) do update set UserID = excluded.UserID, "
                                                    "Administrator = excluded.Administrator"),
                                     {account.role, account.userId, account.administrator});
        runWithRoleNames(connection, QStringLiteral("grant %I to %I"), {QString::fromLatin1(UsersRole), account.role});
        runWithRoleNames(connection, account.administrator ? QStringLiteral("grant %I to %I") : QStringLiteral("revoke %I from %I"),
                         {QString::fromLatin1(AdministratorsRole), account.role});
    });
}

bool remove(SqlConnection &connection, const QString &role)
{
    requireAccountTable(connection);
    bool had = false;
    inTransaction(connection, [&] {
        had = connection.executeWithValues(QStringLiteral("delete from HostAccount where RoleName = ?"), {role}).rowsChanged > 0;
        const auto exists = connection.executeWithValues(QStringLiteral("select 1 from pg_roles where rolname = ?"), {role}).rows;
        if (exists->eof())
            return;
        for (const char *group : {UsersRole, AdministratorsRole})
            runWithRoleNames(connection, QStringLiteral("revoke %I from %I"), {QString::fromLatin1(group), role});
    });
    return had;
}

} // namespace quarn::data::accounts

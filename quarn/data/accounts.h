// Accounts on a shared PostgreSQL server: which login role runs the host for which user, and
// who is an administrator, kept by the owner and enforced by the server's own rules.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quarn::data {

class SqlConnection;

// Who may do what on a shared PostgreSQL server, decided by the server itself. Every login role
// that runs a host has an account: a row of HostAccount, which maps the role to the user
// identifier the host runs for, and membership in the group role quarn_users (administrators
// also in quarn_admins). The owner of the host's tables (the role that made them) keeps the
// accounts; row-level security and grants do the rest:
//   LogonInfo      every account reads all rows; inserts, updates and deletes only rows with its
//                  own UserID; an administrator deletes any row.
//   AuditProject, Operator, edustudents, HostAccount: read only.
//   ChangeJournal  read; an account adds entries with its own UserID only, stamped with the
//                  server's time; nobody changes or removes one (a trigger refuses it).
// Only the owner may alter the tables, drop their triggers or switch the rules off; the owner
// (and a superuser) is not bound by row-level security, so it can only be an administrator.
namespace accounts {

inline constexpr char Table[] = "HostAccount";
inline constexpr char UsersRole[] = "quarn_users";
inline constexpr char AdministratorsRole[] = "quarn_admins";

// The account table, the group roles (made when the cluster has none yet) and the rules, for a
// database whose other tables exist. Each can be run again: policies are replaced.
QStringList schemaStatements();

struct Account
{
    QString role;
    QString userId;
    bool administrator = false;
};

// The role the server authenticated this session as (session_user).
QString sessionRole(SqlConnection &connection);

// The account of the session's role, or nullopt when it has none (or the role is no member of
// quarn_users, which an account always is). Raises platform::Error when the
// database has no account table (made by an older host, or never by --create).
std::optional<Account> sessionAccount(SqlConnection &connection);

// Maps `account.role` to its identifier and gives it the account's rights, in one transaction;
// an existing account of the role is replaced. Refused (platform::Error): a role the server
// does not know, an identifier that belongs to another role, and a workstation (non-
// administrator) account for a role that row-level security does not bind (superuser,
// BYPASSRLS, owner of the tables or a member of the owner). Needs the owner's rights.
void add(SqlConnection &connection, const Account &account);

// Removes the role's account and its memberships of the two group roles; returns whether it
// had an account. The role itself stays. Raises platform::Error.
bool remove(SqlConnection &connection, const QString &role);

} // namespace accounts
} // namespace quarn::data

// Accounts on a shared PostgreSQL server: which login role runs the host for which user, and
// who is an administrator, kept by the owner and enforced by the server's own rules.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quarn::data {

class SqlConnection;

// Every login role that runs a host has an account: a row of HostAccount that maps the role to the
// user identifier the host runs for, and says whether it is an administrator's. The owner of the
// host's tables keeps the accounts and grants each account's role exactly its rights on the
// owner's own tables and functions; no group role, no membership, nothing outside this database,
// so the accounts of one database never change another's:
//   every account  reads LogonInfo (every lock), AuditProject, Operator, edustudents and its own
//                  row of HostAccount; runs quarn_lock_take/renew/release for its own lock
//                  (lockfunctions.h). No INSERT, UPDATE, DELETE or TRUNCATE on any table, so no
//                  LOCK TABLE above ROW SHARE and no FOR UPDATE on a row.
//   administrator  also DELETE on LogonInfo (the module's statements), reads ChangeJournal and
//                  ChangeJournalLock, runs quarn_sweep_lock.
// The journal is written by the server (journal.h). The owner (and a superuser) is bound by none
// of this, so its account can only be an administrator's.
namespace accounts {

// The account table and its rules, for a database whose other tables exist. Can be run again.
QStringList schemaStatements();

struct Account
{
    QString role;
    QString userId;
    bool administrator = false;
};

// The role the server authenticated this session as (session_user).
QString sessionRole(SqlConnection &connection);

// The account of the session's role, or nullopt when it has none. Raises platform::Error when the
// database has no account table (made by an older host, or never by --create).
std::optional<Account> sessionAccount(SqlConnection &connection);

// The grants that give `account.role` exactly its account's rights, after taking back whatever
// the owner had granted it on the host's tables and functions before. For the schema's
// transaction (when the rules are made anew, every account's grants are made again).
void grantRights(SqlConnection &connection, const Account &account);

// Every account of the database, by role.
QList<Account> all(SqlConnection &connection);

// Maps `account.role` to its identifier and gives it the account's rights, in one transaction;
// an existing account of the role is replaced. Refused (platform::Error): a role the server
// does not know, an identifier that belongs to another role or is longer than 64 characters, and
// a workstation (non-administrator) account for a role that the rules cannot bind (superuser,
// BYPASSRLS, owner of the tables or a member of the owner). Needs the owner's rights, nothing more.
void add(SqlConnection &connection, const Account &account);

// Removes the role's account and every right the owner granted it here; returns whether it had an
// account. The role itself stays. Raises platform::Error.
bool remove(SqlConnection &connection, const QString &role);

} // namespace accounts
} // namespace quarn::data

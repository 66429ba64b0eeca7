// Who the host runs for: on SQLite the --user given, on PostgreSQL the account of the role the
// server authenticated, and the display name shown for a user.
#pragma once

#include <QString>

#include <cstdint>

namespace quarn::data {
class SqlConnection;
}

namespace quarn::identity {

// Start-up refusals, so that the program can tell a wrong command line (exit 2) from a role the
// server has no account for (exit 1).
inline constexpr std::int32_t NoAccount = std::int32_t(0x80070005u);    // access denied
inline constexpr std::int32_t ClaimRefused = std::int32_t(0x80070057u); // invalid argument

// The user identifier the host runs for. On PostgreSQL it is the server's word: the identifier
// of the account of the role the server authenticated; `claimed` (--user) may be empty or must
// be that same identifier. On SQLite, which has no users, it is `claimed`. Raises
// platform::Error (NoAccount, ClaimRefused, or the database's error).
QString userIdFor(data::SqlConnection &connection, const QString &claimed, const QString &displayUrl);

// The administrator's user identifier: the one user the logon manager admits.
inline const QString AdministratorId = QStringLiteral("5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14");

// Whether the host runs for an administrator. On PostgreSQL the server's word (the session's
// account says so); on SQLite, which has no users, whether `userId` is AdministratorId. Raises
// platform::Error.
bool isAdministrator(data::SqlConnection &connection, const QString &userId);

// The user as the logon manager shows one: an operator as code(name), a student as
// academy(name); `userId` itself when neither table knows it or they cannot be read.
QString displayName(data::SqlConnection &connection, const QString &userId);

} // namespace quarn::identity

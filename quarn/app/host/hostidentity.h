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

} // namespace quarn::identity

// The error numbers the data layer raises (platform::Error's number) where the engine gives none
// of its own, and which of them a caller may retry. One list, so that the host, the module and
// the tests compare against the same values.
#pragma once

#include <cstdint>

namespace quarn::data {

namespace errc {
// A database failure that carries no numeric code of the engine's own (PostgreSQL's codes are
// five-character SQLSTATEs; they go into the description instead).
inline constexpr std::int32_t DatabaseError = std::int32_t(0x80004005u);
// The statement text was refused before it reached the engine, or the engine found errors in it.
inline constexpr std::int32_t CommandTextRefused = std::int32_t(0x80040E14u);
// A call's arguments are of the wrong kind or out of range (the classic recordset number).
inline constexpr std::int32_t BadArguments = 3001;
// Wrong number of arguments.
inline constexpr std::int32_t WrongArgumentCount = 450;
// The server wants a password and none was given: neither PGPASSWORD nor the password file had
// one, nor the caller (the classic "authentication failed" number).
inline constexpr std::int32_t PasswordRequired = std::int32_t(0x80040E4Du);
// The database is busy: a lock wait or a statement ran past its bound (waitbounds.h). SQLite's
// own code for a busy database, used for both engines.
inline constexpr std::int32_t DatabaseBusy = 5;
// The connection to the server broke while a statement ran: the statement may have reached the
// server, so it is not sent again.
inline constexpr std::int32_t ConnectionLost = std::int32_t(0x80040201u);
// The connection was gone and could not be made again; the statement was not sent.
inline constexpr std::int32_t ConnectionRefused = std::int32_t(0x80040202u);
// The statement was ended, or not started, because the host is exiting.
inline constexpr std::int32_t StatementCancelled = std::int32_t(0x80040203u);

// The SQLite file to open does not exist or is empty, and making a new one was not asked for.
inline constexpr std::int32_t NoDatabaseFile = std::int32_t(0x80040204u);

// A recordset that reads rows as it moves was asked to go back to its first row from a later one.
inline constexpr std::int32_t CannotFetchBackwards = std::int32_t(0x80040E24u);

// Whether a statement of the host's own that failed with `number` may be tried again: the
// connection broke or the database was busy. What a retry may then meet twice is the caller's
// to make harmless (the logon lock is keyed by the host's own key).
constexpr bool isTransient(std::int32_t number)
{
    return number == DatabaseBusy || number == ConnectionLost || number == ConnectionRefused;
}
} // namespace errc

} // namespace quarn::data

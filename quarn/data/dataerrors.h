#pragma once

#include <QString>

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
} // namespace errc

// `text` with anything that could be a connection secret masked: the value of PGPASSWORD, every
// secret handed to maskSecret() and any "password=..." item. Error texts pass through here
// before anyone sees them.
QString withoutSecrets(QString text);

// Masks `secret` in every later withoutSecrets() text: for a password that was typed in, which
// no environment variable holds. Kept for the life of the process.
void maskSecret(const QString &secret);

} // namespace quarn::data

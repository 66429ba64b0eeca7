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
} // namespace errc

// `text` with anything that could be a connection secret masked: the value of PGPASSWORD and
// any "password=..." item. Error texts pass through here before anyone sees them.
QString withoutSecrets(QString text);

} // namespace quarn::data

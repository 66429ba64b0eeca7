// Writing values into SQL text safely: quotes doubled, text and binary literals.
#pragma once

#include "export.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Appends `text` to `out` with every single quote doubled, so that inside a quoted SQL text
// literal it stays data.
PLATFORM_EXPORT void appendQuotesDoubled(QString &out, QStringView text);
// The same for a caller that writes its text at its final size: how many characters `text` takes
// with its quotes doubled, and writing them to `out` (returns the end of what was written).
PLATFORM_EXPORT qsizetype quotesDoubledSize(QStringView text);
PLATFORM_EXPORT char16_t *writeQuotesDoubled(char16_t *out, QStringView text);
// `text` as an SQL text literal: in single quotes, each single quote inside doubled.
PLATFORM_EXPORT QString sqlTextLiteral(QStringView text);
// `bytes` as the SQL binary literal X'…' (upper-case hexadecimal digits, two a byte).
PLATFORM_EXPORT QString sqlBinaryLiteral(const QByteArray &bytes);

} // namespace platform

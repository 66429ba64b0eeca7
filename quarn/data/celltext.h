#pragma once

#include <QString>

namespace quarn::data {

// Raises platform::Error for a text cell whose bytes are not valid UTF-8 (see
// BufferedRecordset::appendText()). `column` is the engine's UTF-8 name of the column.
[[noreturn]] void raiseInvalidUtf8(const char *column, const QString &source);

} // namespace quarn::data

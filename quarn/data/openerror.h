// The error raised when a connection cannot be opened or reopened, on either engine: one form for
// the engine's code and reason, with secrets masked.
#pragma once

#include <QString>

namespace quarn::data {

// Raises platform::Error for a failure to open or reopen a connection: the engine's numeric
// `code` when it gives one (0 when not), its `text` (never empty, never with a secret) after
// `lead`.
[[noreturn]] void raiseOpenError(int code, const QString &text, const QString &source, const QString &lead);

} // namespace quarn::data

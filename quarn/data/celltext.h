#pragma once

#include <QString>

namespace quarn::data {

// A text cell as a QString, only when its bytes are valid UTF-8. Decoding anything else would put
// replacement characters in place of the bytes, and the shown text would then equal another row's
// (a delete by that text hits the wrong row); so it raises platform::Error naming the column.
// `column` is the engine's UTF-8 name of the column, read only for that message.
// `above`, when given, is the same column's text in the previous row: an equal text shares its
// storage, so a column of repeated names (a listing ordered by them) holds one copy per run.
QString exactUtf8Text(const char *data, qsizetype size, const char *column, const QString &source,
                      const QString *above = nullptr);

} // namespace quarn::data

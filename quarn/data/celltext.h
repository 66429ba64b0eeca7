#pragma once

#include <QString>

namespace quarn::data {

// A text cell as a QString, only when its bytes are valid UTF-8. Decoding anything else would put
// replacement characters in place of the bytes, and the shown text would then equal another row's
// (a delete by that text hits the wrong row); so it raises platform::Error naming the column.
QString exactUtf8Text(const char *data, qsizetype size, const QString &column, const QString &source);

} // namespace quarn::data

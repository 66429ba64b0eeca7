#pragma once

#include <QSqlError>
#include <QString>

namespace quarn::data {

// Raises platform::Error for a QtSql failure to open or reopen a connection: the engine's
// numeric code when it gives one, its text (never empty, never with a secret) after `lead`.
[[noreturn]] void raiseOpenError(const QSqlError &error, const QString &source, const QString &lead);

} // namespace quarn::data

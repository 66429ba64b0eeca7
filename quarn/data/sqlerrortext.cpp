/*
 * Turns a QtSql open failure into one raised error, falling back from the database's words to the
 * driver's, then to a fixed phrase.
 */
#include "sqlerrortext.h"

#include "dataerrors.h"

#include "platform/error.h"

namespace quarn::data {

void raiseOpenError(const QSqlError &error, const QString &source, const QString &lead)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("no reason given by the database driver");
    // Code "14" is kept; "08P01", an empty code or 0 gives DatabaseError.
    platform::raise(numeric && code ? code : errc::DatabaseError, source,
                    withoutSecrets(QStringLiteral("%1: %2").arg(lead, text)));
}

} // namespace quarn::data

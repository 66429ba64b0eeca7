// The error raised when a connection cannot be opened or reopened.
#include "openerror.h"

#include "errorcodes.h"
#include "secretmask.h"

#include "platform/error.h"

namespace quarn::data {

void raiseOpenError(int code, const QString &text, const QString &source, const QString &lead)
{
    QString reason = text.trimmed();
    if (reason.isEmpty())
        reason = QStringLiteral("no reason given by the database driver");
    platform::raise(code ? code : errc::DatabaseError, source,
                    withoutSecrets(QStringLiteral("%1: %2").arg(lead, reason)));
}

} // namespace quarn::data

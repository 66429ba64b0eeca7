// The error raised for a text cell that is not valid UTF-8.
#include "utf8check.h"

#include "errorcodes.h"

#include "platform/error.h"

namespace quarn::data {

void raiseInvalidUtf8(const char *column, const QString &source)
{
    platform::raise(errc::DatabaseError, source,
                    QStringLiteral("the text in column %1 is not valid UTF-8, so it can be neither shown nor "
                                   "matched exactly")
                        .arg(QString::fromUtf8(column)));
}

} // namespace quarn::data

// Logging a failure that reached the dispatch barrier.
#include "dispatchguard.h"

#include "error.h"

#include <QtGlobal>

namespace platform {

void logDroppedFailure(const char *where) noexcept
{
    try {
        const Error e = currentError(QString());
        qWarning("%s: error %d (%s): %s", where, int(e.number()), qUtf8Printable(e.source()),
                 qUtf8Printable(e.description()));
    } catch (...) {
        // Not even the log line could be made (no memory left): nothing more can be done here.
    }
}

} // namespace platform

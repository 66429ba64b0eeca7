// The barrier between our code and Qt's event dispatch: nothing may throw into Qt, so whatever
// still escapes is logged and dropped there.
#pragma once

#include "export.h"

namespace platform {

// Writes to the log what the exception being handled was, with `where`; call it only inside a
// catch block. Never throws.
PLATFORM_EXPORT void logDroppedFailure(const char *where) noexcept;

// The barrier for code that Qt's event dispatch runs (a slot, an event handler, a signal emitted
// from one): no exception may pass into Qt, so whatever escapes `code` is logged and dropped.
// Handlers that report their own failures leave nothing for it; what still arrives is a fault.
template<class Code>
void guardDispatch(const char *where, Code &&code) noexcept
{
    try {
        code();
    } catch (...) {
        logDroppedFailure(where);
    }
}

} // namespace platform

// The classic Format call for date-times, as the window shows logon times.
#pragma once

#include "variant.h"

namespace platform {

// The value formatted with the pattern "yyyy-mm-dd hh:mm:ss", as the classic Format call does it:
// a date-time, or a text in one of the ISO forms DateTime::parse() reads, is written in the
// pattern; any other text, and a number, is shown as stored; Empty is ""; Null raises 94.
// No time-zone conversion takes place.
PLATFORM_EXPORT QString formatDateTime(const Variant &value);
// The same for a value about to go (a field read): a text that is shown as it is stored is moved
// out of it, not shared. Afterwards the value holds an empty text in place of such a text.
PLATFORM_EXPORT QString formatDateTime(Variant &&value);
// The same, written into `shown`, whose storage is reused where it has room and is not shared:
// for a caller that shows one value after another. On a failure `shown` is left as it was.
PLATFORM_EXPORT void formatDateTime(Variant &&value, QString &shown);

} // namespace platform

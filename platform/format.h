// The classic Format call for date-times, as the window shows logon times.
#pragma once

#include "variant.h"

namespace platform {

// The value formatted with the pattern "yyyy-mm-dd hh:mm:ss", as the classic Format call does it:
// a date-time, or a text in one of the ISO forms DateTime::parse() reads, is written in the
// pattern; any other text, and a number, is shown as stored; Empty is ""; Null raises 94.
// No time-zone conversion takes place.
PLATFORM_EXPORT QString formatDateTime(const Variant &value);

} // namespace platform

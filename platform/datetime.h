// Stored dates and times without a time zone, and the text forms they are read from and shown
// in, so that a value reads back exactly as it was written.
#pragma once

#include "export.h"

#include <QString>

#include <compare>
#include <cstdint>
#include <optional>

namespace platform {

// A calendar date and time of day as stored, with no time zone: nothing here ever converts it
// through the machine's zone, so a value reads back exactly as it was written.
struct PLATFORM_EXPORT DateTime
{
    std::int32_t year = 1899;
    std::int8_t month = 12;
    std::int8_t day = 30;
    std::int8_t hour = 0;
    std::int8_t minute = 0;
    std::int8_t second = 0;
    std::int32_t microsecond = 0;

    bool isValid() const;
    bool hasTime() const { return hour || minute || second || microsecond; }

    // Reads the usual ISO forms: "yyyy-mm-dd", "yyyy-mm-dd hh:mm", "yyyy-mm-dd hh:mm:ss", with 'T'
    // instead of the blank, with fractional seconds (up to six digits are kept), and with a
    // trailing "Z" or "+hh:mm" zone suffix, which is ignored: the value is shown as written.
    // Surrounding blanks are allowed. An impossible date (2024-02-30) or any other text: nullopt.
    static std::optional<DateTime> parse(QStringView text);
    // The same for Latin-1 text, as parse(QString::fromLatin1(text)) reads it, without making
    // that string.
    static std::optional<DateTime> parse(QLatin1StringView text);

    // "yyyy-mm-dd hh:mm:ss", four-digit year, 24-hour clock, each other part two digits.
    QString toDisplayString() const;
    // Writes the 19 characters of toDisplayString() to `out`, which must have room for them.
    void writeDisplay(char16_t *out) const;

    friend bool operator==(const DateTime &, const DateTime &) = default;
    friend auto operator<=>(const DateTime &, const DateTime &) = default;
};

} // namespace platform

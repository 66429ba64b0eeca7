// Reading and showing logon times. The whole input is a stored text (UTF-8); its first eleven
// bytes are also taken as the fields of a stored date-time.
#include "fuzzcheck.h"

#include "platform/datetime.h"
#include "platform/format.h"
#include "platform/variant.h"

#include <QDate>
#include <QRegularExpression>

#include <cstring>

using fuzzcheck::check;
using platform::DateTime;
using platform::Variant;

namespace {

// The forms DateTime::parse() promises to read, checked with a regular expression and QDate
// instead of its own scanner.
std::optional<DateTime> readIso(const QString &text)
{
    // The time is optional, and so are its seconds; a zone may only follow a time. The zone is
    // matched but not captured, so it never shifts the value: "2024-05-06 07:08+02:00" reads as
    // 07:08.
    static const QRegularExpression form(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[ T]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.([0-9]+))?)?(?:Z|[+-][0-9]{2}:?[0-9]{2})?)?$"));
    const auto m = form.match(QStringView(text).trimmed().toString());
    if (!m.hasMatch())
        return std::nullopt;
    DateTime dt;
    dt.year = m.captured(1).toInt();
    dt.month = std::int8_t(m.captured(2).toInt());
    dt.day = std::int8_t(m.captured(3).toInt());
    // A group that took no part in the match is captured as an empty text, which toInt() turns
    // into 0; a date alone thus gets midnight.
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    // Checked as int, before the narrowing below. QDate knows month lengths and leap years and has
    // no year 0, so "0000-01-01" is refused; so is second 60.
    if (!QDate::isValid(dt.year, dt.month, dt.day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    dt.hour = std::int8_t(hour);
    dt.minute = std::int8_t(minute);
    dt.second = std::int8_t(second);
    // Padded on the right and cut to six digits, never rounded: "5" gives 500000, "1234567" gives
    // 123456, and no fraction gives 0.
    dt.microsecond = (m.captured(7) + QStringLiteral("000000")).left(6).toInt();
    return dt;
}

// Used in failure details; unlike the display it includes the microseconds.
QString fields(const DateTime &dt)
{
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
        .arg(dt.year)
        .arg(dt.month)
        .arg(dt.day)
        .arg(dt.hour)
        .arg(dt.minute)
        .arg(dt.second)
        .arg(dt.microsecond);
}

// A valid value shows in 19 characters that read back as the value to the second.
void checkShown(const DateTime &dt)
{
    const QString shown = dt.toDisplayString();
    check(shown.size() == 19, "the display is not 19 characters", shown);
    // The display carries no fraction, so it is dropped before comparing.
    DateTime toSecond = dt;
    toSecond.microsecond = 0;
    check(DateTime::parse(shown) == toSecond, "the display does not read back", shown + u' ' + fields(dt));
    check(platform::formatDateTime(Variant(dt)) == shown, "formatDateTime shows a date-time differently", shown);
    const QString text = Variant(dt).toText();
    // Without a time of day the text is just the date, the first 10 of the 19 characters.
    check(text == (dt.hasTime() ? shown : shown.left(10)), "a date-time's text is not its display", text);
}

void checkText(const QString &text)
{
    const auto parsed = DateTime::parse(text);
    const auto expected = readIso(text);
    // Compares optionals: both refusing the text counts as agreement, one refusing it does not.
    check(parsed == expected, "parse disagrees with the ISO forms",
          text + u'\n' + (parsed ? fields(*parsed) : QStringLiteral("nothing")) + u'\n'
              + (expected ? fields(*expected) : QStringLiteral("nothing")));
    if (parsed) {
        check(parsed->isValid(), "parse gave an invalid value", text);
        checkShown(*parsed);
        check(platform::formatDateTime(Variant(text)) == parsed->toDisplayString(),
              "formatDateTime shows a date text differently", text);
    } else {
        check(platform::formatDateTime(Variant(text)) == text, "a text that is no date is not shown as stored", text);
    }
}

// Reads offsets 0 to 10, so the caller must make sure of eleven bytes: year in 0-1, month to
// second in 2-6, microsecond in 7-10.
void checkStoredFields(const std::uint8_t *data)
{
    std::int16_t year;
    std::int32_t microsecond;
    std::memcpy(&year, data, sizeof year);
    // Copied with memcpy because offset 7 need not be aligned for an int32_t.
    std::memcpy(&microsecond, data + 7, sizeof microsecond);
    DateTime dt;
    dt.year = year;
    // Bytes above 127 become negative here, which reaches field values that no parsed text can
    // give.
    dt.month = std::int8_t(data[2]);
    dt.day = std::int8_t(data[3]);
    dt.hour = std::int8_t(data[4]);
    dt.minute = std::int8_t(data[5]);
    dt.second = std::int8_t(data[6]);
    dt.microsecond = microsecond;
    // Only a valid value has to read back; any other must merely keep the display's width.
    if (dt.isValid())
        checkShown(dt);
    else
        check(dt.toDisplayString().size() == 19, "an invalid value's display is not 19 characters");
}

// The same bytes read as Latin-1, straight and through a QString, must give the same value.
void checkLatin1(const std::uint8_t *data, std::size_t size)
{
    // Each byte is one character here, so bytes that are not valid UTF-8 reach the parser as they
    // are, unlike in checkText().
    const QLatin1StringView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text(bytes);
    check(DateTime::parse(bytes) == DateTime::parse(text), "Latin-1 text reads otherwise than its QString", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkText(fuzzcheck::utf8(data, size));
    checkLatin1(data, size);
    if (size >= 11)
        checkStoredFields(data);
    return 0;
}

// Reading and writing stored date-times; the common "yyyy-mm-dd hh:mm:ss" form is read directly,
// since every listed lock has one.
#include "datetime.h"

namespace platform {

namespace {
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// One UTF-16 unit of either kind of text, so that one reader serves both.
char16_t unitAt(QStringView s, qsizetype i) { return s[i].unicode(); }
char16_t unitAt(QLatin1StringView s, qsizetype i) { return char16_t(static_cast<unsigned char>(s.data()[i])); }

// Reads exactly `n` digits at `pos`.
template<class View>
bool digits(View s, qsizetype &pos, int n, int &value)
{
    if (pos + n > s.size())
        return false;
    value = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = unitAt(s, pos + i);
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += n;
    return true;
}

template<class View>
bool expect(View s, qsizetype &pos, char16_t c)
{
    if (pos < s.size() && unitAt(s, pos) == c) {
        ++pos;
        return true;
    }
    return false;
}

template<class View>
bool hasCommonShape(View s)
{
    return s.size() == 19 && unitAt(s, 4) == '-' && unitAt(s, 7) == '-' && unitAt(s, 10) == ' ' && unitAt(s, 13) == ':'
        && unitAt(s, 16) == ':';
}

// "yyyy-mm-dd hh:mm:ss", the form nearly every stored value has (hasCommonShape()), read without
// the general steps: every listed lock's time is read so.
template<class View>
std::optional<DateTime> parseCommonForm(View s)
{
    // Unsigned, so that one comparison finds a unit below '0' as well as above '9'.
    const auto digit = [&](qsizetype i) { return unsigned(unitAt(s, i)) - unsigned('0'); };
    const unsigned y0 = digit(0), y1 = digit(1), y2 = digit(2), y3 = digit(3), mo0 = digit(5), mo1 = digit(6),
                   d0 = digit(8), d1 = digit(9), h0 = digit(11), h1 = digit(12), mi0 = digit(14), mi1 = digit(15),
                   s0 = digit(17), s1 = digit(18);
    if ((y0 > 9) | (y1 > 9) | (y2 > 9) | (y3 > 9) | (mo0 > 9) | (mo1 > 9) | (d0 > 9) | (d1 > 9) | (h0 > 9) | (h1 > 9)
        | (mi0 > 9) | (mi1 > 9) | (s0 > 9) | (s1 > 9))
        return std::nullopt;
    const int year = int(y0 * 1000 + y1 * 100 + y2 * 10 + y3);
    const int month = int(mo0 * 10 + mo1), day = int(d0 * 10 + d1);
    const int hour = int(h0 * 10 + h1), minute = int(mi0 * 10 + mi1), second = int(s0 * 10 + s1);
    // The checks of isValid() that two digits each can fail.
    if (year < 1 || month < 1 || month > 12 || day < 1 || (day > 28 && day > daysInMonth(year, month)) || hour > 23
        || minute > 59 || second > 59)
        return std::nullopt;
    DateTime dt;
    dt.year = year;
    dt.month = std::int8_t(month);
    dt.day = std::int8_t(day);
    dt.hour = std::int8_t(hour);
    dt.minute = std::int8_t(minute);
    dt.second = std::int8_t(second);
    return dt;
}

template<class View>
std::optional<DateTime> parseTrimmed(View s)
{
    if (hasCommonShape(s))
        return parseCommonForm(s);
    qsizetype pos = 0;
    int y, mo, d;
    if (!digits(s, pos, 4, y) || !expect(s, pos, '-') || !digits(s, pos, 2, mo) || !expect(s, pos, '-')
        || !digits(s, pos, 2, d))
        return std::nullopt;
    DateTime dt;
    dt.year = y;
    dt.month = std::int8_t(mo);
    dt.day = std::int8_t(d);
    if (pos < s.size()) {
        if (!expect(s, pos, ' ') && !expect(s, pos, 'T'))
            return std::nullopt;
        int h, mi;
        if (!digits(s, pos, 2, h) || !expect(s, pos, ':') || !digits(s, pos, 2, mi))
            return std::nullopt;
        dt.hour = std::int8_t(h);
        dt.minute = std::int8_t(mi);
        if (expect(s, pos, ':')) {
            int sec;
            if (!digits(s, pos, 2, sec))
                return std::nullopt;
            dt.second = std::int8_t(sec);
            if (expect(s, pos, '.')) {
                int frac = 0, n = 0;
                for (; pos < s.size() && unitAt(s, pos) >= '0' && unitAt(s, pos) <= '9'; ++pos) {
                    if (n < 6) {
                        frac = frac * 10 + (unitAt(s, pos) - '0');
                        ++n;
                    }
                }
                if (n == 0)
                    return std::nullopt;
                for (; n < 6; ++n)
                    frac *= 10;
                dt.microsecond = frac;
            }
        }
        // A zone suffix is accepted and ignored: the value is shown as it was written.
        if (expect(s, pos, 'Z')) {
        } else if (pos < s.size() && (unitAt(s, pos) == '+' || unitAt(s, pos) == '-')) {
            ++pos;
            int zh, zm;
            if (!digits(s, pos, 2, zh))
                return std::nullopt;
            expect(s, pos, ':');
            if (!digits(s, pos, 2, zm))
                return std::nullopt;
        }
        if (pos != s.size())
            return std::nullopt;
    }
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}
} // namespace

bool DateTime::isValid() const
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month)
        && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59
        && microsecond >= 0 && microsecond <= 999999;
}

std::optional<DateTime> DateTime::parse(QStringView text)
{
    // A text in the common form has a digit at each end: nothing to trim.
    if (hasCommonShape(text))
        return parseCommonForm(text);
    return parseTrimmed(text.trimmed());
}

std::optional<DateTime> DateTime::parse(QLatin1StringView text)
{
    if (hasCommonShape(text))
        return parseCommonForm(text);
    // QLatin1StringView::trimmed() knows only the ASCII blanks; the two Latin-1 ones (U+0085,
    // U+00A0) count as they do in a QString.
    auto blank = [&](qsizetype i) { return QChar::isSpace(unitAt(text, i)); };
    qsizetype begin = 0, end = text.size();
    while (begin < end && blank(begin))
        ++begin;
    while (end > begin && blank(end - 1))
        --end;
    return parseTrimmed(text.sliced(begin, end - begin));
}

void DateTime::writeDisplay(char16_t *out) const
{
    auto two = [&](int v, int at) {
        out[at] = char16_t('0' + v / 10);
        out[at + 1] = char16_t('0' + v % 10);
    };
    out[0] = char16_t('0' + year / 1000 % 10);
    out[1] = char16_t('0' + year / 100 % 10);
    out[2] = char16_t('0' + year / 10 % 10);
    out[3] = char16_t('0' + year % 10);
    out[4] = '-';
    two(month, 5);
    out[7] = '-';
    two(day, 8);
    out[10] = ' ';
    two(hour, 11);
    out[13] = ':';
    two(minute, 14);
    out[16] = ':';
    two(second, 17);
}

QString DateTime::toDisplayString() const
{
    QString s(19, Qt::Uninitialized);
    writeDisplay(reinterpret_cast<char16_t *>(s.data()));
    return s;
}

} // namespace platform

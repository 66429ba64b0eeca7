#include "datetime.h"

namespace platform {

namespace {
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Reads exactly `n` digits at `pos`.
bool digits(QStringView s, qsizetype &pos, int n, int &value)
{
    if (pos + n > s.size())
        return false;
    value = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[pos + i].unicode();
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += n;
    return true;
}

bool expect(QStringView s, qsizetype &pos, char16_t c)
{
    if (pos < s.size() && s[pos].unicode() == c) {
        ++pos;
        return true;
    }
    return false;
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
    const QStringView s = text.trimmed();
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
                while (pos < s.size() && s[pos].isDigit() && s[pos].unicode() < 128) {
                    if (n < 6) {
                        frac = frac * 10 + (s[pos].unicode() - '0');
                        ++n;
                    }
                    ++pos;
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
        } else if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) {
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

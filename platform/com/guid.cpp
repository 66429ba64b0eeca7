// Parsing and writing the registry form of identities, strictly: nothing but {8-4-4-4-12}.
#include "guid.h"

namespace platform {

namespace {
// Returns the value of one hex digit in either case, or -1 for any other character, since 0 is
// itself a valid digit.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}
} // namespace

std::optional<Guid> Guid::parse(QStringView text)
{
    // {8-4-4-4-12}: 38 characters, braces at both ends, hyphens at fixed places.
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return std::nullopt;
    Guid g;
    int byte = 0;
    // Runs between the braces, at 0 and 37. The step is left to the body: one place for a hyphen,
    // two for a pair of digits.
    for (qsizetype i = 1; i < 37;) {
        // Groups of 8, 4, 4 and 4 digits from index 1 put the hyphens here: 1+8=9, then 10+4=14,
        // 19 and 24.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != u'-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // Bytes are kept in the order of the text: "2A" gives 2*16+10=42.
        g.bytes[byte++] = std::uint8_t(hi * 16 + lo);
        i += 2;
    }
    return g;
}

QString Guid::toString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(38);
    out += u'{';
    for (int i = 0; i < 16; ++i) {
        // Counted in bytes, two digits each, so a hyphen after byte 4 follows 8 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += u'-';
        // High half first, in upper case, so text parsed from lower case comes back in upper case.
        out += QLatin1Char(digits[bytes[i] >> 4]);
        out += QLatin1Char(digits[bytes[i] & 15]);
    }
    out += u'}';
    return out;
}

bool Guid::isNull() const
{
    for (auto b : bytes)
        if (b)
            return false;
    return true;
}

} // namespace platform

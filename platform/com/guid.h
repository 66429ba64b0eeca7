// Class and interface identities, with their registry text form; literals in the source are
// checked while compiling, so a mistyped identity cannot ship.
#pragma once

#include "../export.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace platform {

// A class or interface identity. Its text form is the registry form {8-4-4-4-12}, upper case.
class PLATFORM_EXPORT Guid
{
public:
    constexpr Guid() = default;

    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either letter case); nothing else.
    static std::optional<Guid> parse(QStringView text);
    // For identities written in the source, worked out while compiling: a malformed literal does
    // not compile.
    static consteval Guid fromLiteral(const char (&text)[39])
    {
        Guid g;
        if (text[0] != '{' || text[37] != '}' || text[38] != '\0')
            throw "malformed class identity literal";
        int byte = 0;
        for (int i = 1; i < 37;) {
            if (i == 9 || i == 14 || i == 19 || i == 24) {
                if (text[i] != '-')
                    throw "malformed class identity literal";
                ++i;
                continue;
            }
            g.bytes[byte++] = std::uint8_t(literalHex(text[i]) * 16 + literalHex(text[i + 1]));
            i += 2;
        }
        return g;
    }

    QString toString() const;
    bool isNull() const;

    friend bool operator==(const Guid &, const Guid &) = default;
    friend auto operator<=>(const Guid &, const Guid &) = default;

    std::array<std::uint8_t, 16> bytes{};

private:
    static consteval int literalHex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        throw "malformed class identity literal";
    }
};

} // namespace platform

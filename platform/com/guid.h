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
    // For identities written in the source: a malformed literal is a programming error and aborts.
    static Guid fromLiteral(const char *text);

    QString toString() const;
    bool isNull() const;

    friend bool operator==(const Guid &, const Guid &) = default;
    friend auto operator<=>(const Guid &, const Guid &) = default;

    std::array<std::uint8_t, 16> bytes{};
};

} // namespace platform

#pragma once

// Helpers shared by the control tests.

#include "platform/error.h"

#include <QString>

#include <functional>
#include <optional>
#include <ostream>

// Readable failure output for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace controlstesting {

// The number of the platform::Error that `action` raises; nothing when it raises none.
inline std::optional<int> raisedNumber(const std::function<void()> &action)
{
    try {
        action();
    } catch (const platform::Error &error) {
        return int(error.number());
    }
    return std::nullopt;
}

} // namespace controlstesting

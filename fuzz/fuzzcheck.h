// What every fuzz target shares: a broken invariant aborts, so that libFuzzer keeps the input.
#pragma once

#include "platform/error.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzcheck {

[[noreturn]] inline void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "invariant broken: %s\n%s\n", what, qUtf8Printable(detail));
    std::abort();
}

inline void check(bool ok, const char *what, const QString &detail = {})
{
    if (!ok)
        fail(what, detail);
}

inline QString describe(const platform::Error &e)
{
    return QStringLiteral("error %1 from %2: %3").arg(e.number()).arg(e.source(), e.description());
}

inline QString utf8(const std::uint8_t *data, std::size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzzcheck

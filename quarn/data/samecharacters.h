// Whether two strings are the very same characters, not just equal ones.
//
// A caller that asks again and again with one string (a literal it keeps, a key held by the entry
// it names) passes the same characters each time; while one side keeps its copy they cannot
// change, so the same address and length is the same text, found without comparing it.
#pragma once

#include <QString>

namespace quarn::data {

inline bool sameCharacters(const QString &a, const QString &b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace quarn::data

// Bound values in libpq's form, kept in one reusable buffer so that a statement run again makes
// no allocation.
#pragma once

#include "platform/variant.h"

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

namespace quarn::data {

// Bound values in libpq's form: each value's bytes, length, format (0 text, 1 binary) and type
// (0: left to the server, which takes it from where the value stands; bytea for binary values).
// All bytes go into one buffer, each value followed by a NUL (libpq reads a text value up to
// it), so that an object kept by its owner and filled anew for each statement makes no
// allocation once its buffers are large enough. What values() points to stays valid until the
// next assign() or the object's end.
class PgParameters
{
public:
    PgParameters() = default;
    // Raises platform::Error (errc::BadArguments, from `source`) for an object value.
    PgParameters(const platform::VariantList &list, const QString &source) { assign(list, source); }

    // Replaces the values with `list`, as the constructor does.
    void assign(const platform::VariantList &list, const QString &source);

    int count() const { return int(m_values.size()); }
    const char *const *values() const { return m_values.data(); }
    const int *lengths() const { return m_lengths.data(); }
    const int *formats() const { return m_formats.data(); }
    const unsigned int *types() const { return m_types.data(); }
    // The type the value at `index` is sent with; 0 leaves it to the server.
    void setType(std::size_t index, unsigned int type) { m_types[index] = type; }

private:
    std::string m_bytes;
    std::vector<std::size_t> m_offsets; // into m_bytes; npos for a null
    std::vector<const char *> m_values;
    std::vector<int> m_lengths, m_formats;
    std::vector<unsigned int> m_types;
};

} // namespace quarn::data

// Turning Variants into libpq's parameter bytes, lengths, formats and types.
#include "pgparameters.h"

#include "errorcodes.h"

#include "platform/error.h"

#include <QByteArray>

#include <charconv>

namespace quarn::data {

using platform::Variant;

namespace {
constexpr unsigned int ByteaOid = 17; // pg_type.oid of bytea
} // namespace

// Each pass of the loop adds one entry to the offsets, lengths, formats and types, nulls included,
// so an index means the same value in all of them. The pointers are filled last: if an object
// value raises midway, count() is 0.
void PgParameters::assign(const platform::VariantList &list, const QString &source)
{
    m_bytes.clear();
    m_offsets.clear();
    m_values.clear();
    m_lengths.clear();
    m_formats.clear();
    m_types.clear();
    const auto append = [this](const QByteArray &bytes) { m_bytes.append(bytes.constData(), std::size_t(bytes.size())); };
    for (const Variant &v : list) {
        unsigned int type = 0;
        int format = 0;
        const std::size_t at = m_bytes.size();
        switch (v.type()) {
        case Variant::Type::Empty:
        case Variant::Type::Null:
            // A null adds no bytes and ends as a null pointer, which libpq sends as SQL NULL; an
            // empty text keeps a pointer to its NUL.
            m_offsets.push_back(std::string::npos);
            m_lengths.push_back(0);
            m_formats.push_back(0);
            m_types.push_back(0);
            continue;
        case Variant::Type::Integer: {
            char digits[24];
            // A 64-bit integer takes at most 20 characters with its sign; to_chars writes no NUL,
            // so the returned end bounds the copy.
            m_bytes.append(digits, std::to_chars(digits, digits + sizeof digits, v.integer()).ptr);
            break;
        }
        // 17 significant digits let a double be read back unchanged.
        case Variant::Type::Double: append(QByteArray::number(v.real(), 'g', 17)); break;
        case Variant::Type::Boolean: m_bytes.append(v.boolean() ? "true" : "false"); break;
        case Variant::Type::Binary:
            append(v.binary());
            type = ByteaOid;
            format = 1;
            break;
        case Variant::Type::Text:
        case Variant::Type::DateTime: append(v.toText().toUtf8()); break;
        case Variant::Type::Object:
            platform::raise(errc::BadArguments, source,
                            QStringLiteral("value %1 is an object, which cannot be stored").arg(m_offsets.size() + 1));
        }
        m_offsets.push_back(at);
        // Taken before the NUL goes in: 42 then "ab" gives offsets 0 and 3, both with length 2.
        m_lengths.push_back(int(m_bytes.size() - at));
        m_bytes.push_back('\0');
        m_formats.push_back(format);
        m_types.push_back(type);
    }
    // Only now: appending may have moved the buffer.
    for (const std::size_t offset : m_offsets)
        m_values.push_back(offset == std::string::npos ? nullptr : m_bytes.data() + offset);
}

} // namespace quarn::data

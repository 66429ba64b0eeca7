// Formatting values as "yyyy-mm-dd hh:mm:ss" without any time-zone conversion.
#include "format.h"

#include "error.h"

namespace platform {

QString formatDateTime(const Variant &value)
{
    switch (value.type()) {
    case Variant::Type::DateTime: return value.dateTime().toDisplayString();
    case Variant::Type::Text:
        if (const auto parsed = DateTime::parse(value.text()))
            return parsed->toDisplayString();
        return value.text();
    case Variant::Type::Null: raise(errc::InvalidUseOfNull, QStringLiteral("Format"));
    default: return value.toText();
    }
}

} // namespace platform

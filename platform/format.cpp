// Formatting values as "yyyy-mm-dd hh:mm:ss" without any time-zone conversion.
#include "format.h"

#include "error.h"

#include <utility>

namespace platform {

namespace {
// A text already in the pattern, its digits wherever the pattern has digits, reads the same
// shown as stored: parsed, it is written back unchanged, and when it does not parse (a day
// that does not exist) it is shown as stored anyway. Such a text needs neither step.
bool isShownAsStored(QStringView text)
{
    if (text.size() != 19)
        return false;
    static constexpr char kPattern[] = "0000-00-00 00:00:00";
    for (qsizetype i = 0; i < 19; ++i) {
        const char16_t c = text[i].unicode();
        if (kPattern[i] == '0' ? (c < u'0' || c > u'9') : c != char16_t(kPattern[i]))
            return false;
    }
    return true;
}

// The shown form of a text that is not already in the pattern.
QString reformatted(const QString &text)
{
    if (const auto parsed = DateTime::parse(text))
        return parsed->toDisplayString();
    return text;
}

[[noreturn]] void nullValue() { raise(errc::InvalidUseOfNull, QStringLiteral("Format")); }
} // namespace

QString formatDateTime(const Variant &value)
{
    switch (value.type()) {
    case Variant::Type::DateTime: return value.dateTime().toDisplayString();
    case Variant::Type::Text: return isShownAsStored(value.text()) ? value.text() : reformatted(value.text());
    case Variant::Type::Null: nullValue();
    default: return value.toText();
    }
}

QString formatDateTime(Variant &&value)
{
    if (value.type() == Variant::Type::Text && isShownAsStored(value.text()))
        return std::move(value).toText();
    return formatDateTime(std::as_const(value));
}

void formatDateTime(Variant &&value, QString &shown)
{
    if (value.type() == Variant::Type::DateTime) {
        shown.resize(19);
        value.dateTime().writeDisplay(reinterpret_cast<char16_t *>(shown.data()));
        return;
    }
    shown = formatDateTime(std::move(value));
}

} // namespace platform

// The untyped value of the late-bound world (recordset fields, formatter arguments, late-bound
// calls), with the classic conversion rules and errors.
#pragma once

#include "com/unknown.h"
#include "datetime.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <variant>

namespace platform {

// The untyped value of the host's late-bound world: what a recordset field, a formatter argument or
// a late-bound call carries. Conversions follow the classic rules and raise the classic errors:
// 94 when Null is used as text or a number, 13 on a type mismatch, 6 on overflow, 91 when an object
// is needed and none is set.
class PLATFORM_EXPORT Variant
{
public:
    enum class Type { Empty, Null, Integer, Double, Text, DateTime, Boolean, Binary, Object };
    struct NullTag {};

    Variant() = default;
    Variant(NullTag) : m_value(NullTag{}) {}
    Variant(int v) : m_value(std::int64_t(v)) {}
    Variant(std::int64_t v) : m_value(v) {}
    Variant(double v) : m_value(v) {}
    Variant(bool v) : m_value(v) {}
    Variant(const char *) = delete; // say which encoding: pass a QString
    Variant(QString v) : m_value(std::move(v)) {}
    Variant(const platform::DateTime &v) : m_value(v) {}
    Variant(QByteArray v) : m_value(std::move(v)) {}
    Variant(ComPtr<IUnknown> v) : m_value(std::move(v)) {}

    static Variant null() { return Variant(NullTag{}); }

    Type type() const { return Type(m_value.index()); }
    bool isEmpty() const { return type() == Type::Empty; }
    bool isNull() const { return type() == Type::Null; }

    // The value as text (classic CStr): Empty is "", Null raises 94, a binary value or object 13.
    // A date-time reads "yyyy-mm-dd hh:mm:ss", its time of day left out when it is midnight.
    QString toText() const &;
    // The same from a value about to go (`std::move(v).toText()`, a field read): a text is moved
    // out rather than shared, which saves a reference count on each side. Afterwards the value
    // still holds a text, an empty one; any other kind is left as it was.
    QString toText() &&;
    // As toText(), but Null reads as "" (how the text operator "&" treats Null).
    QString toTextOrEmpty() const &;
    QString toTextOrEmpty() &&;

    // True for a number, and for a text that, without surrounding blanks, reads as a decimal
    // number: an optional sign, digits, an optional point with digits (no exponent, no hex).
    bool isNumeric() const;

    // The value as a whole number in the 32-bit range, exactly: a fraction raises 13, a value
    // outside the range 6, Null 94. Texts are read as isNumeric() does.
    std::int32_t toLong() const;

    // The value as a whole number, exactly, in the 64-bit range (same errors as toLong()).
    std::int64_t toInt64() const;

    double toDouble() const;

    // Only what the value holds, without conversion; throws 13 for another type.
    std::int64_t integer() const;
    double real() const;
    const QString &text() const;
    const platform::DateTime &dateTime() const;
    bool boolean() const;
    const QByteArray &binary() const;
    // The object; raises 91 when the value holds no object (or a null one).
    const ComPtr<IUnknown> &object() const;

    friend bool operator==(const Variant &, const Variant &) = default;

private:
    std::variant<std::monostate, NullTag, std::int64_t, double, QString, platform::DateTime, bool, QByteArray,
                 ComPtr<IUnknown>>
        m_value;

    friend bool operator==(NullTag, NullTag) { return true; }
};

using VariantList = QList<Variant>;

// Reads a decimal numeric text as isNumeric() describes it; nullopt otherwise.
PLATFORM_EXPORT std::optional<double> parseDecimal(QStringView text);

} // namespace platform

// Variant conversions by the classic rules: numeric forms, overflow, Null and type mismatches.
#include "variant.h"

#include "error.h"

#include <cmath>
#include <limits>
#include <utility>

namespace platform {

namespace {
// Converts and reads the value a Variant holds, raising a numbered error where the rules forbid
// it. The converting methods switch on type(), which is the index of the std::variant member, so
// the Type enumerators and the alternatives must stay in the same order. Texts pass
// isDecimalForm() before Qt's number parsers see them, so what counts as a number is decided here
// and not by Qt. The accessors from integer() to object() convert nothing and raise when another
// type is held.
const QString kSource = QStringLiteral("Variant");

// Being noreturn, it lets a switch branch or a non-void method end in fail() without a return
// after it.
[[noreturn]] void fail(std::int32_t number) { raise(number, kSource); }

// QChar::isDigit() would also accept the decimal digits of other scripts.
bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// The decimal numeric form, after trimming: [+-]? (digits [. digits*] | . digits). `digits`
// receives how many digits it has in all.
bool isDecimalForm(QStringView s, bool &hasPoint, qsizetype &digits)
{
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    qsizetype intDigits = 0, fracDigits = 0;
    while (i < s.size() && isAsciiDigit(s[i]))
        ++i, ++intDigits;
    hasPoint = false;
    if (i < s.size() && s[i] == u'.') {
        hasPoint = true;
        ++i;
        while (i < s.size() && isAsciiDigit(s[i]))
            ++i, ++fracDigits;
    }
    digits = intDigits + fracDigits;
    // Both tests are needed: "1.2.3" or "1e5" stops the scan before the end, while "", "+" and "."
    // reach the end without a digit.
    return i == s.size() && digits > 0;
}

bool isDecimalForm(QStringView s, bool &hasPoint)
{
    qsizetype digits = 0;
    return isDecimalForm(s, hasPoint, digits);
}

// A decimal of at most this many digits lies between 1e-300 and 1e300 or is zero: it converts
// to a double without overflow or underflow, so the form alone decides that it is numeric.
constexpr qsizetype kDigitsThatAlwaysConvert = 300;

std::int64_t wholeFromDouble(double d)
{
    // Tested first, because infinity equals its own trunc() and would pass as whole, while NaN
    // differs from itself and would be reported as a fraction.
    if (std::isnan(d) || std::isinf(d))
        fail(errc::Overflow);
    if (std::trunc(d) != d)
        fail(errc::TypeMismatch);
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        fail(errc::Overflow);
    return std::int64_t(d);
}

// Reads the integer digits directly and not by way of a double, which would round whole numbers
// beyond 2^53.
std::int64_t wholeFromText(const QString &text)
{
    const QStringView s = QStringView(text).trimmed();
    bool hasPoint = false;
    if (!isDecimalForm(s, hasPoint))
        fail(errc::TypeMismatch);
    if (!hasPoint) {
        bool ok = false;
        const qlonglong v = s.toLongLong(&ok);
        if (!ok)
            fail(errc::Overflow); // the form is right, so only the range can be wrong
        return v;
    }
    // A point: whole only when every digit after it is zero ("12.0", "-0.").
    const qsizetype point = s.indexOf(u'.');
    // The fraction is checked before the range, so a text with both faults raises 13, not 6.
    // "12.5" stops here; "12.0" goes on with "12".
    for (qsizetype i = point + 1; i < s.size(); ++i)
        if (s[i] != u'0')
            fail(errc::TypeMismatch);
    QStringView intPart = s.left(point);
    // ".0" and "-.0" are valid forms without integer digits; toLongLong() would refuse the empty
    // or sign-only rest, so they are answered as 0 here.
    if (intPart.isEmpty() || intPart == u"+" || intPart == u"-")
        return 0;
    bool ok = false;
    const qlonglong v = intPart.toLongLong(&ok);
    if (!ok)
        fail(errc::Overflow);
    return v;
}
} // namespace

std::optional<double> parseDecimal(QStringView text)
{
    const QStringView s = text.trimmed();
    bool hasPoint = false;
    if (!isDecimalForm(s, hasPoint))
        return std::nullopt;
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

QString Variant::toText() const &
{
    switch (type()) {
    case Type::Empty: return QString();
    case Type::Null: fail(errc::InvalidUseOfNull);
    case Type::Integer: return QString::number(std::get<std::int64_t>(m_value));
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads "0.3". Large values come
    // out with an exponent, such as "1e+20", and that text is not numeric to isNumeric().
    case Type::Double: return QString::number(std::get<double>(m_value), 'g', 15);
    case Type::Text: return std::get<QString>(m_value);
    case Type::DateTime: {
        const auto &dt = std::get<platform::DateTime>(m_value);
        // The first ten characters are the date part, "yyyy-mm-dd".
        return dt.hasTime() ? dt.toDisplayString() : dt.toDisplayString().left(10);
    }
    case Type::Boolean: return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Binary:
    case Type::Object: fail(errc::TypeMismatch);
    }
    fail(errc::TypeMismatch);
}

QString Variant::toText() &&
{
    if (auto p = std::get_if<QString>(&m_value))
        return std::move(*p);
    // Nothing to move out for the other types; the const & overload converts them or raises.
    return std::as_const(*this).toText();
}

QString Variant::toTextOrEmpty() const &
{
    return isNull() ? QString() : toText();
}

QString Variant::toTextOrEmpty() &&
{
    // Inside a && method *this is still an lvalue, so without std::move the overload that copies
    // the text would be chosen.
    return isNull() ? QString() : std::move(*this).toText();
}

bool Variant::isNumeric() const
{
    switch (type()) {
    case Type::Integer:
    case Type::Double:
    case Type::Boolean:
    case Type::Empty: return true;
    case Type::Text: {
        // Called once per looked-up user: the form is checked without converting the number.
        const QStringView s = QStringView(std::get<QString>(m_value)).trimmed();
        bool hasPoint = false;
        qsizetype digits = 0;
        if (!isDecimalForm(s, hasPoint, digits))
            return false;
        // Beyond 300 digits the form is not enough: 400 zeros convert, 400 nines overflow, so only
        // then is the number converted.
        return digits <= kDigitsThatAlwaysConvert || parseDecimal(s).has_value();
    }
    default: return false;
    }
}

// The checked path to whole numbers, which toLong() narrows further. True gives -1, not 1. A
// numeric text can still raise here: "1.5" passes isNumeric() but has a fraction.
std::int64_t Variant::toInt64() const
{
    switch (type()) {
    case Type::Empty: return 0;
    case Type::Null: fail(errc::InvalidUseOfNull);
    case Type::Integer: return std::get<std::int64_t>(m_value);
    case Type::Double: return wholeFromDouble(std::get<double>(m_value));
    case Type::Text: return wholeFromText(std::get<QString>(m_value));
    case Type::Boolean: return std::get<bool>(m_value) ? -1 : 0;
    default: fail(errc::TypeMismatch);
    }
}

std::int32_t Variant::toLong() const
{
    const std::int64_t v = toInt64();
    // 3000000000 fits 64 bits and gets through toInt64(), but is above 2147483647 and raises 6
    // here.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        fail(errc::Overflow);
    return std::int32_t(v);
}

double Variant::toDouble() const
{
    switch (type()) {
    case Type::Empty: return 0;
    case Type::Null: fail(errc::InvalidUseOfNull);
    // Whole numbers beyond 2^53 may be rounded to the nearest double.
    case Type::Integer: return double(std::get<std::int64_t>(m_value));
    case Type::Double: return std::get<double>(m_value);
    case Type::Text: {
        const auto d = parseDecimal(std::get<QString>(m_value));
        if (!d)
            fail(errc::TypeMismatch);
        return *d;
    }
    case Type::Boolean: return std::get<bool>(m_value) ? -1 : 0;
    default: fail(errc::TypeMismatch);
    }
}

std::int64_t Variant::integer() const
{
    if (auto p = std::get_if<std::int64_t>(&m_value))
        return *p;
    fail(errc::TypeMismatch);
}

double Variant::real() const
{
    if (auto p = std::get_if<double>(&m_value))
        return *p;
    fail(errc::TypeMismatch);
}

// The reference points into this Variant; it must not be used after the Variant is assigned to or
// destroyed.
const QString &Variant::text() const
{
    if (auto p = std::get_if<QString>(&m_value))
        return *p;
    fail(errc::TypeMismatch);
}

const platform::DateTime &Variant::dateTime() const
{
    if (auto p = std::get_if<platform::DateTime>(&m_value))
        return *p;
    fail(errc::TypeMismatch);
}

bool Variant::boolean() const
{
    if (auto p = std::get_if<bool>(&m_value))
        return *p;
    fail(errc::TypeMismatch);
}

const QByteArray &Variant::binary() const
{
    if (auto p = std::get_if<QByteArray>(&m_value))
        return *p;
    fail(errc::TypeMismatch);
}

const ComPtr<IUnknown> &Variant::object() const
{
    auto p = std::get_if<ComPtr<IUnknown>>(&m_value);
    // Another type and a null pointer both raise 91, unlike the 13 of the other accessors. `p` is
    // tested first, since it is null when no object is held.
    if (!p || !*p)
        fail(errc::ObjectNotSet);
    return *p;
}

} // namespace platform

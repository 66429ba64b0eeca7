// The numeric reading of a user identifier. The whole input is the identifier's text (UTF-8);
// its first eight bytes are also read as a stored real and a stored whole number.
#include "fuzzcheck.h"

#include "platform/variant.h"
#include "quarn/data/sqlformatter.h"

#include <QRegularExpression>

#include <cmath>
#include <cstring>

using fuzzcheck::check;
using platform::Variant;
namespace errc = platform::errc;

namespace {

// The text's exact value, read independently of Variant: sign, integer digits without leading
// zeros ("0" for none) and fraction digits without trailing zeros.
struct Decimal
{
    bool negative = false;
    QString whole;
    QString fraction;
};

std::optional<Decimal> readDecimal(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?$"));
    const QString s = QStringView(text).trimmed().toString();
    const auto m = form.match(s);
    if (!m.hasMatch() || m.capturedLength(2) + m.capturedLength(3) == 0)
        return std::nullopt;
    Decimal d;
    d.whole = m.captured(2);
    while (d.whole.startsWith(u'0'))
        d.whole.remove(0, 1);
    if (d.whole.isEmpty())
        d.whole = QStringLiteral("0");
    d.fraction = m.captured(3);
    while (d.fraction.endsWith(u'0'))
        d.fraction.chop(1);
    d.negative = m.captured(1) == u"-" && (d.whole != u"0" || !d.fraction.isEmpty());
    return d;
}

// Whether the whole number `digits` (no leading zeros) is above `limit`.
bool above(const QString &digits, QStringView limit)
{
    return digits.size() != limit.size() ? digits.size() > limit.size() : QStringView(digits) > limit;
}

// The error a whole-number reading must raise for the text (0 for none), given its range limits.
std::int32_t wholeError(const std::optional<Decimal> &d, QStringView max, QStringView minMagnitude)
{
    if (!d || !d->fraction.isEmpty())
        return errc::TypeMismatch;
    return above(d->whole, d->negative ? minMagnitude : max) ? errc::Overflow : 0;
}

QString exactText(const Decimal &d) { return (d.negative ? QStringLiteral("-") : QString()) + d.whole; }

template<typename Read>
void checkWhole(const Variant &value, const std::optional<Decimal> &d, QStringView max, QStringView minMagnitude,
                Read read, const char *what)
{
    const std::int32_t expected = wholeError(d, max, minMagnitude);
    try {
        const auto v = read(value);
        check(expected == 0, what, QStringLiteral("read %1 from \"%2\"").arg(v).arg(value.text()));
        check(QString::number(v) == exactText(*d), what,
              QStringLiteral("read %1 from \"%2\"").arg(v).arg(value.text()));
    } catch (const platform::Error &e) {
        check(e.number() == expected, what, fuzzcheck::describe(e) + QStringLiteral(" for \"%1\"").arg(value.text()));
    }
}

void checkText(const QString &text)
{
    const Variant value(text);
    const auto decimal = readDecimal(text);
    const auto parsed = platform::parseDecimal(text);
    check(value.isNumeric() == parsed.has_value(), "isNumeric disagrees with parseDecimal", text);
    if (parsed) {
        check(decimal.has_value(), "a text outside the decimal form reads as a number", text);
        check(value.toDouble() == *parsed, "toDouble disagrees with parseDecimal", text);
    } else {
        if (decimal) {
            // Only a value a real number cannot hold may be refused: beyond its range, or so
            // small that it would read as zero.
            const bool huge = decimal->whole.size() > 308;
            const bool tiny = decimal->whole == u"0" && !decimal->fraction.isEmpty()
                && decimal->fraction.indexOf(QRegularExpression(QStringLiteral("[1-9]"))) > 300;
            check(huge || tiny, "a decimal text is not numeric", text);
        }
        try {
            value.toDouble();
            fuzzcheck::fail("toDouble read a text that is not numeric", text);
        } catch (const platform::Error &e) {
            check(e.number() == errc::TypeMismatch, "toDouble raised the wrong error", fuzzcheck::describe(e));
        }
    }
    checkWhole(value, decimal, u"9223372036854775807", u"9223372036854775808",
               [](const Variant &v) { return v.toInt64(); }, "toInt64 is not exact");
    checkWhole(value, decimal, u"2147483647", u"2147483648", [](const Variant &v) { return v.toLong(); },
               "toLong is not exact");

    // As the listing uses it: a numeric identifier goes into the statement as a number.
    const auto formatter = quarn::data::SqlFormatter::create();
    try {
        const QString sql = formatter->formatSql(QStringLiteral("where ID=%d"), {value});
        check(wholeError(decimal, u"2147483647", u"2147483648") == 0 && sql == QStringLiteral("where ID=") + exactText(*decimal),
              "the statement does not carry the identifier's value", sql);
    } catch (const platform::Error &e) {
        check(e.number() == wholeError(decimal, u"2147483647", u"2147483648"), "%d raised the wrong error",
              fuzzcheck::describe(e));
    }
}

void checkStoredNumbers(const std::uint8_t *data)
{
    double real;
    std::int64_t whole;
    std::memcpy(&real, data, sizeof real);
    std::memcpy(&whole, data, sizeof whole);

    const Variant r(real);
    check(r.isNumeric(), "a real is not numeric");
    try {
        const std::int64_t v = r.toInt64();
        check(double(v) == real, "a real read as another whole number", QString::number(real, 'g', 17));
    } catch (const platform::Error &e) {
        const bool fits = std::isfinite(real) && real >= -9223372036854775808.0 && real < 9223372036854775808.0;
        if (e.number() == errc::TypeMismatch)
            check(fits && std::trunc(real) != real, "a whole real refused as a fraction", QString::number(real, 'g', 17));
        else
            check(e.number() == errc::Overflow && !fits, "a real in range refused", QString::number(real, 'g', 17));
    }

    const Variant w(whole);
    try {
        check(w.toLong() == whole, "a whole number read as another", QString::number(whole));
    } catch (const platform::Error &e) {
        check(e.number() == errc::Overflow && (whole < INT32_MIN || whole > INT32_MAX), "a 32-bit number refused",
              QString::number(whole));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkText(fuzzcheck::utf8(data, size));
    if (size >= 8)
        checkStoredNumbers(data);
    return 0;
}

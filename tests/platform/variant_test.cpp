// Variant conversions of numbers and texts by the classic rules.
#include "platform/error.h"
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <optional>

using platform::Variant;

namespace {
// The error number that `f` raises, or 0 when it raises none.
template<class F>
int raisedBy(F &&f)
{
    // Only platform::Error is turned into a number; anything else thrown escapes and fails the
    // test.
    try {
        f();
    } catch (const platform::Error &e) {
        return e.number();
    }
    return 0;
}

// One row of the number table. isNumeric and toLong are judged separately, because a value can be
// numeric and still have no 32-bit whole value, such as 12.5.
struct NumberCase
{
    // Becomes the end of the generated test name, so it must be unique in the table and made of
    // letters and digits.
    const char *name;
    Variant value;
    bool numeric;
    std::optional<std::int32_t> whole; // the exact 32-bit value, if any
    // Read only when `whole` is empty; rows that convert leave it 0.
    int error;                         // what toLong() raises otherwise
};
} // namespace

class VariantNumbers : public ::testing::TestWithParam<NumberCase>
{};

TEST_P(VariantNumbers, ReadsNumbersExactlyOrRaises)
{
    const auto &c = GetParam();
    EXPECT_EQ(c.value.isNumeric(), c.numeric);
    // A row with a whole value must convert without raising, and a row without one must raise
    // exactly its error. A quiet rounding of 12.5 to 12 would return normally, give 0 from
    // raisedBy and fail.
    if (c.whole) {
        EXPECT_EQ(c.value.toLong(), *c.whole);
    } else {
        EXPECT_EQ(raisedBy([&] { c.value.toLong(); }), c.error);
    }
}

// The order of the checks shows in the errors. 99999999999 is a well-formed whole number above
// 2147483647, so it overflows, while 12.5 is well formed but not whole, so it mismatches. Three
// hundred nines still fit a double, whose limit is near 1.8e308; four hundred do not, so that text
// is not numeric, yet toLong still reports Overflow. A one behind four hundred zeros is too small
// for a double and mismatches. Exponents, hex and full-width digits are refused by form.
INSTANTIATE_TEST_SUITE_P(
    Values, VariantNumbers,
    ::testing::Values(NumberCase{"Integer", Variant(12), true, 12, 0},
                      NumberCase{"Text", Variant(QStringLiteral("12")), true, 12, 0},
                      NumberCase{"TextWithBlanks", Variant(QStringLiteral(" 12 ")), true, 12, 0},
                      NumberCase{"WholeReal", Variant(12.0), true, 12, 0},
                      NumberCase{"WholeRealText", Variant(QStringLiteral("12.0")), true, 12, 0},
                      NumberCase{"NegativeZero", Variant(QStringLiteral("-0")), true, 0, 0},
                      NumberCase{"Fraction", Variant(QStringLiteral("12.5")), true, std::nullopt, platform::errc::TypeMismatch},
                      NumberCase{"FractionReal", Variant(12.5), true, std::nullopt, platform::errc::TypeMismatch},
                      NumberCase{"Beyond32Bits", Variant(QStringLiteral("99999999999")), true, std::nullopt, platform::errc::Overflow},
                      NumberCase{"Beyond64Bits", Variant(QStringLiteral("99999999999999999999")), true, std::nullopt, platform::errc::Overflow},
                      NumberCase{"Int64Beyond32", Variant(std::int64_t(1) << 40), true, std::nullopt, platform::errc::Overflow},
                      // Up to 300 digits the form alone decides; beyond, the number must fit a double.
                      NumberCase{"ThreeHundredDigits", Variant(QString(300, u'9')), true, std::nullopt, platform::errc::Overflow},
                      NumberCase{"BeyondDouble", Variant(QString(400, u'9')), false, std::nullopt, platform::errc::Overflow},
                      NumberCase{"BelowDouble", Variant(QStringLiteral("0.") + QString(400, u'0') + u'1'), false, std::nullopt,
                                 platform::errc::TypeMismatch},
                      NumberCase{"Exponent", Variant(QStringLiteral("1e3")), false, std::nullopt, platform::errc::TypeMismatch},
                      NumberCase{"Hex", Variant(QStringLiteral("0x10")), false, std::nullopt, platform::errc::TypeMismatch},
                      NumberCase{"EmptyText", Variant(QString()), false, std::nullopt, platform::errc::TypeMismatch},
                      NumberCase{"OperatorId", Variant(QStringLiteral("A01")), false, std::nullopt, platform::errc::TypeMismatch},
                      NumberCase{"FullWidthDigits", Variant(QStringLiteral("１２")), false, std::nullopt, platform::errc::TypeMismatch},
                      NumberCase{"Null", Variant::null(), false, std::nullopt, platform::errc::InvalidUseOfNull},
                      NumberCase{"Binary", Variant(QByteArray("12")), false, std::nullopt, platform::errc::TypeMismatch}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VariantText, FollowsTheClassicConversion)
{
    // An empty value reads as empty text, unlike Null below, which raises unless toTextOrEmpty is
    // used.
    EXPECT_EQ(Variant().toText(), QString());
    EXPECT_EQ(Variant(42).toText(), QStringLiteral("42"));
    EXPECT_EQ(Variant(12.5).toText(), QStringLiteral("12.5"));
    EXPECT_EQ(Variant(QStringLiteral("工作站")).toText(), QStringLiteral("工作站"));
    EXPECT_EQ(raisedBy([] { Variant::null().toText(); }), platform::errc::InvalidUseOfNull);
    EXPECT_EQ(Variant::null().toTextOrEmpty(), QString());
    // Binary data is not read as characters, even when its bytes would be plain letters.
    EXPECT_EQ(raisedBy([] { Variant(QByteArray("x")).toText(); }), platform::errc::TypeMismatch);
    // Asking an empty value for an object raises ObjectNotSet and not a type mismatch.
    EXPECT_EQ(raisedBy([] { Variant().object(); }), platform::errc::ObjectNotSet);
}

// A value about to go gives its text away instead of sharing it: the same text as the value read
// in place, for every kind; afterwards a text value holds an empty text, any other is untouched.
TEST(VariantText, AValueAboutToGoReadsTheSameAndKeepsItsKind)
{
    platform::DateTime midnight;
    midnight.year = 2009, midnight.month = 9, midnight.day = 22;
    // Null and binary values are left out because toText raises for them; the moved forms of those
    // two are checked at the end.
    const Variant values[] = {Variant(), Variant(42), Variant(12.5), Variant(true), Variant(QStringLiteral("工作站")),
                              Variant(QString()), Variant(midnight)};
    for (const Variant &v : values) {
        // Two copies, because each conversion below may consume its value. `v` stays whole as the
        // reference to compare with.
        Variant moved = v, movedOrEmpty = v;
        EXPECT_EQ(std::move(moved).toText(), v.toText());
        EXPECT_EQ(std::move(movedOrEmpty).toTextOrEmpty(), v.toTextOrEmpty());
        EXPECT_EQ(moved.type(), v.type());
        // Text is the one kind that gives its content away, so only the other kinds can still
        // equal the original.
        if (v.type() != Variant::Type::Text) {
            EXPECT_EQ(moved, v);
        }
    }
    Variant text(QStringLiteral("工作站"));
    const Variant kept = text; // shares the characters, which the move must leave alone
    EXPECT_EQ(std::move(text).toText(), QStringLiteral("工作站"));
    EXPECT_EQ(text.type(), Variant::Type::Text);
    // Reading `text` after the move is intended: it must hold an empty text and not turn into an
    // empty Variant.
    EXPECT_TRUE(text.text().isEmpty());
    EXPECT_EQ(kept.text(), QStringLiteral("工作站"));
    EXPECT_EQ(raisedBy([] { std::move(Variant::null()).toText(); }), platform::errc::InvalidUseOfNull);
    EXPECT_EQ(std::move(Variant::null()).toTextOrEmpty(), QString());
    // Being about to go does not soften the errors: the moved form raises the same ones as the
    // value read in place.
    EXPECT_EQ(raisedBy([] { std::move(Variant(QByteArray("x"))).toText(); }), platform::errc::TypeMismatch);
}

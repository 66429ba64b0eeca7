// The SQL formatter's placeholders, quoting and errors, as a table of cases.
#include "quarn/data/errorcodes.h"
#include "quarn/data/sqlformatter.h"

#include "platform/error.h"

#include <gtest/gtest.h>

using platform::Variant;
using platform::VariantList;

namespace {
struct FormatCase
{
    const char *name;
    QString pattern;
    VariantList args;
    QString expected;      // when it formats
    std::int32_t error = 0; // when it raises
    const char *says = ""; // a part of the error's description
};

void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

class FormatSql : public ::testing::TestWithParam<FormatCase>
{
};

const QString kStudent = QStringLiteral("select name,academy from edustudents where ID=%d ");
const QString kOperator = QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='%s' ");

const FormatCase kCases[] = {
    {"integer", kStudent, {Variant(12)}, QStringLiteral("select name,academy from edustudents where ID=12 ")},
    {"numeric text with blank", kStudent, {Variant(QStringLiteral(" 12"))},
     QStringLiteral("select name,academy from edustudents where ID=12 ")},
    {"whole text with point", kStudent, {Variant(QStringLiteral("12.0"))},
     QStringLiteral("select name,academy from edustudents where ID=12 ")},
    {"whole double", QStringLiteral("%d"), {Variant(-7.0)}, QStringLiteral("-7")},
    {"32-bit ends and zero", QStringLiteral("%d,%d,%d,%d"),
     {Variant(std::int64_t(-2147483648LL)), Variant(2147483647), Variant(0), Variant(-10)},
     QStringLiteral("-2147483648,2147483647,0,-10")},
    {"fraction", kStudent, {Variant(12.5)}, {}, platform::errc::TypeMismatch,
     "FormatSql: argument 1 (12.5) is not a whole number for %d"},
    {"too large", kStudent, {Variant(std::int64_t(99999999999))}, {}, platform::errc::Overflow,
     "argument 1 (99999999999) is outside the range"},
    {"null number", kStudent, {Variant::null()}, {}, platform::errc::InvalidUseOfNull, "argument 1 (Null) is Null for %d"},
    {"text for number", kStudent, {Variant(QStringLiteral("A01"))}, {}, platform::errc::TypeMismatch,
     "(\"A01\") is not a whole number"},
    {"operator", kOperator, {Variant(QStringLiteral("A01"))},
     QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='A01' ")},
    {"quote doubled", kOperator, {Variant(QStringLiteral("O'Brien"))},
     QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='O''Brien' ")},
    {"injection stays inside the literal", QStringLiteral("delete from LogonInfo where Computer='%s'"),
     {Variant(QStringLiteral("x'; delete from LogonInfo;--"))},
     QStringLiteral("delete from LogonInfo where Computer='x''; delete from LogonInfo;--'")},
    {"backslash kept as it is", QStringLiteral("'%s'"), {Variant(QStringLiteral("a\\'b"))}, QStringLiteral("'a\\''b'")},
    {"number as text", QStringLiteral("'%s'"), {Variant(12)}, QStringLiteral("'12'")},
    {"quotes at both ends and together", QStringLiteral("'%s'"), {Variant(QStringLiteral("'a''"))},
     QStringLiteral("'''a'''''")},
    {"empty text", QStringLiteral("x='%s'"), {Variant(QString())}, QStringLiteral("x=''")},
    {"second argument fails after the first fits", QStringLiteral("'%s',%d"), {Variant(QStringLiteral("a")), Variant(1.5)},
     {}, platform::errc::TypeMismatch, "argument 2 (1.5) is not a whole number"},
    {"null text", kOperator, {Variant::null()}, {}, platform::errc::InvalidUseOfNull, "argument 1 (Null) is Null for %s"},
    {"binary text", kOperator, {Variant(QByteArray("ab"))}, {}, platform::errc::TypeMismatch, "has no text for %s"},
    {"percent escape", QStringLiteral("like '%%%s%%'"), {Variant(QStringLiteral("PC"))}, QStringLiteral("like '%PC%'")},
    {"lone percent stays", QStringLiteral("like 'a%' and x=%d"), {Variant(1)}, QStringLiteral("like 'a%' and x=1")},
    {"percent at the end", QStringLiteral("%d%"), {Variant(3)}, QStringLiteral("3%")},
    {"two placeholders in order", QStringLiteral("%d,'%s'"), {Variant(1), Variant(QStringLiteral("b"))}, QStringLiteral("1,'b'")},
    {"too few", kStudent, {}, {}, quarn::data::errc::WrongArgumentCount, "placeholder %d number 1 has no argument (0 given)"},
    {"too many", kStudent, {Variant(1), Variant(2)}, {}, quarn::data::errc::WrongArgumentCount,
     "2 arguments given for 1 placeholders"},
    {"none needed", QStringLiteral("delete from LogonInfo "), {}, QStringLiteral("delete from LogonInfo ")},
};

TEST_P(FormatSql, FormatsOrRaises)
{
    const FormatCase &c = GetParam();
    const auto formatter = quarn::data::SqlFormatter::create();
    if (c.error == 0) {
        EXPECT_EQ(formatter->formatSql(c.pattern, c.args), c.expected);
        return;
    }
    try {
        const QString out = formatter->formatSql(c.pattern, c.args);
        ADD_FAILURE() << "formatted as " << out.toStdString();
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), c.error) << e.what();
        EXPECT_EQ(e.source(), QStringLiteral("SqlFormatter"));
        EXPECT_TRUE(e.description().contains(QString::fromUtf8(c.says))) << e.what();
    }
}

// One formatter keeps the patterns it has read: every case twice over on the same formatter (more
// patterns than it keeps), and a pattern edited where it lies, each give what a new one gives.
TEST(FormatSqlKept, GivesWhatAFreshFormatterGives)
{
    const auto kept = quarn::data::SqlFormatter::create();
    const auto outcome = [](quarn::data::SqlFormatter &f, const QString &pattern, const platform::VariantList &args) {
        try {
            return f.formatSql(pattern, args);
        } catch (const platform::Error &e) {
            return QStringLiteral("error: ") + e.description();
        }
    };
    for (int round = 0; round < 2; ++round)
        for (const FormatCase &c : kCases)
            EXPECT_EQ(outcome(*kept, c.pattern, c.args), outcome(*quarn::data::SqlFormatter::create(), c.pattern, c.args))
                << c.name << ", round " << round;
    QString pattern = QStringLiteral("select * from Operator where CZYID='%s'");
    EXPECT_EQ(kept->formatSql(pattern, {Variant(QStringLiteral("A01"))}), QStringLiteral("select * from Operator where CZYID='A01'"));
    pattern.replace(QStringLiteral("'%s'"), QStringLiteral("%d  ")); // the same size
    EXPECT_EQ(kept->formatSql(pattern, {Variant(7)}), QStringLiteral("select * from Operator where CZYID=7  "));
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatSql, ::testing::ValuesIn(kCases), [](const auto &info) {
    std::string name = info.param.name;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});
} // namespace

// The statement shaper on its own: which literals it lifts out of a reading statement, which it
// leaves in the text, and which statements it refuses to shape at all. That the shapes give the
// same rows as the literal text on both engines is the statement cache's test.
#include "quarn/data/statementshape.h"

#include <gtest/gtest.h>

#include <optional>

using platform::Variant;
using platform::VariantList;
using quarn::data::Engine;
using quarn::data::shapeOf;
using quarn::data::StatementShape;
using Kind = StatementShape::Kind;

namespace {
// One row of the table: the statement that goes in and what the shaper must make of it. The last
// two members default to empty, so a row where nothing is lifted leaves them out and thereby
// states that no value may come back.
struct ShapeCase
{
    // Also becomes the test's name, so two rows must still differ once each character other than a
    // letter or digit has turned into an underscore.
    const char *name;
    QString sql;
    // A statement that is shaped without lifting anything repeats its own text here, which is a
    // different expectation from nullopt.
    std::optional<QString> shape; // SQLite's form ("?"); nullopt: not shaped at all
    // In the order of the placeholders. Type and text are both compared, so 5 and '5' are
    // different expectations.
    VariantList values = {};
    // One for each value, in the same order.
    std::vector<Kind> kinds = {};
};

// Found by GoogleTest through the argument's namespace, so a failing case is reported by its name
// and not as the bytes of the struct.
void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

// The PostgreSQL form of an expected shape: its "?" numbered "$1", "$2"...
QString numbered(const QString &sqliteForm)
{
    // Replaces each "?" without looking at quotes, so an expected shape may hold a question mark
    // only as a placeholder. For example "a = ?, b) from t where (c < ?" becomes "a = $1, b) from
    // t where (c < $2".
    QString out;
    int n = 0;
    for (const QChar c : sqliteForm)
        if (c == u'?')
            out += QStringLiteral("$%1").arg(++n);
        else
            out += c;
    return out;
}

// The lookups stop right after the "=", so a case only appends its literal. They must stay above
// the table, which is built from them when the program starts: within one source file such objects
// are initialised in the order they are defined.
const QString kStudentLookup = QStringLiteral("select name,academy from edustudents where ID=");
const QString kOperatorLookup = QStringLiteral("select CZYMC,CZYDM from Operator where CZYID=");
// Its only comparison is between two names, so there is nothing to lift and the shape is the
// statement itself.
const QString kListing = QStringLiteral("select LogonInfo.*,AuditProject.XMMC from LogonInfo left join AuditProject "
                                        "on LogonInfo.ProjID=AuditProject.XMID order by AuditProject.XMMC");

// Three groups: literals lifted, literals left in the text, statements refused. The whole numbers
// probe the edges: 2147483647 is still Int32, 2147483648 is Int64, and 9223372036854775808 no
// longer fits and stays in the text. Quotes are undoubled in the value: of the six in '''''' the
// outer two delimit the text and the inner four give two. Blanks after a literal are kept in the
// shape. A minus belongs to the number only when it touches it, so >=-3 gives the value -3 while
// "= - 5" stays as written.
const ShapeCase kCases[] = {
    // What the formatter makes of the lookups.
    {"student", kStudentLookup + QStringLiteral("12 "), kStudentLookup + QStringLiteral("? "), {12}, {Kind::Int32}},
    {"student at the 32-bit top", kStudentLookup + QStringLiteral("2147483647 "), kStudentLookup + QStringLiteral("? "),
     {2147483647}, {Kind::Int32}},
    {"student at the 32-bit bottom", kStudentLookup + QStringLiteral("-2147483648 "),
     kStudentLookup + QStringLiteral("? "), {std::int64_t(-2147483648LL)}, {Kind::Int32}},
    {"beyond 32 bits", kStudentLookup + QStringLiteral("2147483648 "), kStudentLookup + QStringLiteral("? "),
     {std::int64_t(2147483648LL)}, {Kind::Int64}},
    {"64-bit top", kStudentLookup + QStringLiteral("9223372036854775807"), kStudentLookup + QStringLiteral("?"),
     {std::int64_t(9223372036854775807LL)}, {Kind::Int64}},
    {"beyond 64 bits stays", kStudentLookup + QStringLiteral("9223372036854775808"),
     kStudentLookup + QStringLiteral("9223372036854775808")},
    {"64-bit bottom stays", kStudentLookup + QStringLiteral("-9223372036854775808"),
     kStudentLookup + QStringLiteral("-9223372036854775808")},
    {"leading zeros", kStudentLookup + QStringLiteral("007"), kStudentLookup + QStringLiteral("?"), {7}, {Kind::Int32}},
    {"operator", kOperatorLookup + QStringLiteral("'A01' "), kOperatorLookup + QStringLiteral("? "),
     {QStringLiteral("A01")}, {Kind::Text}},
    {"doubled quote", kOperatorLookup + QStringLiteral("'O''Brien' "), kOperatorLookup + QStringLiteral("? "),
     {QStringLiteral("O'Brien")}, {Kind::Text}},
    {"only quotes", kOperatorLookup + QStringLiteral("'''''' "), kOperatorLookup + QStringLiteral("? "),
     {QStringLiteral("''")}, {Kind::Text}},
    {"empty text", kOperatorLookup + QStringLiteral("'' "), kOperatorLookup + QStringLiteral("? "), {QString()},
     {Kind::Text}},
    {"blanks", kOperatorLookup + QStringLiteral("'  ' "), kOperatorLookup + QStringLiteral("? "),
     {QStringLiteral("  ")}, {Kind::Text}},
    {"Chinese", kOperatorLookup + QStringLiteral("'张三；（管理员）' "), kOperatorLookup + QStringLiteral("? "),
     {QStringLiteral("张三；（管理员）")}, {Kind::Text}},
    {"semicolon and comment marks inside the text", kOperatorLookup + QStringLiteral("'x''; delete from t; --' "),
     kOperatorLookup + QStringLiteral("? "), {QStringLiteral("x'; delete from t; --")}, {Kind::Text}},
    {"backslash is an ordinary character", kOperatorLookup + QStringLiteral("'a\\' "),
     kOperatorLookup + QStringLiteral("? "), {QStringLiteral("a\\")}, {Kind::Text}},
    {"listing: a shape without values", kListing, kListing},
    {"upper case, names qualified and quoted",
     QStringLiteral("SELECT * FROM t WHERE t.a='x' AND \"B\"<>5 OR c>=-3 ORDER BY d"),
     QStringLiteral("SELECT * FROM t WHERE t.a=? AND \"B\"<>? OR c>=? ORDER BY d"),
     {QStringLiteral("x"), 5, -3}, {Kind::Text, Kind::Int32, Kind::Int32}},
    {"inside parentheses and lists", QStringLiteral("select f(a = 1, b) from t where (c < 2)"),
     QStringLiteral("select f(a = ?, b) from t where (c < ?)"), {1, 2}, {Kind::Int32, Kind::Int32}},

    // Literals that stay where they are: no comparison with a name, or an operand that goes on.
    {"select list and order by position", QStringLiteral("select 5, 'a' from t order by 1 limit 10"),
     QStringLiteral("select 5, 'a' from t order by 1 limit 10")},
    {"literal on both sides", QStringLiteral("select * from t where 'a' = 'b'"),
     QStringLiteral("select * from t where 'a' = 'b'")},
    {"null on the left", QStringLiteral("select * from t where null = 5"), QStringLiteral("select * from t where null = 5")},
    {"operand goes on", QStringLiteral("select * from t where a = 'x' || 'y' and b = 2 + 1 and c = 3 collate x"),
     QStringLiteral("select * from t where a = 'x' || 'y' and b = 2 + 1 and c = 3 collate x")},
    {"other comparisons and operators", QStringLiteral("select * from t where a != 1 and b !=-2 and c == 3 and d like 'x'"),
     QStringLiteral("select * from t where a != 1 and b !=-2 and c == 3 and d like 'x'")},
    {"numbers that are not whole", QStringLiteral("select * from t where a = 1.5 and b = 1e3 and c = 0x1F and d = 12abc"),
     QStringLiteral("select * from t where a = 1.5 and b = 1e3 and c = 0x1F and d = 12abc")},
    {"minus apart from the number", QStringLiteral("select * from t where a = - 5 and b = -(5)"),
     QStringLiteral("select * from t where a = - 5 and b = -(5)")},

    // Statements not shaped at all.
    {"a change", QStringLiteral("delete from LogonInfo where Computer='PC1'"), std::nullopt},
    {"select into", QStringLiteral("select * into copy from LogonInfo where a=1"), std::nullopt},
    {"common table expression", QStringLiteral("with x as (select 1) select * from x"), std::nullopt},
    {"second statement", QStringLiteral("select 1; delete from t"), std::nullopt},
    {"trailing semicolon", QStringLiteral("select * from t where a=1;"), std::nullopt},
    {"placeholders", QStringLiteral("select * from t where a=? and b=$1 and c=:c and d=@d"), std::nullopt},
    {"line comment", QStringLiteral("select * from t where a=1 -- x"), std::nullopt},
    {"block comment", QStringLiteral("select * from t where a=/* x */1"), std::nullopt},
    {"escape string", QStringLiteral("select * from t where a=E'x\\'' or b=1"), std::nullopt},
    {"blob literal", QStringLiteral("select * from t where a=x'00'"), std::nullopt},
    {"unicode string", QStringLiteral("select * from t where a=U&'x'"), std::nullopt},
    {"name right before a quote", QStringLiteral("select 1 wherE'\\' or 1=1"), std::nullopt},
    {"bracketed name", QStringLiteral("select [a'b] from t where a=1"), std::nullopt},
    {"cast", QStringLiteral("select a::text from t where a=1"), std::nullopt},
    {"unterminated text", QStringLiteral("select * from t where a='x"), std::nullopt},
    {"texts in a row", QStringLiteral("select * from t where a='x'\n'y'"), std::nullopt},
    {"tab and vertical tab", QStringLiteral("select * from t where a=1\v"), std::nullopt},
};

class Shaper : public ::testing::TestWithParam<ShapeCase>
{
};

// Runs each case for both engines against one expectation: they must lift the same literals and
// refuse the same statements, and differ only in how a placeholder is written.
TEST_P(Shaper, LiftsWhatMeansTheSameAsAValue)
{
    const ShapeCase &c = GetParam();
    for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
        // Names the engine in a failure message, as both passes run through the same checks.
        SCOPED_TRACE(engine == Engine::Sqlite ? "SQLite" : "PostgreSQL");
        const auto shape = shapeOf(c.sql, engine);
        // Has to stop the test on a mismatch: a statement shaped against expectation would
        // otherwise reach the lines below, which dereference an expected shape that is empty.
        ASSERT_EQ(shape.has_value(), c.shape.has_value());
        // Refused, as expected: there is no text, value or kind to compare.
        if (!shape)
            continue;
        const QString expected = engine == Engine::Sqlite ? *c.shape : numbered(*c.shape);
        // Compared as std::string so that a failure prints both statements as readable text.
        EXPECT_EQ(shape->text.toStdString(), expected.toStdString());
        // Must hold before the loop, which indexes both lists by the same position.
        ASSERT_EQ(shape->values.size(), c.values.size());
        for (qsizetype i = 0; i < c.values.size(); ++i) {
            // Checked apart from the text because a number and a text of the same digits can read
            // alike as text.
            EXPECT_EQ(shape->values[i].type(), c.values[i].type()) << "value " << i;
            EXPECT_EQ(shape->values[i].toText().toStdString(), c.values[i].toText().toStdString()) << "value " << i;
        }
        // Compares the whole list, length included, so a shape without values must come without
        // kinds too.
        EXPECT_EQ(shape->kinds, c.kinds);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Shaper, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShapeCase> &info) {
                             // GoogleTest takes only letters, digits and underscores in a test
                             // name, so "64-bit top" becomes "64_bit_top". The cast to unsigned
                             // char is needed because std::isalnum is undefined for negative
                             // values.
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The cache finds a PostgreSQL shape by its text and its values' kinds: a placeholder is typed
// once, when the statement is prepared, so 5 and 5000000000 need two statements. On SQLite a
// bound value keeps its own type, and the text alone is the key.
TEST(ShaperKeys, PostgreSqlKeysTellTheKindsApart)
{
    // 5 fits in 32 bits and 5000000000 does not, so the two differ in kind although their texts
    // come out the same.
    const auto small = shapeOf(kStudentLookup + QStringLiteral("5"), Engine::PostgreSql);
    const auto large = shapeOf(kStudentLookup + QStringLiteral("5000000000"), Engine::PostgreSql);
    const auto text = shapeOf(QStringLiteral("select * from t where ID='5'"), Engine::PostgreSql);
    // Every shape is dereferenced below, so a refused one has to end the test here.
    ASSERT_TRUE(small && large && text);
    EXPECT_EQ(small->text, large->text);
    // With equal texts, only the kinds can make the keys differ.
    EXPECT_NE(small->key, large->key);
    // -7 is of the same kind as 5: the value itself must not enter the key, or each looked-up ID
    // would need a statement of its own.
    EXPECT_EQ(small->key, shapeOf(kStudentLookup + QStringLiteral("-7"), Engine::PostgreSql)->key);

    const auto sqliteSmall = shapeOf(kStudentLookup + QStringLiteral("5"), Engine::Sqlite);
    const auto sqliteLarge = shapeOf(kStudentLookup + QStringLiteral("5000000000"), Engine::Sqlite);
    ASSERT_TRUE(sqliteSmall && sqliteLarge);
    // Together with the next check: the key is the bare text, so the 32-bit and the 64-bit number
    // find the same statement.
    EXPECT_EQ(sqliteSmall->key, sqliteSmall->text);
    EXPECT_EQ(sqliteSmall->key, sqliteLarge->key);
}
} // namespace

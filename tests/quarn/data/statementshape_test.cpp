// The statement shaper on its own: which literals it lifts out of a reading statement, which it
// leaves in the text, and which statements it refuses to shape at all. That the shapes give the
// same rows as the literal text on both engines is the statement cache's test.
#include "fuzz/shapecheck.h"
#include "quarn/data/statementshape.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <random>

using platform::Variant;
using platform::VariantList;
using quarn::data::Engine;
using quarn::data::shapeOf;
using quarn::data::StatementShape;
using Kind = StatementShape::Kind;

namespace {
// One row of the table below. A single expectation serves both engines: the shape is written with
// SQLite's "?" and numbered() turns it into PostgreSQL's form. Entry i of values and of kinds
// belongs to the i-th placeholder from the left.
struct ShapeCase
{
    const char *name;
    QString sql;
    std::optional<QString> shape; // SQLite's form ("?"); nullopt: not shaped at all
    // Left out in rows where nothing is lifted. For a shaped row that is still an expectation,
    // since the test compares the sizes of the lists and the kinds as a whole.
    VariantList values = {};
    std::vector<Kind> kinds = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShapeCase. Failure messages then show the row's name.
void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

// The PostgreSQL form of an expected shape: its "?" numbered "$1", "$2"...
QString numbered(const QString &sqliteForm)
{
    // Every question mark is replaced, also one inside a text or a quoted name, so an expected
    // shape may hold "?" only as a placeholder. "a=? and b=?" becomes "a=$1 and b=$2".
    QString out;
    int n = 0;
    for (const QChar c : sqliteForm)
        if (c == u'?')
            out += QStringLiteral("$%1").arg(++n);
        else
            out += c;
    return out;
}

// Both lookups end right after the equals sign, so a row only appends its literal. They have to be
// defined above kCases, because objects at namespace scope in one source file are initialized in
// the order they are written.
const QString kStudentLookup = QStringLiteral("select name,academy from edustudents where ID=");
const QString kOperatorLookup = QStringLiteral("select CZYMC,CZYDM from Operator where CZYID=");
// Its only comparison has a name on both sides, so there is no literal to lift, yet the statement
// is still shaped.
const QString kListing = QStringLiteral("select LogonInfo.*,AuditProject.XMMC from LogonInfo left join AuditProject "
                                        "on LogonInfo.ProjID=AuditProject.XMID order by AuditProject.XMMC");

// A row that gives its statement again as the shape expects a shape without values; nullopt
// expects a refusal. The integer ranges are not symmetrical: 2147483648 is Int64, while
// -2147483648 still fits Int32. -9223372036854775808 stays in the text, its digits without the
// sign being one past the 64-bit top. A lifted text loses its outer quotes and each doubled quote
// becomes one: of the six quotes in "only quotes", two delimit and the four between them give a
// value of two.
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

// Holds no state; it only carries the ShapeCase parameter, so that each row runs and fails as a
// test of its own.
class Shaper : public ::testing::TestWithParam<ShapeCase>
{
};

// Shapes the row's statement for each engine, compares text, values and kinds with the row, and
// then hands the statement to the shared checks that the random statements also go through.
TEST_P(Shaper, LiftsWhatMeansTheSameAsAValue)
{
    const ShapeCase &c = GetParam();
    for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
        SCOPED_TRACE(engine == Engine::Sqlite ? "SQLite" : "PostgreSQL");
        const auto shape = shapeOf(c.sql, engine);
        // Has to end the test on a mismatch: past this line a shape that exists implies that
        // c.shape holds a value, which the lines below dereference.
        ASSERT_EQ(shape.has_value(), c.shape.has_value());
        if (!shape)
            continue;
        const QString expected = engine == Engine::Sqlite ? *c.shape : numbered(*c.shape);
        EXPECT_EQ(shape->text.toStdString(), expected.toStdString());
        // Fatal, because the loop below indexes both lists with the same i.
        ASSERT_EQ(shape->values.size(), c.values.size());
        for (qsizetype i = 0; i < c.values.size(); ++i) {
            // The type is compared apart from the text, as the number 5 and the text '5' could
            // otherwise pass for each other.
            EXPECT_EQ(shape->values[i].type(), c.values[i].type()) << "value " << i;
            EXPECT_EQ(shape->values[i].toText().toStdString(), c.values[i].toText().toStdString()) << "value " << i;
        }
        EXPECT_EQ(shape->kinds, c.kinds);
    }
    // Outside the loop over the engines, so it also runs for refused statements, which leave the
    // loop body early.
    EXPECT_EQ(shapecheck::problems(c.sql).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Shaper, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ShapeCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, and the names must differ within the suite. "64-bit top"
                             // becomes "64_bit_top", so two rows must not differ in punctuation
                             // alone.
                             std::string name;
                             // The cast below matters where char is signed: std::isalnum is
                             // undefined for negative values other than EOF.
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Statement-like texts made at random from the pieces the shaper tells apart: every keyword it
// knows in both letter cases and words close to them, names plain, qualified, quoted and beyond
// ASCII, texts with doubled quotes, numbers at the 32- and 64-bit ends, signs, operators,
// comments, semicolons, parameters and prefixed strings. On each, the shaper must decide as its
// previous implementation did, and each shape must read back as the statement.
class StatementPieces
{
public:
    // The seed fixes the whole sequence of picks, so a failing statement comes up again on a
    // rerun. One more draw, or a piece added to a list, changes the statements that follow, and
    // the counts the tests require are then met by other statements.
    explicit StatementPieces(std::uint32_t seed) : m_random(seed) {}

    // Joins a start, some comparisons with followers between them, and an end, for example "select
    // * from t where ID=7 and a<'x' limit 10". Half of the statements use ordinary pieces only; in
    // a quarter one pick in 20 is odd, in the last quarter one in 6. Parentheses need not balance
    // and the statement need not be valid SQL.
    QString statement()
    {
        // Some statements are made of ordinary pieces only, so that many reach a shape; in the
        // others a piece is one the shaper refuses or leaves as written now and then.
        m_oddOneIn = std::array{0u, 0u, 20u, 6u}[m_random() % 4];
        QString sql = pick(kStarts, kOddStarts);
        // Now and then many, so that PostgreSQL's placeholders reach two digits.
        const int comparisons = m_random() % 8 == 0 ? int(10 + m_random() % 20) : int(m_random() % 6);
        for (int i = 0; i < comparisons; ++i) {
            // A blank may be the empty piece, so neighbours can run together: "ID", "", "=-", "",
            // "7" gives "ID=-7". This is how ordinary pieces make negative numbers, as kLiterals
            // has none with a sign.
            sql += pick(kOperands, kOddOperands) + pick(kBlanks, kOddBlanks) + pick(kComparisons, kOddComparisons)
                + pick(kBlanks, kOddBlanks) + pick(kLiterals, kOddLiterals);
            // Only between two comparisons, so that what follows the last literal comes from the
            // ends.
            if (i + 1 < comparisons)
                sql += pick(kBlanks, kOddBlanks) + pick(kFollowers, kOddFollowers) + pick(kBlanks, kOddBlanks);
        }
        return sql + pick(kEnds, kOddEnds);
    }

    // A literal such as statement() puts right of a comparison, now and then one it leaves as written.
    QString literal()
    {
        // One pick in four is odd. The setting stays behind in the member, which does no harm to
        // later statements because statement() sets its own before its first pick.
        m_oddOneIn = 4;
        return pick(kLiterals, kOddLiterals);
    }

private:
    using Pieces = std::initializer_list<const char16_t *>;

    // Takes a piece from the odd list with a chance of one in m_oddOneIn, otherwise from the
    // ordinary one. Within a list each entry is equally likely, so a piece listed twice comes up
    // twice as often. Neither list may be empty, since its size is used as a divisor.
    QString pick(Pieces ordinary, Pieces odd)
    {
        // The test for zero comes first because it guards the modulo.
        const Pieces pieces = m_oddOneIn > 0 && m_random() % m_oddOneIn == 0 ? odd : ordinary;
        QString piece = QString::fromUtf16(pieces.begin()[m_random() % pieces.size()]);
        // The whole piece changes, not just keywords: 'x' becomes 'X', 1e3 becomes 1E3 and 0x1F
        // becomes 0X1F.
        if (m_random() % 4 == 0)
            piece = piece.toUpper(); // keywords and names in the other letter case
        return piece;
    }

    // Each ends where an operand can follow. Leading blanks, a leading line break and mixed case
    // before the first word are all ordinary.
    static constexpr Pieces kStarts = {u"select * from t where ", u"SELECT a, b FROM t WHERE ",
                                       u"  select x from t where (", u"\nSelect f(",
                                       u"select a from t where b in (select c from u where "};
    // Includes near misses of the first keyword, such as "selectx " and "_select ", which must not
    // be taken for it.
    static constexpr Pieces kOddStarts = {u"selectx ", u"selec ", u"with x as (select 1) select ",
                                          u"delete from t where ", u"'x' select ", u"_select ", u"select\v",
                                          u"select * into c from t where ", u"select ", u"", u"\"select\" "};
    // The single space stands twice to make it the likeliest; the empty piece lets names,
    // operators and literals touch.
    static constexpr Pieces kBlanks = {u" ", u" ", u"", u"\t", u"\n", u"\r\n", u"\f", u"  "};
    // Characters that look blank or count as blank in Unicode, such as the no-break and the
    // ideographic space, and comments in the place of a blank.
    static constexpr Pieces kOddBlanks = {u"\v", u"\u00a0", u"\u3000", u"/**/", u"--\n", u"\u0001"};
    // Many are a keyword with a letter missing or added, such as "nul", "nulls" and "ors". They
    // are names, so a keyword match that ignores the word's length would show up here. The emoji
    // takes two UTF-16 units.
    static constexpr Pieces kOperands = {u"ID", u"a", u"t.a", u"CZYID", u"_x", u"x1", u"名字", u"\"B\"",
                                         u"\"a\"\"b\"", u"\"\"", u"\"名\"", u"é", u"\U0001F600x", u"\u0080",
                                         u"x.\"y\"", u"nul", u"nulls", u"ors", u"o", u"iss", u"selects", u"wher",
                                         u"liked", u"distinc", u"unknowns", u"ANDx", u"isnul", u"intos", u"i"};
    // Left of a comparison these are mostly not a plain name: in "null = 5" or "f(a) = 5" the left
    // side is a keyword or ends in a parenthesis.
    static constexpr Pieces kOddOperands = {
        u"null", u"not", u"and", u"or", u"where", u"select", u"on", u"when", u"then", u"else", u"case", u"in",
        u"is", u"like", u"ilike", u"glob", u"regexp", u"match", u"between", u"by", u"from", u"as", u"distinct",
        u"all", u"any", u"some", u"exists", u"having", u"set", u"values", u"default", u"true", u"false",
        u"escape", u"collate", u"similar", u"isnull", u"notnull", u"unknown", u"f(a)", u")", u"(", u"1", u"'x'",
        u"a$b", u"into", u"?", u"[a]", u"`a`"};
    // The second row is the first with a minus attached. Followed directly by 7 it makes a signed
    // number; followed by a blank or a text, as in "=- 7" or "=-'x'", it does not.
    static constexpr Pieces kComparisons = {u"=", u"<>", u"<", u"<=", u">", u">=",
                                            u"=-", u"<>-", u"<=-", u">=-", u"<-", u">-"};
    static constexpr Pieces kOddComparisons = {u"!=", u"==", u"!=-", u"=+", u"||", u"+", u"-", u"*", u"/",
                                               u"%", u"~", u"^", u"&", u"|", u"!", u"=--", u"=/*", u"<=>",
                                               u"=<", u"- -", u"= -", u"=-(", u"=*", u"=-+", u":", u"::"};
    // The long run of zeros ending in 9 has more digits than the 64-bit top but the value 9, so
    // counting digits is not enough to find an overflow. Texts that hold "?", "$1", "--" or ";"
    // must be read as text, not as placeholders, comments or separators.
    static constexpr Pieces kLiterals = {
        u"0", u"7", u"007", u"123", u"2147483647", u"2147483648", u"2147483649", u"9223372036854775807",
        u"9223372036854775806", u"00000000000000000000009", u"'x'", u"''", u"''''", u"'O''Brien'",
        u"'张三；（管理员）'", u"'a?b'", u"'$1'", u"'--'", u"'/*'", u"';'", u"'a\\'", u"'  '", u"'\n'",
        u"'it''s'", u"'😀'", u"'é'", u"'\"'"};
    // The first two numbers lie beyond 64-bit signed range; the second is 2 to the power of 64,
    // which would wrap to 0 in unsigned 64-bit arithmetic.
    static constexpr Pieces kOddLiterals = {
        u"9223372036854775808", u"18446744073709551616", u"-5", u"1.5", u"1e3", u"0x1F", u"12abc", u"1_000",
        u"1.", u".5", u"1..2", u"'x", u"'it''s", u"E'x'", u"X'00'", u"U&'x'", u"N'x'", u"e''", u"b'1'", u"&'x'",
        u"'x''", u"\"x\"", u"\"a\"\"b\"", u"'x' 'y'", u"'x'\n'y'", u"?", u"$1", u":c", u"@d", u"null", u"a",
        u"(1)"};
    // Each ends where another operand can stand, so the next comparison reads on naturally, even
    // in a second select after a union.
    static constexpr Pieces kFollowers = {u"and ", u"AND ", u"or ", u") and (", u", ", u") or ",
                                          u"union select a from t where ", u"order by a, ",
                                          u"group by a having ", u"limit 1 offset 2 union select * from t where ",
                                          u"intersect select * from t where ", u"except select b from t where "};
    // Misspelt keywords such as "an " and "orders " sit beside pieces that carry the operand on,
    // such as "|| " and "+ 1 and ", where the literal before them is not the whole right side.
    static constexpr Pieces kOddFollowers = {u"an ", u"into ", u"intos ", u"orders ", u"limits ", u"unions ",
                                             u"intersects ", u"excepts ", u". ", u"; ", u"? ", u"$1 ", u"# ",
                                             u"-- ", u"/* ", u"*/ ", u"::text ", u"collate x ", u"is null and ",
                                             u"|| ", u"+ 1 and ", u"from t where ", u"\u007f", u"\u0001",
                                             u"where ", u"("};
    static constexpr Pieces kEnds = {u"", u"", u" ", u")", u"\n", u" limit 10", u" order by a", u") x"};
    // A lone quote here opens a text or a name that is never closed, and "; select 1" adds a
    // second statement.
    static constexpr Pieces kOddEnds = {u";", u"'", u"-- end", u"; select 1", u"\"", u" into x", u"$", u"\\"};

    std::mt19937 m_random;
    // Zero means ordinary pieces only. statement() and literal() set it before they pick.
    unsigned m_oddOneIn = 0;
};

TEST(ShaperOnStatementPieces, DecidesAsBeforeAndReadsBack)
{
    StatementPieces pieces(20261222);
    int shaped = 0, withValues = 0;
    // A connection shapes every statement into one StatementShape, reusing its storage; the cache
    // keeps some keys, which then share that storage.
    StatementShape reused[2];
    // QString shares its data between copies until one is written. Keeping the key of every
    // seventh round makes some later rounds write into shared storage and others into storage held
    // by one owner.
    std::vector<QString> kept;
    for (int i = 0; i < 40000; ++i) {
        const QString sql = pieces.statement();
        const QString problems = shapecheck::problems(sql);
        ASSERT_TRUE(problems.isEmpty()) << problems.toStdString() << "\nstatement: " << sql.toStdString();
        for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
            // One slot for each engine, so every statement meets what the one before it left for
            // the same engine, also when that one was refused.
            StatementShape &into = reused[engine == Engine::Sqlite ? 0 : 1];
            const bool made = shapeInto(sql, engine, into);
            // What a refused statement leaves in the slot is not compared; it only has to do no
            // harm to the next one.
            const std::optional<StatementShape> got = made ? std::optional<StatementShape>(into) : std::nullopt;
            const QString d = shapecheck::difference(got, shapeOf(sql, engine));
            ASSERT_TRUE(d.isEmpty()) << d.toStdString() << " after reuse\nstatement: " << sql.toStdString();
            if (made && i % 7 == 0)
                kept.push_back(into.key);
        }
        // Counted for one engine only, so each statement adds at most one to either count.
        if (const auto shape = shapeOf(sql, Engine::Sqlite)) {
            ++shaped;
            withValues += !shape->values.isEmpty();
        }
    }
    // The pieces must reach both the shaped and the lifted cases, or the comparison proves little.
    EXPECT_GT(shaped, 10000);
    EXPECT_GT(withValues, 5000);
}

// A connection first tries to reshape a statement from the one before it (reshapeInto()): the
// result must be what shaping afresh gives, whichever literal is changed for whichever other, and
// a statement that differs otherwise must be declined.
TEST(ShaperOnStatementPieces, ReshapesAsShapingAfresh)
{
    StatementPieces pieces(20261223);
    // A generator of its own chooses which literal to change, leaving the sequence of the pieces
    // to StatementPieces.
    std::mt19937 random(7);
    int reshaped = 0, declined = 0;
    // Empty in the first round, so reshaping from no statement at all is tried too.
    QString before;
    for (int i = 0; i < 40000; ++i) {
        const QString sql = pieces.statement();
        int n = 0;
        // The count comes back through n, which is set to 0 ahead of each call.
        QString problems = shapecheck::reshapeProblems(before, sql, &n); // mostly declined
        ASSERT_TRUE(problems.isEmpty()) << problems.toStdString();
        before = sql;
        const auto shape = shapeOf(sql, Engine::Sqlite);
        if (!shape || shape->values.isEmpty())
            continue;
        // The early exit above keeps the divisor from being zero, as long as there is a span for
        // each lifted value.
        const std::size_t lift = random() % shape->spans.size();
        // Exchanges one lifted literal and leaves the rest of the statement alone. Declines then
        // come from a literal of another kind, such as a text for a number, or from one of the odd
        // literals.
        const QString other = shapecheck::withLiteral(sql, *shape, lift, pieces.literal());
        n = 0;
        problems = shapecheck::reshapeProblems(sql, other, &n);
        ASSERT_TRUE(problems.isEmpty()) << problems.toStdString();
        (n ? reshaped : declined)++;
    }
    // Both ways must be taken often, or the comparison proves little.
    EXPECT_GT(reshaped, 5000);
    EXPECT_GT(declined, 1000);
}

// A pair of statements, the second to be reshaped from the first.
struct ReshapeCase
{
    const char *name;
    QString first, second;
    bool reshaped; // on both engines; otherwise declined on both
};

TEST(Reshape, TakesOnlyAnotherLiteralOfTheSameKind)
{
    const QString op = kOperatorLookup, st = kStudentLookup;
    // One text and one number, so a case can change either and the other has to come through
    // unharmed.
    const QString two = QStringLiteral("select * from t where a='x' and b=5 order by c");
    // In FirstOfTwoShiftsTheSecond the text grows from 1 to 6 characters, so the untouched 5 moves
    // by five places. SignAdded is declined although both numbers are Int32: the sign must match
    // as well as the kind. In QuoteIntoTheRest the closing quote becomes half of a doubled one, so
    // the text swallows the rest of the statement. Prefix lacks only the blank at the end, and
    // that is enough to be declined.
    const ReshapeCase cases[] = {
        {"OtherText", op + "'OP1' ", op + "'张三' ", true},
        {"QuotesDoubled", op + "'OP1' ", op + "'O''Brien''' ", true},
        {"EmptyText", op + "'OP1' ", op + "'' ", true},
        {"LongerText", op + "'a'", op + "'a much longer text'", true},
        {"SameStatement", op + "'OP1' ", op + "'OP1' ", true},
        {"OtherNumber", st + "5 ", st + "2147483647 ", true},
        {"NegativeNumber", st + "-5", st + "-2147483648", true},
        {"SecondOfTwo", two, QStringLiteral("select * from t where a='x' and b=123456 order by c"), true},
        {"FirstOfTwoShiftsTheSecond", two, QStringLiteral("select * from t where a='longer' and b=5 order by c"), true},
        {"NumberBeyond32Bits", st + "5 ", st + "2147483648 ", false},
        {"SignAdded", st + "5", st + "-5", false},
        {"SignDropped", st + "-5", st + "5", false},
        {"NotAWholeNumber", st + "5 ", st + "5.5 ", false},
        {"NumberForText", op + "'5' ", op + "5 ", false},
        {"TextRunsOn", op + "'a' ", op + "'a' 'b' ", false},
        {"UnterminatedText", op + "'a'", op + "'a", false},
        {"QuoteIntoTheRest", op + "'a' and x=1", op + "'a'' and x=1", false},
        {"OtherName", op + "'a' ", kStudentLookup + "'a' ", false},
        {"OutsideTheLiteral", two, QStringLiteral("select * from t where a='x' and b=5 order by d"), false},
        {"LiteralLeftAsWritten", QStringLiteral("select * from t where a like 'x%' and b=5"),
         QStringLiteral("select * from t where a like 'y%' and b=5"), false},
        {"Prefix", op + "'a' ", op + "'a'", false},
    };
    // Failures here do not stop the loop, so one run reports every case that goes wrong, by its
    // name.
    for (const ReshapeCase &c : cases) {
        int n = 0;
        const QString problems = shapecheck::reshapeProblems(c.first, c.second, &n);
        EXPECT_TRUE(problems.isEmpty()) << c.name << ": " << problems.toStdString();
        // n counts one for each engine that reshaped. A 1 would mean that the engines disagree,
        // and it fails either way.
        EXPECT_EQ(n, c.reshaped ? 2 : 0) << c.name;
    }
}

// The cache finds a PostgreSQL shape by its text and its values' kinds: a placeholder is typed
// once, when the statement is prepared, so 5 and 5000000000 need two statements. On SQLite a
// bound value keeps its own type, and the text alone is the key.
TEST(ShaperKeys, PostgreSqlKeysTellTheKindsApart)
{
    const auto small = shapeOf(kStudentLookup + QStringLiteral("5"), Engine::PostgreSql);
    const auto large = shapeOf(kStudentLookup + QStringLiteral("5000000000"), Engine::PostgreSql);
    const auto text = shapeOf(QStringLiteral("select * from t where ID='5'"), Engine::PostgreSql);
    // Fatal, since the lines below dereference these shapes.
    ASSERT_TRUE(small && large && text);
    EXPECT_EQ(small->text, large->text);
    EXPECT_NE(small->key, large->key);
    // 5 and -7 are both Int32, and the sign is lifted with the number, so they share one prepared
    // statement.
    EXPECT_EQ(small->key, shapeOf(kStudentLookup + QStringLiteral("-7"), Engine::PostgreSql)->key);

    const auto sqliteSmall = shapeOf(kStudentLookup + QStringLiteral("5"), Engine::Sqlite);
    const auto sqliteLarge = shapeOf(kStudentLookup + QStringLiteral("5000000000"), Engine::Sqlite);
    ASSERT_TRUE(sqliteSmall && sqliteLarge);
    EXPECT_EQ(sqliteSmall->key, sqliteSmall->text);
    // 5 and 5000000000 differ in kind, yet one statement serves both here.
    EXPECT_EQ(sqliteSmall->key, sqliteLarge->key);
}
} // namespace

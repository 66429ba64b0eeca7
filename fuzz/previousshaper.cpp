// The statement shaper as it was before it was rewritten as one pass over the text, kept unchanged
// (only its namespace is new) so that the fuzz target and the shaper's tests can check that the
// product's shaper decides every text exactly as this one does. Test code: never linked into the
// product. When the shaper's decisions are changed on purpose, this copy and the comparison with
// it go; the read-back checks in shapecheck.h stay.
#include "previousshaper.h"

#include <cstdint>
#include <initializer_list>
#include <limits>

namespace previousshaper {

using quarn::data::Engine;
using quarn::data::StatementShape;

namespace {
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// Both engines take every character beyond ASCII as part of a name.
bool isNameStart(char16_t c) { return isAsciiLetter(c) || c == u'_' || c >= 0x80; }
bool isNamePart(char16_t c) { return isNameStart(c) || isDigit(c); }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
// Characters that make up operators in both grammars. PostgreSQL also takes @ # ? ` and ':'
// (casts); SQLite takes ? : @ # $ as parameters. Those are left out: the shaper is not sure.
bool isOperatorChar(char16_t c)
{
    switch (c) {
    case u'+': case u'-': case u'*': case u'/': case u'<': case u'>': case u'=':
    case u'~': case u'!': case u'%': case u'^': case u'&': case u'|': return true;
    default: return false;
    }
}

// `word` is `keyword` (lower-case ASCII letters) in any letter case. Lengths first: almost every
// word is told apart without looking at a character.
bool isWord(QStringView word, QLatin1StringView keyword)
{
    if (word.size() != keyword.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char16_t c = word[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
        if (c != char16_t(keyword[i].unicode()))
            return false;
    }
    return true;
}

bool isOneOf(QStringView word, std::initializer_list<QLatin1StringView> keywords)
{
    for (const QLatin1StringView k : keywords)
        if (isWord(word, k))
            return true;
    return false;
}

// Words that may stand left of a comparison without being a name: with them the other side's
// type may come from the literal itself, so a placeholder could read differently.
bool isKeywordOperand(QStringView word)
{
    using namespace Qt::Literals::StringLiterals;
    return isOneOf(word, {"null"_L1, "not"_L1, "and"_L1, "or"_L1, "where"_L1, "select"_L1, "on"_L1, "when"_L1,
                          "then"_L1, "else"_L1, "case"_L1, "in"_L1, "is"_L1, "like"_L1, "ilike"_L1, "glob"_L1,
                          "regexp"_L1, "match"_L1, "between"_L1, "by"_L1, "from"_L1, "as"_L1, "distinct"_L1, "all"_L1,
                          "any"_L1, "some"_L1, "exists"_L1, "having"_L1, "set"_L1, "values"_L1, "default"_L1,
                          "true"_L1, "false"_L1, "escape"_L1, "collate"_L1, "similar"_L1, "isnull"_L1, "notnull"_L1,
                          "unknown"_L1});
}

// Words after which a lifted literal's operand is complete in both grammars.
bool isClauseKeyword(QStringView word)
{
    using namespace Qt::Literals::StringLiterals;
    return isOneOf(word, {"and"_L1, "or"_L1, "order"_L1, "group"_L1, "limit"_L1, "offset"_L1, "union"_L1,
                          "intersect"_L1, "except"_L1});
}

bool isComparison(QStringView op)
{
    if (op.isEmpty() || op.size() > 2)
        return false;
    const char16_t a = op[0].unicode(), b = op.size() == 2 ? op[1].unicode() : u'\0';
    if (a == u'=')
        return b == u'\0';
    if (a == u'<')
        return b == u'\0' || b == u'>' || b == u'=';
    if (a == u'>')
        return b == u'\0' || b == u'=';
    return false;
}

struct Token
{
    enum Kind { End, Word, QuotedName, Text, Whole, OtherNumber, Operator, Open, Close, Comma, Dot } kind = End;
    qsizetype from = 0, to = 0;
    // Operator: a comparison directly followed by the minus of a negative whole number.
    bool comparisonWithMinus = false;
};

class Lexer
{
public:
    explicit Lexer(QStringView sql) : m_sql(sql) {}

    // The next token; false when the text holds something the shaper is not sure of.
    bool next(Token &t)
    {
        while (m_pos < m_sql.size() && isBlank(m_sql[m_pos].unicode()))
            ++m_pos;
        t = Token{};
        t.from = m_pos;
        if (m_pos >= m_sql.size()) {
            t.to = m_pos;
            return true;
        }
        const char16_t c = m_sql[m_pos].unicode();
        if (c == u'\'' || c == u'"') {
            // A quote right after a name character or "&" is a prefixed literal (E'', X'', N'',
            // U&''), read differently by each engine.
            if (m_pos > 0) {
                const char16_t before = m_sql[m_pos - 1].unicode();
                if (isNamePart(before) || before == u'&')
                    return false;
            }
            if (!skipQuoted(c))
                return false;
            t.kind = c == u'\'' ? Token::Text : Token::QuotedName;
        } else if (isNameStart(c)) {
            while (m_pos < m_sql.size() && isNamePart(m_sql[m_pos].unicode()))
                ++m_pos;
            t.kind = Token::Word;
        } else if (isDigit(c)) {
            t.kind = number();
        } else if (isOperatorChar(c)) {
            return operatorRun(t);
        } else if (c == u'(' || c == u')' || c == u',' || c == u'.') {
            ++m_pos;
            t.kind = c == u'(' ? Token::Open : c == u')' ? Token::Close : c == u',' ? Token::Comma : Token::Dot;
        } else {
            return false; // ; ? $ : @ # [ ] ` \ control characters...
        }
        t.to = m_pos;
        return true;
    }

    QStringView text(const Token &t) const { return m_sql.mid(t.from, t.to - t.from); }

private:
    bool skipQuoted(char16_t quote)
    {
        ++m_pos;
        while (m_pos < m_sql.size()) {
            if (m_sql[m_pos++].unicode() != quote)
                continue;
            if (m_pos < m_sql.size() && m_sql[m_pos].unicode() == quote)
                ++m_pos; // a doubled quote stands for one
            else
                return true;
        }
        return false; // unterminated
    }

    // Digits alone are a whole number; digits running on into a point, a letter or an
    // underscore (1.5, 1e3, 0x1F, 1_000, 12abc) are something the shaper leaves as written.
    Token::Kind number()
    {
        while (m_pos < m_sql.size() && isDigit(m_sql[m_pos].unicode()))
            ++m_pos;
        if (m_pos < m_sql.size() && (isNamePart(m_sql[m_pos].unicode()) || m_sql[m_pos] == u'.')) {
            while (m_pos < m_sql.size() && (isNamePart(m_sql[m_pos].unicode()) || m_sql[m_pos] == u'.'))
                ++m_pos;
            return Token::OtherNumber;
        }
        return Token::Whole;
    }

    bool operatorRun(Token &t)
    {
        const qsizetype from = m_pos;
        while (m_pos < m_sql.size() && isOperatorChar(m_sql[m_pos].unicode()))
            ++m_pos;
        const QStringView run = m_sql.mid(from, m_pos - from);
        for (qsizetype i = 0; i + 1 < run.size(); ++i)
            if ((run[i] == u'-' && run[i + 1] == u'-') || (run[i] == u'/' && run[i + 1] == u'*'))
                return false; // a comment
        t.kind = Token::Operator;
        t.to = m_pos;
        // "=-5": SQLite reads "=" and "-"; PostgreSQL too, as the run has none of ~!@#%^&|`?
        // (which would keep the minus in the operator, so "!=-" is never split). The minus is
        // the sign of the number that follows: the token ends before it.
        if (run.size() >= 2 && run.endsWith(u'-') && isComparison(run.chopped(1)) && m_pos < m_sql.size()
            && isDigit(m_sql[m_pos].unicode())) {
            t.comparisonWithMinus = true;
            --t.to;
        }
        return true;
    }

    QStringView m_sql;
    qsizetype m_pos = 0;
};

// The value of a whole number's digits with its sign, when it fits 64 bits. -2^63 is left out:
// its magnitude does not fit, and SQLite reads it by a rule of its own.
std::optional<std::int64_t> wholeValue(QStringView digits, bool negative)
{
    std::uint64_t v = 0;
    constexpr std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (const QChar c : digits) {
        const unsigned d = unsigned(c.unicode() - u'0');
        if (v > (limit - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    return negative ? -std::int64_t(v) : std::int64_t(v);
}

QString unquoted(QStringView literal)
{
    QString value;
    const QStringView inner = literal.mid(1, literal.size() - 2);
    value.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        value.append(inner[i]);
        if (inner[i] == u'\'')
            ++i; // the second of a doubled quote
    }
    return value;
}

// One literal that may be lifted, waiting for the token after it to decide.
struct Candidate
{
    qsizetype from = -1, to = 0;
    platform::Variant value;
    StatementShape::Kind kind = StatementShape::Kind::Text;
    bool active() const { return from >= 0; }
};
} // namespace

std::optional<StatementShape> shapeOf(QStringView sql, Engine engine)
{
    Lexer lexer(sql);
    Token t;
    using namespace Qt::Literals::StringLiterals;
    if (!lexer.next(t) || t.kind != Token::Word || !isWord(lexer.text(t), "select"_L1))
        return std::nullopt;

    StatementShape shape;
    shape.text.reserve(sql.size() + 8);
    qsizetype copied = 0;
    Candidate pending;
    Token before = t, last = t; // the two tokens before the current one
    bool lastWasText = false;

    const auto lift = [&] {
        shape.text.append(sql.mid(copied, pending.from - copied));
        shape.values.append(std::move(pending.value));
        shape.kinds.push_back(pending.kind);
        if (engine == Engine::Sqlite)
            shape.text.append(u'?');
        else
            shape.text.append(u'$').append(QString::number(shape.values.size()));
        copied = pending.to;
        pending = Candidate{};
    };

    for (;;) {
        if (!lexer.next(t))
            return std::nullopt;
        // PostgreSQL joins two quoted texts separated by a line break into one.
        if (t.kind == Token::Text && lastWasText)
            return std::nullopt;
        lastWasText = t.kind == Token::Text;
        if (t.kind == Token::Word && isWord(lexer.text(t), "into"_L1))
            return std::nullopt; // SELECT ... INTO makes a table

        if (pending.active()) {
            const bool complete = t.kind == Token::End || t.kind == Token::Close || t.kind == Token::Comma
                || (t.kind == Token::Word && isClauseKeyword(lexer.text(t)));
            if (complete)
                lift();
            else
                pending = Candidate{};
        }
        if (t.kind == Token::End)
            break;

        const bool candidate = t.kind == Token::Text || t.kind == Token::Whole;
        const bool afterComparison = candidate && last.kind == Token::Operator
            && (last.comparisonWithMinus || isComparison(lexer.text(last)));
        const bool nameOnTheLeft = afterComparison
            && (before.kind == Token::QuotedName
                || (before.kind == Token::Word && !isKeywordOperand(lexer.text(before))));
        if (nameOnTheLeft) {
            if (t.kind == Token::Text) {
                pending = {t.from, t.to, unquoted(lexer.text(t)), StatementShape::Kind::Text};
            } else if (t.kind == Token::Whole) {
                const bool negative = last.comparisonWithMinus;
                if (const auto v = wholeValue(lexer.text(t), negative)) {
                    const bool small = *v >= std::numeric_limits<std::int32_t>::min()
                        && *v <= std::numeric_limits<std::int32_t>::max();
                    pending = {negative ? t.from - 1 : t.from, t.to, *v,
                               small ? StatementShape::Kind::Int32 : StatementShape::Kind::Int64};
                }
            }
        }
        before = last;
        last = t;
    }
    shape.text.append(sql.mid(copied));

    shape.key = shape.text;
    if (engine == Engine::PostgreSql && !shape.kinds.empty()) {
        // A NUL never occurs in a statement: the connection refuses such a text.
        shape.key.append(QChar(u'\0'));
        for (const StatementShape::Kind k : shape.kinds)
            shape.key.append(QChar(char16_t(k)));
    }
    return shape;
}

} // namespace previousshaper

// Shaping statement text in one pass over its characters, and reshaping from a shape that
// differs in one value.
#include "statementshape.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quarn::data {

namespace {
// What a character is to the shaper. Both engines take every character beyond ASCII as part of a
// name. Operator characters are those of both grammars: PostgreSQL also takes @ # ? ` and ':'
// (casts), SQLite takes ? : @ # $ as parameters; those stay Refused: the shaper is not sure.
enum class Class : std::uint8_t { Refused, Blank, NameStart, Digit, Quote, Operator, Open, Close, Comma, Dot };

constexpr std::array<Class, 128> kClasses = [] {
    std::array<Class, 128> t{}; // Refused: ; ? $ : @ # [ ] ` \ control characters, \v...
    for (const char c : {' ', '\t', '\n', '\r', '\f'})
        t[std::size_t(c)] = Class::Blank;
    for (char c = 'a'; c <= 'z'; ++c)
        t[std::size_t(c)] = t[std::size_t(c - 'a' + 'A')] = Class::NameStart;
    t['_'] = Class::NameStart;
    for (char c = '0'; c <= '9'; ++c)
        t[std::size_t(c)] = Class::Digit;
    t['\''] = t['"'] = Class::Quote;
    for (const char c : {'+', '-', '*', '/', '<', '>', '=', '~', '!', '%', '^', '&', '|'})
        t[std::size_t(c)] = Class::Operator;
    t['('] = Class::Open;
    t[')'] = Class::Close;
    t[','] = Class::Comma;
    t['.'] = Class::Dot;
    return t;
}();

constexpr std::array<bool, 128> kNameParts = [] {
    std::array<bool, 128> t{};
    for (std::size_t c = 0; c < t.size(); ++c)
        t[c] = kClasses[c] == Class::NameStart || kClasses[c] == Class::Digit;
    return t;
}();

Class classOf(char16_t c) { return c < 0x80 ? kClasses[c] : Class::NameStart; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isNamePart(char16_t c) { return c >= 0x80 || kNameParts[c]; }

// The word (of the keyword's size) is `keyword`, lower-case ASCII letters, in any letter case.
// Setting bit 5 folds exactly the two cases of an ASCII letter onto each other: no digit, "_" or
// character beyond ASCII becomes a lower-case letter by it.
template <std::size_t N>
bool isWord(const char16_t *word, const char16_t (&keyword)[N])
{
    for (std::size_t i = 0; i + 1 < N; ++i)
        if ((word[i] | 0x20) != keyword[i])
            return false;
    return true;
}

// Words that may stand left of a comparison without being a name: with them the other side's
// type may come from the literal itself, so a placeholder could read differently. By length, so
// that a word is compared with the few keywords it could be.
bool isKeywordOperand(const char16_t *w, qsizetype size)
{
    switch (size) {
    case 2:
        return isWord(w, u"or") || isWord(w, u"on") || isWord(w, u"in") || isWord(w, u"is") || isWord(w, u"by")
            || isWord(w, u"as");
    case 3:
        return isWord(w, u"not") || isWord(w, u"and") || isWord(w, u"all") || isWord(w, u"any")
            || isWord(w, u"set");
    case 4:
        return isWord(w, u"null") || isWord(w, u"when") || isWord(w, u"then") || isWord(w, u"else")
            || isWord(w, u"case") || isWord(w, u"like") || isWord(w, u"glob") || isWord(w, u"from")
            || isWord(w, u"some") || isWord(w, u"true");
    case 5: return isWord(w, u"where") || isWord(w, u"ilike") || isWord(w, u"match") || isWord(w, u"false");
    case 6:
        return isWord(w, u"select") || isWord(w, u"regexp") || isWord(w, u"exists") || isWord(w, u"having")
            || isWord(w, u"values") || isWord(w, u"escape") || isWord(w, u"isnull");
    case 7:
        return isWord(w, u"between") || isWord(w, u"default") || isWord(w, u"collate") || isWord(w, u"similar")
            || isWord(w, u"notnull") || isWord(w, u"unknown");
    case 8: return isWord(w, u"distinct");
    default: return false;
    }
}

// Words after which a lifted literal's operand is complete in both grammars.
bool isClauseKeyword(const char16_t *w, qsizetype size)
{
    switch (size) {
    case 2: return isWord(w, u"or");
    case 3: return isWord(w, u"and");
    case 5: return isWord(w, u"order") || isWord(w, u"group") || isWord(w, u"limit") || isWord(w, u"union");
    case 6: return isWord(w, u"offset") || isWord(w, u"except");
    case 9: return isWord(w, u"intersect");
    default: return false;
    }
}

// =, <>, <, <=, >, >= (and no other operator, such as != or ==).
bool isComparison(const char16_t *op, qsizetype size)
{
    if (size == 1)
        return op[0] == u'=' || op[0] == u'<' || op[0] == u'>';
    if (size == 2)
        return (op[0] == u'<' && (op[1] == u'>' || op[1] == u'=')) || (op[0] == u'>' && op[1] == u'=');
    return false;
}

// The value of a whole number's digits with its sign, when it fits 64 bits. -2^63 is left out:
// its magnitude does not fit, and SQLite reads it by a rule of its own.
std::optional<std::int64_t> wholeValue(const char16_t *digits, qsizetype size, bool negative)
{
    std::uint64_t v = 0;
    constexpr std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned d = unsigned(digits[i] - u'0');
        if (v > (limit - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    return negative ? -std::int64_t(v) : std::int64_t(v);
}

// The kind a lifted whole number is bound as.
StatementShape::Kind kindOf(std::int64_t v)
{
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()
        ? StatementShape::Kind::Int32
        : StatementShape::Kind::Int64;
}

// Where the quoted text or name whose opening quote is at `open` ends (just after its closing
// quote), counting its doubled quotes, each of which stands for one; -1 when it is unterminated.
qsizetype quotedEnd(const char16_t *s, qsizetype n, qsizetype open, qsizetype &quotesDoubled)
{
    const char16_t quote = s[open];
    quotesDoubled = 0;
    for (qsizetype p = open + 1; p < n;) {
        if (s[p++] != quote)
            continue;
        if (p < n && s[p] == quote) {
            ++p;
            ++quotesDoubled;
        } else {
            return p;
        }
    }
    return -1;
}

// A literal lifted out of the text: the characters [from, to) (a number's sign included, a
// text's quotes included) and what they stand for.
struct Lift
{
    qsizetype from = 0, to = 0;
    StatementShape::Kind kind = StatementShape::Kind::Text;
    std::int64_t number = 0;    // Int32, Int64
    qsizetype quotesDoubled = 0; // Text: how many '' stand for one quote
};

QString textValue(const char16_t *sql, const Lift &lift)
{
    const char16_t *inner = sql + lift.from + 1;
    const qsizetype innerSize = lift.to - lift.from - 2;
    QString value(innerSize - lift.quotesDoubled, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(value.data());
    if (lift.quotesDoubled == 0) {
        std::memcpy(out, inner, std::size_t(innerSize) * sizeof(char16_t));
        return value;
    }
    for (qsizetype i = 0; i < innerSize; ++i) {
        *out++ = inner[i];
        if (inner[i] == u'\'')
            ++i; // the second of a doubled quote
    }
    return value;
}

qsizetype decimalDigits(qsizetype n)
{
    qsizetype digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

char16_t *writeDecimal(char16_t *out, qsizetype n)
{
    const qsizetype digits = decimalDigits(n);
    for (qsizetype i = digits - 1; i >= 0; --i, n /= 10)
        out[i] = char16_t(u'0' + n % 10);
    return out + digits;
}

// The shape's text, values and key from the statement and the literals lifted out of it, each
// written at its final size into the storage `shape` had, where nobody else shares it.
void assemble(const char16_t *sql, qsizetype size, const QVarLengthArray<Lift, 8> &lifts, Engine engine,
              StatementShape &shape)
{
    shape.key.clear(); // on SQLite it shared the text's storage
    qsizetype textSize = size;
    for (qsizetype i = 0; i < lifts.size(); ++i)
        textSize += (engine == Engine::Sqlite ? 1 : 1 + decimalDigits(i + 1)) - (lifts[i].to - lifts[i].from);

    shape.text.resize(textSize);
    char16_t *out = reinterpret_cast<char16_t *>(shape.text.data());
    qsizetype copied = 0;
    for (qsizetype i = 0; i < lifts.size(); ++i) {
        const Lift &lift = lifts[i];
        std::memcpy(out, sql + copied, std::size_t(lift.from - copied) * sizeof(char16_t));
        out += lift.from - copied;
        if (engine == Engine::Sqlite) {
            *out++ = u'?';
        } else {
            *out++ = u'$';
            out = writeDecimal(out, i + 1);
        }
        copied = lift.to;
    }
    std::memcpy(out, sql + copied, std::size_t(size - copied) * sizeof(char16_t));

    shape.values.resize(lifts.size());
    shape.kinds.clear();
    shape.spans.clear();
    if (!lifts.isEmpty()) {
        shape.kinds.reserve(std::size_t(lifts.size()));
        shape.spans.reserve(std::size_t(lifts.size()));
        platform::Variant *value = shape.values.data();
        for (qsizetype i = 0; i < lifts.size(); ++i) {
            const Lift &lift = lifts[i];
            if (lift.kind == StatementShape::Kind::Text)
                value[i] = textValue(sql, lift);
            else
                value[i] = lift.number;
            shape.kinds.push_back(lift.kind);
            shape.spans.emplace_back(lift.from, lift.to);
        }
    }

    if (engine == Engine::PostgreSql && !lifts.isEmpty()) {
        // A NUL never occurs in a statement: the connection refuses such a text.
        shape.key.resize(textSize + 1 + lifts.size());
        char16_t *key = reinterpret_cast<char16_t *>(shape.key.data());
        std::memcpy(key, shape.text.utf16(), std::size_t(textSize) * sizeof(char16_t));
        key[textSize] = u'\0';
        for (qsizetype i = 0; i < lifts.size(); ++i)
            key[textSize + 1 + i] = char16_t(lifts[i].kind);
    } else {
        shape.key = shape.text; // shares its storage
    }
}
} // namespace

std::optional<StatementShape> shapeOf(QStringView sql, Engine engine)
{
    std::optional<StatementShape> shape(std::in_place);
    if (!shapeInto(sql, engine, *shape))
        return std::nullopt;
    return shape;
}

namespace {
// Reads a statement token by token, left to right, and keeps the literals that may be lifted.
// Each kind of token has a step of its own; a step returns false when the statement is one the
// shaper is not sure of.
class Shaper
{
public:
    explicit Shaper(QStringView sql) : s(sql.utf16()), n(sql.size()) {}

    // Reads the whole statement; false when it is not shaped.
    bool read()
    {
        if (!readSelect())
            return false;
        while (p < n)
            if (!readToken())
                return false;
        completePending(); // the end completes a waiting literal's operand
        return true;
    }

    const char16_t *text() const { return s; }
    qsizetype size() const { return n; }
    const QVarLengthArray<Lift, 8> &lifts() const { return m_lifts; }

private:
    // Where the tokens read so far stand towards a literal that may be lifted: a name, then one
    // of the comparisons, then the literal.
    enum class Stage : std::uint8_t { None, Name, Comparison };

    void skipNameParts()
    {
        while (p < n && isNamePart(s[p]))
            ++p;
    }

    // Leading blanks, then the word SELECT, which stands where a name could, as a keyword.
    bool readSelect()
    {
        while (p < n && classOf(s[p]) == Class::Blank)
            ++p;
        if (p >= n || classOf(s[p]) != Class::NameStart)
            return false;
        const qsizetype from = p;
        skipNameParts();
        if (p - from != 6 || !isWord(s + from, u"select"))
            return false;
        setName(from, p, true);
        return true;
    }

    bool readToken()
    {
        if (s[p] == u' ') { // the common blank, without the dispatch below
            ++p;
            return true;
        }
        switch (classOf(s[p])) {
        case Class::Blank: ++p; return true;
        case Class::NameStart: return readWord();
        case Class::Quote: return readQuoted();
        case Class::Digit: readNumber(); return true;
        case Class::Operator: return readOperator();
        case Class::Close:
        case Class::Comma:
            // A closing parenthesis or a comma completes a waiting literal's operand.
            ++p;
            completePending();
            setOther();
            return true;
        case Class::Open:
        case Class::Dot:
            ++p;
            m_hasPending = false;
            setOther();
            return true;
        case Class::Refused: return false; // ; ? $ : @ # [ ] ` \ control characters...
        }
        return false;
    }

    bool readWord()
    {
        const qsizetype from = p;
        skipNameParts();
        const qsizetype size = p - from;
        if (size == 4 && isWord(s + from, u"into"))
            return false; // SELECT ... INTO makes a table
        // After a waiting literal, a clause keyword completes its operand.
        if (isClauseKeyword(s + from, size))
            completePending();
        m_hasPending = false;
        setName(from, p, true);
        return true;
    }

    bool readQuoted()
    {
        const qsizetype from = p;
        const char16_t quote = s[p];
        // A quote right after a name character or "&" is a prefixed literal (E'', X'', N'',
        // U&''), read differently by each engine.
        if (p > 0 && (isNamePart(s[p - 1]) || s[p - 1] == u'&'))
            return false;
        qsizetype quotesDoubled = 0;
        p = quotedEnd(s, n, p, quotesDoubled);
        if (p < 0)
            return false; // unterminated
        m_hasPending = false;
        if (quote == u'"') {
            setName(from, p, false);
            return true;
        }
        // PostgreSQL joins two quoted texts separated by a line break into one.
        if (m_afterText)
            return false;
        if (mayLift())
            waitWith({from, p, StatementShape::Kind::Text, 0, quotesDoubled});
        setOther();
        m_afterText = true;
        return true;
    }

    // Digits alone are a whole number; digits running on into a point, a letter or an underscore
    // (1.5, 1e3, 0x1F, 1_000, 12abc) are something left as written.
    void readNumber()
    {
        const qsizetype from = p;
        while (p < n && isDigit(s[p]))
            ++p;
        bool whole = true;
        while (p < n && (isNamePart(s[p]) || s[p] == u'.')) {
            ++p;
            whole = false;
        }
        m_hasPending = false;
        if (whole && mayLift())
            if (const auto v = wholeValue(s + from, p - from, m_withMinus))
                waitWith({m_withMinus ? from - 1 : from, p, kindOf(*v), *v, 0});
        setOther();
    }

    bool readOperator()
    {
        const qsizetype from = p;
        while (p < n && classOf(s[p]) == Class::Operator)
            ++p;
        const char16_t *run = s + from;
        const qsizetype size = p - from;
        for (qsizetype i = 0; i + 1 < size; ++i)
            if ((run[i] == u'-' && run[i + 1] == u'-') || (run[i] == u'/' && run[i + 1] == u'*'))
                return false; // a comment
        m_hasPending = false;
        // "=-5": SQLite reads "=" and "-"; PostgreSQL too, as the run has none of ~!@#%^&|`?
        // (which would keep the minus in the operator, so "!=-" is never split). The minus is
        // the sign of the number that follows.
        const bool withMinus = size >= 2 && run[size - 1] == u'-' && isComparison(run, size - 1) && p < n && isDigit(s[p]);
        const bool comparison = m_stage == Stage::Name && (withMinus || isComparison(run, size));
        setOther();
        m_withMinus = withMinus;
        if (comparison)
            m_stage = Stage::Comparison;
        return true;
    }

    // A literal right of a comparison whose left side is a name (not a keyword: with one, the
    // other side's type may come from the literal itself, so a placeholder could read otherwise).
    bool mayLift() const
    {
        return m_stage == Stage::Comparison && (!m_nameIsWord || !isKeywordOperand(s + m_nameFrom, m_nameTo - m_nameFrom));
    }

    // The literal waits for the token after it to decide whether its operand is complete.
    void waitWith(const Lift &lift)
    {
        m_pending = lift;
        m_hasPending = true;
    }
    void completePending()
    {
        if (m_hasPending)
            m_lifts.append(m_pending);
        m_hasPending = false;
    }

    void setName(qsizetype from, qsizetype to, bool isWord)
    {
        m_stage = Stage::Name;
        m_nameIsWord = isWord;
        m_nameFrom = from;
        m_nameTo = to;
        m_afterText = false;
        m_withMinus = false;
    }
    void setOther()
    {
        m_stage = Stage::None;
        m_afterText = false;
        m_withMinus = false;
    }

    const char16_t *const s;
    const qsizetype n;
    qsizetype p = 0;

    Stage m_stage = Stage::None;
    bool m_nameIsWord = true;      // the name is a plain word, which may be a keyword, not a quoted name
    qsizetype m_nameFrom = 0, m_nameTo = 0;
    bool m_withMinus = false;      // the comparison is followed by the minus of a negative number
    bool m_afterText = false;      // the token before is a quoted text
    QVarLengthArray<Lift, 8> m_lifts;
    Lift m_pending;
    bool m_hasPending = false;
};
} // namespace

bool shapeInto(QStringView sql, Engine engine, StatementShape &shape)
{
    Shaper shaper(sql);
    if (!shaper.read())
        return false;
    assemble(shaper.text(), shaper.size(), shaper.lifts(), engine, shape);
    return true;
}

// Why a changed literal leaves everything else as shapeInto() decided it: the shaper reads left
// to right, and what it decides about a literal and about the tokens after it depends on the
// tokens before it (the same), on the literal's first and last character (checked: the same
// quote, or digits after the same sign) and on the character after it (the same). A text's inner
// characters are never looked at; a number is lifted only as a whole number of the same kind,
// which keeps a PostgreSQL key unchanged.
bool reshapeInto(QStringView sql, QStringView shaped, StatementShape &shape)
{
    const char16_t *const s = sql.utf16();
    const char16_t *const o = shaped.utf16();
    const qsizetype n = sql.size(), m = shaped.size();
    const qsizetype shorter = std::min(n, m);
    // The first character that differs. A module's next lookup is its last one with another
    // value near the end, so nearly the whole text is equal and is compared here, four UTF-16
    // characters as one 64-bit word: two words are equal exactly when their four characters are,
    // so a block that compares equal needs no look at its characters, and in the first block that
    // does not, the loop after this one finds which character differs. memcpy reads the words
    // because a QString's characters need not be aligned to eight bytes; compilers make one load
    // of each.
    qsizetype first = 0;
    for (std::uint64_t a, b; first + 4 <= shorter; first += 4) {
        std::memcpy(&a, s + first, 8);
        std::memcpy(&b, o + first, 8);
        if (a != b)
            break;
    }
    while (first < shorter && s[first] == o[first])
        ++first;
    if (first == n && n == m)
        return true; // the same statement
    if (first == shorter)
        return false;
    std::size_t i = 0;
    while (i < shape.spans.size() && shape.spans[i].second <= first)
        ++i;
    if (i == shape.spans.size() || shape.spans[i].first > first)
        return false; // the difference is outside every lifted literal
    const auto [from, oldTo] = shape.spans[i];
    const qsizetype after = m - oldTo; // what follows the literal, the same in both
    const qsizetype to = n - after;
    if (to <= from || std::memcmp(s + to, o + oldTo, std::size_t(after) * sizeof(char16_t)) != 0)
        return false;

    platform::Variant value;
    if (shape.kinds[i] == StatementShape::Kind::Text) {
        // One quoted text from `from` to `to`, read as the shaper reads it.
        qsizetype quotesDoubled = 0;
        if (s[from] != u'\'' || quotedEnd(s, n, from, quotesDoubled) != to)
            return false;
        value = textValue(s, Lift{from, to, StatementShape::Kind::Text, 0, quotesDoubled});
    } else {
        // The same sign as before (the minus belongs to the comparison's run of operators), then
        // digits only.
        const bool negative = o[from] == u'-';
        qsizetype digitsFrom = from;
        if (negative && s[digitsFrom++] != u'-')
            return false;
        if (digitsFrom >= to)
            return false;
        for (qsizetype p = digitsFrom; p < to; ++p)
            if (!isDigit(s[p]))
                return false;
        const auto v = wholeValue(s + digitsFrom, to - digitsFrom, negative);
        if (!v)
            return false;
        if (kindOf(*v) != shape.kinds[i])
            return false;
        value = *v;
    }
    shape.values[qsizetype(i)] = std::move(value);
    shape.spans[i].second = to;
    for (std::size_t j = i + 1; j < shape.spans.size(); ++j) {
        shape.spans[j].first += n - m;
        shape.spans[j].second += n - m;
    }
    return true;
}

} // namespace quarn::data

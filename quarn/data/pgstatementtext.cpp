// Reading PostgreSQL statement text token by token, quotes and comments skipped, for its kind
// and its placeholders.
#include "pgstatementtext.h"

#include <initializer_list>

namespace quarn::data {

namespace {
bool isIdentifierStart(QChar c) { return c.isLetter() || c == u'_' || c.unicode() >= 0x80; }
bool isIdentifierPart(QChar c) { return isIdentifierStart(c) || c.isDigit() || c == u'$'; }

struct Token
{
    enum Kind { End, Word, QuotedWord, Literal, Symbol } kind = End;
    qsizetype from = 0, to = 0;
};

// Splits a statement into words, literals and symbols, stepping over blanks and comments the
// way the server's lexer does: nested block comments, '' inside strings, backslash escapes
// in E'' strings, dollar quotes.
class Scanner
{
public:
    explicit Scanner(QStringView sql) : m_sql(sql) {}

    Token next()
    {
        skipBlanksAndComments();
        Token t;
        t.from = m_pos;
        if (m_pos >= m_sql.size())
            return t;
        const QChar c = m_sql[m_pos];
        if (c == u'\'') {
            // A plain string: E'...' is read with its prefix by the word branch below. A quote
            // after a longer name ending in E ("wherE'\'") starts no escape string for the server.
            skipQuoted(u'\'', false);
            t.kind = Token::Literal;
        } else if (c == u'"') {
            skipQuoted(u'"', false);
            t.kind = Token::QuotedWord;
        } else if (c == u'$' && skipDollarQuote()) {
            t.kind = Token::Literal;
        } else if (isIdentifierStart(c)) {
            while (m_pos < m_sql.size() && isIdentifierPart(m_sql[m_pos]))
                ++m_pos;
            // E'...': the prefix belongs to the string that follows.
            if (m_pos - t.from == 1 && (c == u'E' || c == u'e') && m_pos < m_sql.size() && m_sql[m_pos] == u'\'') {
                skipQuoted(u'\'', true);
                t.kind = Token::Literal;
            } else {
                t.kind = Token::Word;
            }
        } else {
            ++m_pos;
            t.kind = Token::Symbol;
        }
        t.to = m_pos;
        return t;
    }

    QStringView text(const Token &t) const { return m_sql.mid(t.from, t.to - t.from); }

private:
    void skipBlanksAndComments()
    {
        while (m_pos < m_sql.size()) {
            if (m_sql[m_pos].isSpace()) {
                ++m_pos;
            } else if (m_sql.mid(m_pos).startsWith(u"--")) {
                while (m_pos < m_sql.size() && m_sql[m_pos] != u'\n')
                    ++m_pos;
            } else if (m_sql.mid(m_pos).startsWith(u"/*")) {
                int depth = 0;
                while (m_pos < m_sql.size()) {
                    if (m_sql.mid(m_pos).startsWith(u"/*")) {
                        ++depth;
                        m_pos += 2;
                    } else if (m_sql.mid(m_pos).startsWith(u"*/")) {
                        m_pos += 2;
                        if (--depth == 0)
                            break;
                    } else {
                        ++m_pos;
                    }
                }
            } else {
                return;
            }
        }
    }

    void skipQuoted(QChar quote, bool backslashEscapes)
    {
        ++m_pos;
        while (m_pos < m_sql.size()) {
            const QChar c = m_sql[m_pos++];
            if (backslashEscapes && c == u'\\') {
                ++m_pos;
            } else if (c == quote) {
                if (m_pos < m_sql.size() && m_sql[m_pos] == quote)
                    ++m_pos;
                else
                    return;
            }
        }
    }

    // $tag$ ... $tag$ (the tag may be empty); false, with nothing consumed, for anything else
    // that starts with "$" (a parameter such as $1).
    bool skipDollarQuote()
    {
        qsizetype end = m_pos + 1;
        if (end < m_sql.size() && isIdentifierStart(m_sql[end]))
            while (end < m_sql.size() && isIdentifierPart(m_sql[end]) && m_sql[end] != u'$')
                ++end;
        if (end >= m_sql.size() || m_sql[end] != u'$')
            return false;
        const QStringView tag = m_sql.mid(m_pos, end - m_pos + 1);
        const qsizetype close = m_sql.indexOf(tag, end + 1);
        m_pos = close < 0 ? m_sql.size() : close + tag.size();
        return true;
    }

    QStringView m_sql;
    qsizetype m_pos = 0;
};

bool isOneOf(QStringView word, std::initializer_list<const char16_t *> keywords)
{
    for (const char16_t *k : keywords)
        if (word.compare(QStringView(k), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
} // namespace

PgStatementKind pgStatementKind(QStringView sql)
{
    Scanner scanner(sql);
    Token t = scanner.next();
    while (t.kind == Token::Symbol && scanner.text(t) == u"(")
        t = scanner.next();
    if (t.kind == Token::End)
        return PgStatementKind::Reads; // the server refuses an empty text
    if (t.kind != Token::Word)
        return PgStatementKind::Changes;
    const QStringView keyword = scanner.text(t);
    if (isOneOf(keyword, {u"SELECT"})) {
        for (t = scanner.next(); t.kind != Token::End; t = scanner.next())
            if (t.kind == Token::Word && isOneOf(scanner.text(t), {u"INTO"}))
                return PgStatementKind::Changes;
        return PgStatementKind::Reads;
    }
    if (isOneOf(keyword, {u"VALUES", u"SHOW", u"TABLE"}))
        return PgStatementKind::Reads;
    if (isOneOf(keyword, {u"BEGIN", u"START", u"COMMIT", u"END", u"ROLLBACK", u"ABORT", u"SAVEPOINT", u"RELEASE",
                          u"SET", u"RESET"}))
        return PgStatementKind::Controls;
    return PgStatementKind::Changes;
}

QString pgNumberedPlaceholders(QStringView sql, int &count)
{
    count = 0;
    QString out;
    out.reserve(sql.size() + 8);
    Scanner scanner(sql);
    qsizetype copied = 0;
    for (Token t = scanner.next(); t.kind != Token::End; t = scanner.next()) {
        if (t.kind != Token::Symbol || sql[t.from] != u'?')
            continue;
        out.append(sql.mid(copied, t.from - copied));
        out.append(QLatin1Char('$') + QString::number(++count));
        copied = t.to;
    }
    out.append(sql.mid(copied));
    return out;
}

} // namespace quarn::data

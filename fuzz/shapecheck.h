#pragma once

// Checks of the statement shaper on any text, shared by its fuzz target and its tests: the shape
// must be exactly what the previous implementation made of the text (previousshaper.cpp), and
// putting its values back as literals must give the statement back as it was written.
#include "previousshaper.h"

#include "platform/variant.h"
#include "quarn/data/statementshape.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <limits>
#include <optional>

namespace shapecheck {

using quarn::data::Engine;
using quarn::data::StatementShape;

inline QString engineLabel(Engine engine) { return engine == Engine::Sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"); }

inline QString described(const platform::Variant &v)
{
    switch (v.type()) {
    case platform::Variant::Type::Integer: return QStringLiteral("integer %1").arg(v.integer());
    case platform::Variant::Type::Text:
        return v.text().isNull() ? QStringLiteral("null text") : QStringLiteral("text [%1]").arg(v.text());
    default: return QStringLiteral("a value of type %1").arg(int(v.type()));
    }
}

// Empty when both are the same value of the same type (a null text and an empty one differ: a
// null text binds as NULL).
inline QString valueDifference(const platform::Variant &a, const platform::Variant &b)
{
    const bool same = a.type() == b.type()
        && (a.type() == platform::Variant::Type::Integer ? a.integer() == b.integer()
            : a.type() == platform::Variant::Type::Text  ? a.text() == b.text() && a.text().isNull() == b.text().isNull()
                                                         : false);
    return same ? QString() : described(a) + QStringLiteral(" against ") + described(b);
}

// Empty when `got` is exactly `expected`: both shaped or neither, the same text, key, values and
// kinds.
inline QString difference(const std::optional<StatementShape> &got, const std::optional<StatementShape> &expected)
{
    if (got.has_value() != expected.has_value())
        return got ? QStringLiteral("shaped, was left as written") : QStringLiteral("left as written, was shaped");
    if (!got)
        return {};
    if (got->text != expected->text)
        return QStringLiteral("text [%1], was [%2]").arg(got->text, expected->text);
    if (got->key != expected->key)
        return QStringLiteral("another key");
    if (got->values.size() != expected->values.size())
        return QStringLiteral("%1 values, were %2").arg(got->values.size()).arg(expected->values.size());
    for (qsizetype i = 0; i < got->values.size(); ++i)
        if (const QString d = valueDifference(got->values[i], expected->values[i]); !d.isEmpty())
            return QStringLiteral("value %1: %2").arg(i).arg(d);
    if (got->kinds != expected->kinds)
        return QStringLiteral("other kinds");
    return {};
}

inline bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u >= 0x80;
}

inline bool isDigitChar(QChar c) { return c >= u'0' && c <= u'9'; }

// Empty when the shape reads back as `sql`: its text with each placeholder replaced by its value
// as a literal (a text quoted with its quotes doubled, a number as written: its sign and digits,
// leading zeros allowed) is `sql`, each value a whole literal (not cut out of a name or a longer
// number), of the kind its range calls for; the key is what the cache expects.
inline QString readBackDifference(QStringView sql, Engine engine, const StatementShape &shape)
{
    if (shape.values.size() != qsizetype(shape.kinds.size()))
        return QStringLiteral("%1 values but %2 kinds").arg(shape.values.size()).arg(shape.kinds.size());
    QString key = shape.text;
    if (engine == Engine::PostgreSql && !shape.kinds.empty()) {
        key += QChar(u'\0');
        for (const StatementShape::Kind k : shape.kinds)
            key += QChar(char16_t(k));
    }
    if (shape.key != key)
        return QStringLiteral("the key is not what the cache finds the shape by");

    if (shape.spans.size() != shape.kinds.size())
        return QStringLiteral("%1 spans for %2 values").arg(shape.spans.size()).arg(shape.kinds.size());
    const QStringView text = shape.text;
    qsizetype i = 0, j = 0, k = 0;
    QChar quote; // the quote the shape's text is inside of, if any
    while (i < text.size()) {
        const QChar c = text[i];
        const bool placeholder = quote.isNull() && (engine == Engine::Sqlite ? c == u'?' : c == u'$');
        if (!placeholder) {
            if (c == u'\'' || c == u'"') {
                if (quote.isNull())
                    quote = c;
                else if (quote == c)
                    quote = QChar();
            }
            if (j >= sql.size() || sql[j] != c)
                return QStringLiteral("the text differs from the statement at %1 (statement at %2)").arg(i).arg(j);
            ++i;
            ++j;
            continue;
        }
        ++i;
        if (engine == Engine::PostgreSql) {
            const qsizetype from = i;
            while (i < text.size() && isDigitChar(text[i]))
                ++i;
            if (text.mid(from, i - from) != QString::number(k + 1))
                return QStringLiteral("placeholder %1 is not numbered %2").arg(text.mid(from, i - from)).arg(k + 1);
        }
        if (k >= shape.values.size())
            return QStringLiteral("more placeholders than values");
        if (j > 0 && isNameChar(sql[j - 1]))
            return QStringLiteral("value %1 was cut out of a name").arg(k);
        const platform::Variant &value = shape.values[k];
        const StatementShape::Kind kind = shape.kinds[std::size_t(k)];
        if (shape.spans[std::size_t(k)].first != j)
            return QStringLiteral("value %1's span starts at %2, its literal at %3").arg(k).arg(shape.spans[std::size_t(k)].first).arg(j);
        if (value.type() == platform::Variant::Type::Text) {
            if (kind != StatementShape::Kind::Text)
                return QStringLiteral("value %1 is a text of another kind").arg(k);
            QString literal = value.text();
            literal.replace(u'\'', QStringLiteral("''"));
            literal = u'\'' + literal + u'\'';
            if (!sql.mid(j).startsWith(literal))
                return QStringLiteral("value %1 does not read back as the text written").arg(k);
            j += literal.size();
        } else if (value.type() == platform::Variant::Type::Integer) {
            const std::int64_t v = value.integer();
            const bool small = v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
            if (kind != (small ? StatementShape::Kind::Int32 : StatementShape::Kind::Int64))
                return QStringLiteral("value %1 (%2) is not of the kind of its range").arg(k).arg(v);
            const bool negative = j < sql.size() && sql[j] == u'-';
            if (negative)
                ++j;
            const qsizetype from = j;
            while (j < sql.size() && isDigitChar(sql[j]))
                ++j;
            if (j < sql.size() && (isNameChar(sql[j]) || sql[j] == u'.'))
                return QStringLiteral("value %1 was cut out of a longer number").arg(k);
            QStringView digits = sql.mid(from, j - from);
            while (digits.size() > 1 && digits.front() == u'0')
                digits = digits.mid(1);
            const QString written = (negative && digits != u"0" ? QStringLiteral("-") : QString()) + digits.toString();
            if (digits.isEmpty() || written != QString::number(v))
                return QStringLiteral("value %1 (%2) does not read back as the number written").arg(k).arg(v);
        } else {
            return QStringLiteral("value %1 is neither a text nor a whole number").arg(k);
        }
        if (shape.spans[std::size_t(k)].second != j)
            return QStringLiteral("value %1's span ends at %2, its literal at %3").arg(k).arg(shape.spans[std::size_t(k)].second).arg(j);
        ++k;
    }
    if (j != sql.size())
        return QStringLiteral("the text ends before the statement");
    if (k != shape.values.size())
        return QStringLiteral("more values than placeholders");
    return {};
}

// Empty when the shaper treats `sql` on both engines as the previous implementation did and
// every shape reads back as `sql`; otherwise what is wrong.
inline QString problems(QStringView sql)
{
    for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
        const std::optional<StatementShape> got = quarn::data::shapeOf(sql, engine);
        if (const QString d = difference(got, previousshaper::shapeOf(sql, engine)); !d.isEmpty())
            return engineLabel(engine) + QStringLiteral(": not as before: ") + d;
        if (got)
            if (const QString d = readBackDifference(sql, engine, *got); !d.isEmpty())
                return engineLabel(engine) + QStringLiteral(": ") + d;
    }
    return {};
}

// `sql` with the literal of value `i` of its shape replaced by `literal`.
inline QString withLiteral(QStringView sql, const StatementShape &shape, std::size_t i, QStringView literal)
{
    const auto [from, to] = shape.spans[i];
    QString out = sql.left(from).toString();
    out.append(literal).append(sql.mid(to));
    return out;
}

// Empty when reshaping `second` from the shape of `first` (reshapeInto()) gives on both engines
// exactly what shaping it afresh gives, spans included, or, where it declines, leaves the shape
// as it was. `reshaped` counts the engines on which it did not decline.
inline QString reshapeProblems(QStringView first, QStringView second, int *reshaped = nullptr)
{
    for (const Engine engine : {Engine::Sqlite, Engine::PostgreSql}) {
        const std::optional<StatementShape> before = quarn::data::shapeOf(first, engine);
        if (!before)
            continue;
        StatementShape shape = *before;
        const bool done = quarn::data::reshapeInto(second, first, shape);
        const std::optional<StatementShape> expected = done ? quarn::data::shapeOf(second, engine) : before;
        QString d = difference(shape, expected);
        if (d.isEmpty() && expected && shape.spans != expected->spans)
            d = QStringLiteral("other spans");
        if (!d.isEmpty())
            return engineLabel(engine) + (done ? QStringLiteral(": reshaped, not as shaped afresh: ")
                                               : QStringLiteral(": declined but changed the shape: "))
                + d + QStringLiteral("\nfirst: ") + first.toString() + QStringLiteral("\nsecond: ") + second.toString();
        if (reshaped && done)
            ++*reshaped;
    }
    return {};
}

} // namespace shapecheck

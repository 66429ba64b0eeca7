// The statement formatter on any pattern and arguments. Input: the pattern on the first line, then
// one argument per line, its first character saying what it holds: s text, i whole number,
// f real number, b boolean ("1" true), n Null, e Empty, x binary, t date-time; any other line is
// a text argument as a whole.
#include "fuzzcheck.h"

#include "platform/datetime.h"
#include "platform/variant.h"
#include "quarn/data/errorcodes.h"
#include "quarn/data/sqlformatter.h"

#include <QByteArrayList>
#include <QRegularExpression>

using fuzzcheck::check;
using platform::Variant;

namespace {

Variant argumentFrom(const QByteArray &line)
{
    const QByteArray rest = line.mid(1);
    bool ok = false;
    switch (line.isEmpty() ? 's' : line.front()) {
    case 's': return Variant(QString::fromUtf8(rest));
    case 'i':
        if (const qlonglong v = rest.toLongLong(&ok); ok)
            return Variant(std::int64_t(v));
        return Variant(QString::fromUtf8(rest));
    case 'f':
        if (const double v = rest.toDouble(&ok); ok)
            return Variant(v);
        return Variant(QString::fromUtf8(rest));
    case 'b': return Variant(rest == "1");
    case 'n': return Variant::null();
    case 'e': return Variant();
    case 'x': return Variant(rest);
    case 't':
        if (const auto dt = platform::DateTime::parse(QString::fromUtf8(rest)))
            return Variant(*dt);
        return Variant(QString::fromUtf8(rest));
    default: return Variant(QString::fromUtf8(line));
    }
}

// The pattern as the formatter's contract reads it: literal pieces and the kinds ('d' or 's') of
// the placeholders between them, pieces.size() == kinds.size() + 1.
struct Reading
{
    QStringList pieces{QString()};
    QList<QChar> kinds;
};

Reading read(const QString &pattern)
{
    Reading r;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar next = i + 1 < pattern.size() ? pattern[i + 1] : QChar();
        if (pattern[i] == u'%' && next == u'%') {
            r.pieces.back() += u'%';
            ++i;
        } else if (pattern[i] == u'%' && (next == u'd' || next == u's')) {
            r.kinds.append(next);
            r.pieces.append(QString());
            ++i;
        } else {
            r.pieces.back() += pattern[i];
        }
    }
    return r;
}

QString quoted(QString text) { return text.replace(u'\'', QStringLiteral("''")); }

// What one placeholder turns its argument into; raises as the formatter must.
QString expansion(QChar kind, const Variant &value)
{
    return kind == u'd' ? QString::number(value.toLong()) : quoted(value.toText());
}

// The error number a placeholder of this kind must raise for the value; 0 when it takes it.
std::int32_t refusal(QChar kind, const Variant &value)
{
    try {
        expansion(kind, value);
        return 0;
    } catch (const platform::Error &e) {
        return e.number();
    }
}

// Reads an SQL string literal's body (after its opening quote): the text it stands for, and
// whether the literal ends exactly at the end of `sql`.
bool literalIsWhole(QStringView sql, QString &body)
{
    body.clear();
    for (qsizetype i = 0; i < sql.size(); ++i) {
        if (sql[i] != u'\'') {
            body += sql[i];
        } else if (i + 1 < sql.size() && sql[i + 1] == u'\'') {
            body += u'\'';
            ++i;
        } else {
            return i + 1 == sql.size();
        }
    }
    return false; // never closed
}

// The error formatting must raise, 0 for none: placeholders are taken in order, so the first one
// without a usable argument decides; arguments left over raise once all placeholders are done.
std::int32_t expectedError(const Reading &reading, const platform::VariantList &args)
{
    for (qsizetype k = 0; k < reading.kinds.size(); ++k) {
        if (k >= args.size())
            return quarn::data::errc::WrongArgumentCount;
        if (const std::int32_t number = refusal(reading.kinds[k], args[k]))
            return number;
    }
    return reading.kinds.size() == args.size() ? 0 : quarn::data::errc::WrongArgumentCount;
}

void checkOneArgument(quarn::data::SqlFormatter &formatter, const Variant &value)
{
    // Whatever the text, it stays inside its literal.
    try {
        const QString sql = formatter.formatSql(QStringLiteral("x='%s'"), {value});
        check(sql.startsWith(QStringLiteral("x='")), "%s literal lost its prefix", sql);
        QString body;
        check(literalIsWhole(QStringView(sql).mid(3), body), "%s argument escaped its literal", sql);
        check(body == value.toText(), "%s literal does not read back as the argument", sql);
    } catch (const platform::Error &e) {
        check(refusal(u's', value) == e.number(), "%s raised for a value it takes", fuzzcheck::describe(e));
    }
    // A number placeholder only ever writes a number.
    try {
        const QString sql = formatter.formatSql(QStringLiteral("x=%d"), {value});
        static const QRegularExpression number(QStringLiteral("^x=-?[0-9]+$"));
        check(number.match(sql).hasMatch(), "%d wrote something else than a number", sql);
    } catch (const platform::Error &e) {
        check(refusal(u'd', value) == e.number(), "%d raised for a value it takes", fuzzcheck::describe(e));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayList lines = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)).split('\n');
    const QString pattern = QString::fromUtf8(lines.front());
    platform::VariantList args;
    for (qsizetype i = 1; i < lines.size() && i <= 16; ++i)
        args.append(argumentFrom(lines[i]));

    const auto formatter = quarn::data::SqlFormatter::create();
    const Reading reading = read(pattern);
    try {
        const QString sql = formatter->formatSql(pattern, args);
        check(expectedError(reading, args) == 0, "formatted what it should have refused", sql);
        QString expected = reading.pieces.front();
        for (qsizetype k = 0; k < args.size(); ++k) {
            const QString piece = expansion(reading.kinds[k], args[k]);
            check(sql.contains(piece), "an argument is missing from the statement", sql);
            expected += piece + reading.pieces[k + 1];
        }
        check(sql == expected, "the statement differs from pattern and arguments", sql + u'\n' + expected);
    } catch (const platform::Error &e) {
        check(!e.description().isEmpty(), "an error without a description");
        check(e.number() == expectedError(reading, args), "not the error the first bad placeholder calls for",
              fuzzcheck::describe(e));
    }
    for (const Variant &value : args)
        checkOneArgument(*formatter, value);
    return 0;
}

// Filling %d and %s placeholders, exactly one argument each.
#include "sqlformatter.h"

#include "errorcodes.h"
#include "samecharacters.h"

#include "platform/error.h"
#include "platform/sqltext.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace quarn::data {

using platform::Variant;

namespace {
const QString kSource = QStringLiteral("SqlFormatter");

// How an argument reads in a message: its text where it has one, else its kind.
QString shown(const Variant &value)
{
    switch (value.type()) {
    case Variant::Type::Null: return QStringLiteral("Null");
    case Variant::Type::Empty: return QStringLiteral("Empty");
    case Variant::Type::Binary: return QStringLiteral("binary data");
    case Variant::Type::Object: return QStringLiteral("an object");
    case Variant::Type::Text: return QLatin1Char('"') + value.text() + QLatin1Char('"');
    default: return value.toText();
    }
}

QString problem(std::int32_t number)
{
    switch (number) {
    case platform::errc::TypeMismatch: return QStringLiteral("is not a whole number");
    case platform::errc::Overflow: return QStringLiteral("is outside the range of a whole number");
    case platform::errc::InvalidUseOfNull: return QStringLiteral("is Null");
    default: return QStringLiteral("cannot be used");
    }
}

[[noreturn]] void badArgument(const platform::Error &e, qsizetype index, const Variant &value, QStringView placeholder)
{
    QString what = problem(e.number());
    if (placeholder == u"%s" && e.number() == platform::errc::TypeMismatch)
        what = QStringLiteral("has no text");
    platform::raise(e.number(), kSource,
                    QStringLiteral("FormatSql: argument %1 (%2) %3 for %4")
                        .arg(index + 1)
                        .arg(shown(value), what, placeholder));
}

// How many characters the decimal form of `value` takes.
qsizetype decimalSize(std::int32_t value)
{
    auto magnitude = value < 0 ? -std::int64_t(value) : std::int64_t(value);
    qsizetype size = value < 0 ? 2 : 1;
    while (magnitude >= 10)
        magnitude /= 10, ++size;
    return size;
}

// Writes the decimal form of `value`, which takes `size` characters, ending at `out + size`.
char16_t *writeDecimal(char16_t *out, std::int32_t value, qsizetype size)
{
    char16_t *p = out + size;
    auto magnitude = value < 0 ? -std::int64_t(value) : std::int64_t(value);
    do {
        *--p = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--p = u'-';
    return out + size;
}

// One placeholder's value, read before anything is written: its number, or its text (the
// argument's own where it is a text, so that it is not copied).
struct Filling
{
    std::int32_t number = 0;
    const QString *text = nullptr;
    QString converted; // the text of an argument that is not a text
    qsizetype size = 0; // characters it takes in the statement
};
} // namespace

const SqlFormatter::ReadPattern &SqlFormatter::read(const QString &pattern)
{
    // The same characters (a pattern kept by the caller) are the same pattern; an equal copy too.
    for (const ReadPattern &r : m_read)
        if (!r.pattern.isNull() && sameCharacters(r.pattern, pattern))
            return r;
    for (const ReadPattern &r : m_read)
        if (!r.pattern.isNull() && r.pattern == pattern)
            return r;
    ReadPattern &r = m_read[m_nextSlot];
    m_nextSlot = (m_nextSlot + 1) % m_read.size();
    r.pattern = QString(); // unusable until complete
    r.pieces.clear();
    const qsizetype n = pattern.size();
    const QStringView all(pattern);
    const auto run = [&](qsizetype from, qsizetype to) {
        if (to > from)
            r.pieces.push_back({from, to - from, 0});
    };
    // Text between placeholders is copied a run at a time, not a character at a time.
    qsizetype runStart = 0;
    for (qsizetype i = all.indexOf(u'%'); i >= 0 && i + 1 < n; i = all.indexOf(u'%', i + 1)) {
        const QChar kind = pattern[i + 1];
        if (kind == u'%') {
            run(runStart, i + 1); // one "%" of the two
            runStart = ++i + 1;
            continue;
        }
        if (kind != u'd' && kind != u's')
            continue;
        run(runStart, i);
        r.pieces.push_back({i, 2, kind.unicode()});
        ++i;
        runStart = i + 1;
    }
    run(runStart, n);
    r.pattern = pattern;
    return r;
}

QString SqlFormatter::formatSql(const QString &pattern, const platform::VariantList &args)
{
    const ReadPattern &read = this->read(pattern);
    const QStringView all(read.pattern);
    // Every argument is read and measured first, so that the statement is made at its final size
    // in one allocation; the failures come in the same order as the placeholders.
    QVarLengthArray<Filling, 2> fillings(args.size());
    qsizetype total = 0, next = 0;
    for (const Piece &piece : read.pieces) {
        if (!piece.placeholder) {
            total += piece.size;
            continue;
        }
        if (next >= args.size())
            platform::raise(errc::WrongArgumentCount, kSource,
                            QStringLiteral("FormatSql: placeholder %1 number %2 has no argument (%3 given)")
                                .arg(all.sliced(piece.from, piece.size))
                                .arg(next + 1)
                                .arg(args.size()));
        const Variant &value = args[next];
        Filling &f = fillings[next];
        try {
            if (piece.placeholder == u'd') {
                f.number = value.toLong();
                f.size = decimalSize(f.number);
            } else {
                if (value.type() == Variant::Type::Text) {
                    f.text = &value.text();
                } else {
                    f.converted = value.toText();
                    f.text = &f.converted;
                }
                f.size = platform::quotesDoubledSize(*f.text);
            }
        } catch (const platform::Error &e) {
            badArgument(e, next, value, all.sliced(piece.from, piece.size));
        }
        total += f.size;
        ++next;
    }
    if (next != args.size())
        platform::raise(errc::WrongArgumentCount, kSource,
                        QStringLiteral("FormatSql: %1 arguments given for %2 placeholders").arg(args.size()).arg(next));
    QString out(total, Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    next = 0;
    for (const Piece &piece : read.pieces) {
        if (!piece.placeholder) {
            const QStringView part = all.sliced(piece.from, piece.size);
            to = std::copy(part.utf16(), part.utf16() + part.size(), to);
            continue;
        }
        const Filling &f = fillings[next++];
        to = piece.placeholder == u'd' ? writeDecimal(to, f.number, f.size) : platform::writeQuotesDoubled(to, *f.text);
    }
    Q_ASSERT(to == reinterpret_cast<const char16_t *>(out.constData()) + total);
    return out;
}

} // namespace quarn::data

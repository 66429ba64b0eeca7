// Learning which listing column a lookup's literal comes from, and guessing the next rows' lookups.
#include "lookupprediction.h"

#include <algorithm>
#include <charconv>

namespace quarn::data {

namespace {
// Past this many wrong guesses on one listing the module plainly reads it in a way of its own:
// each wrong guess costs the statements sent ahead for nothing.
constexpr int kMostMisses = 8;
// The longest text of digits that is sure to be a whole number of 64 bits.
constexpr qsizetype kMostDigits = 18;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

LookupPrediction::ValueKind LookupPrediction::kindOf(const BufferedRecordset::StoredCell &cell)
{
    using Kind = BufferedRecordset::StoredCell::Kind;
    if (cell.kind == Kind::Integer)
        return ValueKind::Integer;
    if (cell.kind != Kind::Text)
        return ValueKind::None;
    if (cell.utf8.isEmpty())
        return ValueKind::Empty;
    bool digitsOnly = true, numberLike = true, anyDigit = false;
    for (const char c : cell.utf8) {
        const bool digit = isDigit(c);
        anyDigit = anyDigit || digit;
        digitsOnly = digitsOnly && digit;
        numberLike = numberLike
            && (digit || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' || c == ' ' || c == '\t');
    }
    if (digitsOnly && cell.utf8.size() <= kMostDigits)
        return ValueKind::Digits;
    return numberLike && anyDigit ? ValueKind::NumberLike : ValueKind::OtherText;
}

bool LookupPrediction::write(const BufferedRecordset::StoredCell &cell, Writing writing, QString &out)
{
    using Kind = BufferedRecordset::StoredCell::Kind;
    out.clear();
    if (cell.kind == Kind::Integer) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, cell.integer).ptr;
        if (writing == Writing::Quoted)
            out += u'\'';
        out += QLatin1StringView(digits, end - digits);
        if (writing == Writing::Quoted)
            out += u'\'';
        return true;
    }
    if (cell.kind != Kind::Text)
        return false;
    if (writing == Writing::Decimal) {
        // A text of digits, with a minus sign or without, written as the number it reads as:
        // without leading zeros.
        const bool negative = cell.utf8.startsWith('-');
        const QByteArrayView digits = cell.utf8.sliced(negative ? 1 : 0);
        if (digits.isEmpty() || digits.size() > kMostDigits)
            return false;
        for (const char c : digits)
            if (!isDigit(c))
                return false;
        qsizetype first = 0;
        while (first + 1 < digits.size() && digits[first] == '0')
            ++first;
        if (negative && !(digits.size() - first == 1 && digits[first] == '0'))
            out += u'-';
        out += QLatin1StringView(digits.sliced(first));
        return true;
    }
    out += u'\'';
    // Mostly plain ASCII without a quote: its bytes are its characters.
    const bool plain = std::all_of(cell.utf8.begin(), cell.utf8.end(),
                                   [](char c) { return (c & 0x80) == 0 && c != '\''; });
    if (plain) {
        out += QLatin1StringView(cell.utf8);
    } else {
        const QString text = QString::fromUtf8(cell.utf8);
        for (const QChar c : text) {
            out += c;
            if (c == u'\'')
                out += c;
        }
    }
    out += u'\'';
    return true;
}

bool LookupPrediction::handedOut(const platform::ComPtr<platform::IRecordset> &rows)
{
    auto *buffered = dynamic_cast<BufferedRecordset *>(rows.get());
    if (!buffered || buffered->rowCount() < 2)
        return false;
    m_listing = platform::ComPtr<BufferedRecordset>(buffered);
    m_guessing = false;
    m_misses = 0;
    for (Way &way : m_ways)
        way.conflicted = false;
    // The same column as in the last listing; if this one is another statement's, the first
    // guess misses and the module's lookup is learned from again.
    if (m_column < 0 || m_column >= buffered->fieldCount())
        return false;
    m_nextRow = 0;
    m_guessing = true;
    return true;
}

bool LookupPrediction::sameWay(const Way &way, const QString &sql, qsizetype from, qsizetype to, Writing writing) const
{
    return way.writing == writing && QStringView(sql).first(from) == way.before
        && QStringView(sql).sliced(to) == way.after;
}

bool LookupPrediction::ran(const QString &sql, const StatementShape &shape)
{
    if (!m_listing || m_listing->state() != platform::IRecordset::Open)
        return false;
    const std::size_t row = m_listing->position();
    if (row >= m_listing->rowCount())
        return false;
    const int columns = m_listing->fieldCount();
    for (const auto &[from, to] : shape.spans) {
        const QStringView literal = QStringView(sql).sliced(from, to - from);
        // The column learned before first: another column may hold an equal value by chance.
        for (int i = -1; i < columns; ++i) {
            const int column = i < 0 ? m_column : i;
            if (column < 0 || (i >= 0 && column == m_column))
                continue;
            const BufferedRecordset::StoredCell cell = m_listing->storedCell(row, column);
            const ValueKind kind = kindOf(cell);
            if (kind == ValueKind::None)
                continue;
            for (const Writing writing : {Writing::Quoted, Writing::Decimal}) {
                if (!write(cell, writing, m_written) || m_written != literal)
                    continue;
                if (column != m_column) {
                    m_column = column;
                    m_ways = {};
                }
                Way &way = m_ways[std::size_t(kind)];
                if (way.known && !sameWay(way, sql, from, to, writing)) {
                    way.conflicted = true;
                } else if (!way.known) {
                    way.known = true;
                    way.before = sql.first(from);
                    way.after = sql.sliced(to);
                    way.writing = writing;
                }
                way.text = way.guessText = sql;
                way.shape = way.guessShape = shape;
                m_nextRow = row + 1;
                m_guessing = m_misses < kMostMisses;
                return m_guessing;
            }
        }
    }
    return false;
}

const StatementShape *LookupPrediction::next(QString &text)
{
    if (!m_guessing || !m_listing || m_listing->state() != platform::IRecordset::Open
        || m_nextRow >= m_listing->rowCount())
        return nullptr;
    const BufferedRecordset::StoredCell cell = m_listing->storedCell(m_nextRow, m_column);
    const ValueKind kind = kindOf(cell);
    if (kind == ValueKind::None)
        return nullptr;
    Way &way = m_ways[std::size_t(kind)];
    if (!way.known || way.conflicted || !write(cell, way.writing, m_written))
        return nullptr;
    // Written at its final size in one allocation: every guess keeps its own text.
    QString guess(way.before.size() + m_written.size() + way.after.size(), Qt::Uninitialized);
    QChar *out = guess.data();
    out = std::copy(way.before.cbegin(), way.before.cend(), out);
    out = std::copy(m_written.cbegin(), m_written.cend(), out);
    std::copy(way.after.cbegin(), way.after.cend(), out);
    text = std::move(guess);
    // Reshaped from this way's last guess: exactly what shaping the whole text would make.
    if (!reshapeInto(text, way.guessText, way.guessShape) && !shapeInto(text, m_engine, way.guessShape)) {
        way.guessText.clear(); // its shape holds nothing of use now
        return nullptr;
    }
    way.guessText = text;
    ++m_nextRow;
    return &way.guessShape;
}

void LookupPrediction::putBack()
{
    if (m_nextRow > 0)
        --m_nextRow;
}

void LookupPrediction::missed()
{
    ++m_misses;
    m_guessing = false;
}

void LookupPrediction::release()
{
    m_listing.reset();
    m_guessing = false;
}

} // namespace quarn::data

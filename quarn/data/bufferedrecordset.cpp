// Filling the compact rows from the engine, reading them as Variants, and finding columns by name.
#include "bufferedrecordset.h"

#include "samecharacters.h"
#include "utf8check.h"

#include "platform/error.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quarn::data {

using platform::Variant;

namespace {
const QString kSource = QStringLiteral("Recordset");
}

// A linear scan: results have a handful of columns, and comparing lengths first rejects almost
// every wrong one without looking at a character. No hashing, no allocation per call.
int ColumnNames::scan(QStringView name) const
{
    const qsizetype n = m_names.size();
    // Callers mostly spell the name as the engine reports it: an exact match needs no case folding.
    for (qsizetype i = 0; i < n; ++i)
        if (QStringView(m_names[i]) == name)
            return int(i);
    for (qsizetype i = 0; i < n; ++i) {
        const QString &column = m_names[i];
        if (column.size() == name.size() && QStringView(column).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int ColumnNames::positionOf(const QString &name) const
{
    if (!m_remember)
        return scan(name);
    // A caller asks with the same few names, row after row, mostly the very same string (a
    // literal's): its data is found by its address, else by one exact comparison.
    for (const auto &[asked, position] : m_asked)
        if (sameCharacters(asked, name))
            return position;
    for (const auto &[asked, position] : m_asked)
        if (asked == name)
            return position;
    const int position = scan(name);
    constexpr std::size_t kRemembered = 16;
    if (m_asked.size() < kRemembered)
        m_asked.emplace_back(name, position);
    return position;
}

namespace {
// What a stored cell is; numbers and flags have a fixed size, the rest carries its length.
enum Tag : unsigned char {
    NullCell,
    IntegerCell,  // 8 bytes
    RealCell,     // 8 bytes
    FalseCell,
    TrueCell,
    AsciiText,    // length, bytes: 7-bit text, one character per byte
    Utf8Text,     // length, bytes
    AsciiDateTime, // as the texts, read as a date-time where they are one
    Utf8DateTime,
    BinaryCell,   // length, bytes
    InvalidText,  // no bytes: a text that is no valid UTF-8, which fails when read
};

constexpr std::size_t kLargestBlockBytes = 256 * 1024;

std::size_t lengthBytes(std::uint64_t v)
{
    std::size_t n = 1;
    for (; v >= 0x80; v >>= 7)
        ++n;
    return n;
}

char *writeLength(char *p, std::uint64_t v)
{
    for (; v >= 0x80; v >>= 7)
        *p++ = char((v & 0x7f) | 0x80);
    *p++ = char(v);
    return p;
}

const char *readLength(const char *p, std::uint64_t &v)
{
    v = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        v |= std::uint64_t(byte & 0x7f) << shift;
        if (byte < 0x80)
            return p;
    }
}

// The cell after the one at `p`.
const char *skipCell(const char *p)
{
    std::uint64_t n = 0;
    switch (static_cast<unsigned char>(*p++)) {
    case IntegerCell:
    case RealCell: return p + 8;
    case AsciiText:
    case Utf8Text:
    case AsciiDateTime:
    case Utf8DateTime:
    case BinaryCell: p = readLength(p, n); return p + n;
    default: return p;
    }
}

Variant textValue(unsigned char tag, const char *bytes, qsizetype size)
{
    return textCellValue(bytes, size, tag == AsciiText || tag == AsciiDateTime,
                         tag == AsciiDateTime || tag == Utf8DateTime);
}
} // namespace

Variant textCellValue(const char *utf8, qsizetype size, bool ascii, bool dateTime)
{
    if (ascii) {
        // Read in place: a string is made only for a text that is no date-time.
        if (dateTime)
            if (const auto parsed = platform::DateTime::parse(QLatin1StringView(utf8, size)))
                return *parsed;
        return QString(QLatin1StringView(utf8, size));
    }
    QString text = QString::fromUtf8(utf8, size);
    if (dateTime)
        if (const auto parsed = platform::DateTime::parse(text))
            return *parsed;
    return text;
}

void raiseUnknownColumn(const QString &name)
{
    platform::raise(platform::errc::ItemNotFound, kSource,
                    QStringLiteral("Item cannot be found in the collection corresponding to the "
                                   "requested name or ordinal: \"%1\".")
                        .arg(name));
}

// The last text (or date-time text) read from one column, which an equal text read next shares.
struct BufferedRecordset::LastRead
{
    const char *bytes = nullptr;
    qsizetype size = -1;
    unsigned char tag = NullCell;
    Variant value;
};

platform::ComPtr<BufferedRecordset> BufferedRecordset::closed()
{
    return platform::ComPtr<BufferedRecordset>(new BufferedRecordset(false, std::make_shared<ColumnNames>(QStringList())));
}

platform::ComPtr<BufferedRecordset> BufferedRecordset::open(QStringList columns)
{
    return open(std::make_shared<const ColumnNames>(std::move(columns)));
}

platform::ComPtr<BufferedRecordset> BufferedRecordset::open(std::shared_ptr<const ColumnNames> columns)
{
    return platform::ComPtr<BufferedRecordset>(new BufferedRecordset(true, std::move(columns)));
}

BufferedRecordset::BufferedRecordset(bool open, std::shared_ptr<const ColumnNames> columns)
    : m_open(open)
    , m_columns(std::move(columns))
    , m_columnCount(std::size_t(m_columns->size()))
    , m_write(m_inline)
    , m_end(m_inline + kInlineBytes)
{
}

BufferedRecordset::~BufferedRecordset() = default;

// Room for `bytes` more in the current block. A row's cells stay together: the part of the row
// written so far moves along into a new block.
void BufferedRecordset::makeRoom(std::size_t bytes)
{
    if (std::size_t(m_end - m_write) >= bytes)
        return;
    const char *rowStart = m_cellsInRow ? m_rows.back() : m_write;
    const std::size_t partial = std::size_t(m_write - rowStart);
    const std::size_t size = std::max(m_nextBlockBytes, partial + bytes);
    m_nextBlockBytes = std::min(m_nextBlockBytes * 2, kLargestBlockBytes);
    auto block = std::make_unique_for_overwrite<char[]>(size);
    if (partial)
        std::memcpy(block.get(), rowStart, partial);
    if (m_cellsInRow)
        m_rows.back() = block.get();
    m_write = block.get() + partial;
    m_end = block.get() + size;
    m_blocks.push_back(std::move(block));
}

char *BufferedRecordset::cellSpace(std::size_t bytes)
{
    Q_ASSERT(m_columnCount > 0);
    makeRoom(bytes);
    if (m_cellsInRow == 0)
        m_rows.append(m_write);
    char *at = m_write;
    m_write += bytes;
    if (++m_cellsInRow == m_columnCount) {
        m_cellsInRow = 0;
        ++m_complete;
    }
    return at;
}

void BufferedRecordset::appendNull() { *cellSpace(1) = char(NullCell); }

void BufferedRecordset::appendInteger(std::int64_t value)
{
    char *p = cellSpace(9);
    *p = char(IntegerCell);
    std::memcpy(p + 1, &value, 8);
}

void BufferedRecordset::appendReal(double value)
{
    char *p = cellSpace(9);
    *p = char(RealCell);
    std::memcpy(p + 1, &value, 8);
}

void BufferedRecordset::appendBoolean(bool value) { *cellSpace(1) = char(value ? TrueCell : FalseCell); }

void BufferedRecordset::appendBytes(unsigned char tag, const char *data, qsizetype size)
{
    const auto n = std::uint64_t(size);
    char *p = cellSpace(1 + lengthBytes(n) + std::size_t(n));
    *p = char(tag);
    p = writeLength(p + 1, n);
    if (n)
        std::memcpy(p, data, std::size_t(n));
}

bool BufferedRecordset::appendUtf8(unsigned char asciiTag, unsigned char utf8Tag, const char *utf8, qsizetype size)
{
    const Utf8Check check = checkUtf8(utf8, size);
    if (check == Utf8Check::Invalid)
        return false;
    appendBytes(check == Utf8Check::Ascii ? asciiTag : utf8Tag, utf8, size);
    return true;
}

bool BufferedRecordset::appendText(const char *utf8, qsizetype size)
{
    return appendUtf8(AsciiText, Utf8Text, utf8, size);
}

bool BufferedRecordset::appendDateTimeText(const char *utf8, qsizetype size)
{
    return appendUtf8(AsciiDateTime, Utf8DateTime, utf8, size);
}

void BufferedRecordset::appendBinary(const char *data, qsizetype size) { appendBytes(BinaryCell, data, size); }

void BufferedRecordset::appendInvalidText(const QString &source)
{
    m_invalidTextSource = source;
    *cellSpace(1) = char(InvalidText);
}

void BufferedRecordset::requireOpen() const
{
    if (!m_open)
        platform::raise(platform::errc::ObjectClosed, kSource);
}

bool BufferedRecordset::eof() const
{
    requireOpen();
    return m_row >= rowCount();
}

void BufferedRecordset::moveFirst()
{
    requireOpen();
    m_row = 0; // on a recordset without rows this leaves the cursor at the end, as it was
}

void BufferedRecordset::moveNext()
{
    requireOpen();
    if (m_row >= rowCount())
        platform::raise(platform::errc::NoCurrentRecord, kSource);
    ++m_row;
}

int BufferedRecordset::fieldCount() const
{
    requireOpen();
    return int(m_columnCount);
}

Variant BufferedRecordset::decode(int position) const
{
    requireOpen();
    if (position < 0 || std::size_t(position) >= m_columnCount)
        platform::raise(platform::errc::ItemNotFound, kSource);
    if (m_row >= rowCount())
        platform::raise(platform::errc::NoCurrentRecord, kSource);
    const char *p = m_rows[qsizetype(m_row)];
    for (int c = 0; c < position; ++c)
        p = skipCell(p);
    const auto tag = static_cast<unsigned char>(*p++);
    std::uint64_t n = 0;
    switch (tag) {
    case NullCell: return Variant::null();
    case IntegerCell: {
        std::int64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    case RealCell: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    case FalseCell: return false;
    case TrueCell: return true;
    case BinaryCell: p = readLength(p, n); return QByteArray(p, qsizetype(n));
    case InvalidText:
        raiseInvalidUtf8(m_columns->names()[position].toUtf8().constData(), m_invalidTextSource);
    default: break;
    }
    p = readLength(p, n);
    const auto size = qsizetype(n);
    if (m_complete < 2)
        return textValue(tag, p, size); // no other row to share with
    if (!m_lastRead)
        m_lastRead = std::make_unique<LastRead[]>(m_columnCount);
    LastRead &last = m_lastRead[std::size_t(position)];
    if (last.tag == tag && last.size == size && std::memcmp(last.bytes, p, std::size_t(size)) == 0)
        return last.value;
    last.value = textValue(tag, p, size);
    last.bytes = p;
    last.size = size;
    last.tag = tag;
    return last.value;
}

Variant BufferedRecordset::field(const QString &name) const
{
    requireOpen();
    const int position = m_columns->positionOf(name);
    if (position < 0)
        raiseUnknownColumn(name);
    return decode(position);
}

Variant BufferedRecordset::field(int position) const
{
    return decode(position);
}

BufferedRecordset::StoredCell BufferedRecordset::storedCell(std::size_t row, int column) const
{
    StoredCell cell;
    if (!m_open || row >= rowCount() || column < 0 || std::size_t(column) >= m_columnCount)
        return cell;
    const char *p = m_rows[qsizetype(row)];
    for (int c = 0; c < column; ++c)
        p = skipCell(p);
    std::uint64_t n = 0;
    switch (static_cast<unsigned char>(*p++)) {
    case NullCell: cell.kind = StoredCell::Kind::Null; break;
    case IntegerCell:
        cell.kind = StoredCell::Kind::Integer;
        std::memcpy(&cell.integer, p, 8);
        break;
    case AsciiText:
    case Utf8Text:
        p = readLength(p, n);
        cell.kind = StoredCell::Kind::Text;
        cell.utf8 = QByteArrayView(p, qsizetype(n));
        break;
    default: break;
    }
    return cell;
}

std::int32_t BufferedRecordset::state() const
{
    return m_open ? Open : Closed;
}

void BufferedRecordset::releaseStorage()
{
    m_lastRead.reset();
    m_rows.clear();
    m_rows.squeeze();
    std::vector<std::unique_ptr<char[]>>().swap(m_blocks);
    m_write = m_inline;
    m_end = m_inline + kInlineBytes;
    m_cellsInRow = 0;
    m_complete = 0;
}

void BufferedRecordset::close()
{
    requireOpen();
    m_open = false;
    releaseStorage();
}

} // namespace quarn::data

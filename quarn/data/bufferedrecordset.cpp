#include "bufferedrecordset.h"

#include "platform/error.h"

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
    // A caller asks with the same few names, row after row; one exact comparison finds each.
    for (const auto &[asked, position] : m_asked)
        if (asked == name)
            return position;
    const int position = scan(name);
    constexpr std::size_t kRemembered = 16;
    if (m_asked.size() < kRemembered)
        m_asked.emplace_back(name, position);
    return position;
}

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
{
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
    return int(m_columns->size());
}

const Variant &BufferedRecordset::cell(int position) const
{
    requireOpen();
    if (position < 0 || position >= m_columns->size())
        platform::raise(platform::errc::ItemNotFound, kSource);
    if (m_row >= rowCount())
        platform::raise(platform::errc::NoCurrentRecord, kSource);
    return m_cells[m_row * std::size_t(m_columns->size()) + std::size_t(position)];
}

Variant BufferedRecordset::field(const QString &name) const
{
    requireOpen();
    const int position = m_columns->positionOf(name);
    if (position < 0)
        platform::raise(platform::errc::ItemNotFound, kSource,
                        QStringLiteral("Item cannot be found in the collection corresponding to the "
                                       "requested name or ordinal: \"%1\".")
                            .arg(name));
    return cell(position);
}

Variant BufferedRecordset::field(int position) const
{
    return cell(position);
}

std::int32_t BufferedRecordset::state() const
{
    return m_open ? Open : Closed;
}

void BufferedRecordset::close()
{
    requireOpen();
    m_open = false;
    m_cells = {};
}

} // namespace quarn::data

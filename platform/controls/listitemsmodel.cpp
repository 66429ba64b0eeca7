// The rows of a report list in a compact store of texts, and their locale-aware sort.
#include "listitemsmodel.h"

#include <QCollator>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {
// A store that wastes more than this on replaced texts, and more than it keeps, is made afresh.
constexpr size_t kReplacedBytesWorthCompacting = 1 << 20;

// The texts are short (a name, a workstation, a date): past the runs of eight characters, the rest
// is taken as one more run of eight (or four) that overlaps the last, not character by character.
#if defined(__SSE2__)
__m128i loadEight(const char16_t *text) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(text)); }
__m128i loadFour(const char16_t *text) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(text)); }
#endif

// Every character below U+0100 (eight at a time where the machine has SSE2, as every x86-64 has).
bool allLatin1(const char16_t *text, qsizetype size)
{
#if defined(__SSE2__)
    if (size >= 4) {
        __m128i any = _mm_setzero_si128();
        if (size >= 8) {
            for (qsizetype i = 0; i + 8 <= size; i += 8)
                any = _mm_or_si128(any, loadEight(text + i));
            any = _mm_or_si128(any, loadEight(text + size - 8));
        } else {
            any = _mm_or_si128(loadFour(text), loadFour(text + size - 4));
        }
        const __m128i high = _mm_and_si128(any, _mm_set1_epi16(qint16(0xff00)));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xffff;
    }
#endif
    char16_t any = 0;
    for (qsizetype i = 0; i < size; ++i)
        any |= text[i];
    return any < 0x100;
}

// Whether `size` Latin-1 bytes are the characters of `text`.
bool sameLatin1(const char *bytes, const char16_t *text, qsizetype size)
{
#if defined(__SSE2__)
    if (size >= 8) {
        const auto same = [&](qsizetype at) {
            const __m128i widened = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes + at)),
                                                      _mm_setzero_si128());
            return _mm_movemask_epi8(_mm_cmpeq_epi16(widened, loadEight(text + at))) == 0xffff;
        };
        for (qsizetype i = 0; i + 8 <= size; i += 8) {
            if (!same(i))
                return false;
        }
        return same(size - 8);
    }
#endif
    for (qsizetype i = 0; i < size; ++i) {
        if (char16_t(uchar(bytes[i])) != text[i])
            return false;
    }
    return true;
}

// The low bytes of characters that allLatin1() accepted.
void packLatin1(const char16_t *text, qsizetype size, char *to)
{
#if defined(__SSE2__)
    if (size >= 8) {
        const auto pack = [&](qsizetype at) {
            const __m128i chars = loadEight(text + at);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(to + at), _mm_packus_epi16(chars, chars));
        };
        for (qsizetype i = 0; i + 8 <= size; i += 8)
            pack(i);
        pack(size - 8);
        return;
    }
    if (size >= 4) {
        const auto pack = [&](qsizetype at) {
            const __m128i chars = loadFour(text + at);
            const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(chars, chars));
            std::memcpy(to + at, &bytes, 4);
        };
        pack(0);
        pack(size - 4);
        return;
    }
#endif
    for (qsizetype i = 0; i < size; ++i)
        to[i] = char(text[i]);
}
} // namespace

bool ListItemsModel::TextStore::grow(quint32 bytes, quint32 align)
{
    const quint32 at = (m_lastUsed + align - 1) & ~(align - 1);
    if (!m_blocks.empty() && at + bytes <= kBlockSize) {
        // The last block is still small: it grows (by doubling, up to a full block) in place of
        // a new one, so that a short list does not take a whole block.
        quint32 capacity = m_lastCapacity;
        while (capacity < at + bytes)
            capacity *= 2;
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        std::memcpy(grown.get(), m_blocks.back().get(), m_lastUsed);
        m_blocks.back() = std::move(grown);
        m_lastCapacity = capacity;
        m_lastUsed = at;
        return true;
    }
    if (m_blocks.size() >= (size_t(1) << (32 - kBlockBits)))
        return false;
    quint32 capacity = m_blocks.empty() ? 1024 : kBlockSize;
    while (capacity < bytes)
        capacity *= 2;
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(capacity));
    m_lastCapacity = capacity;
    m_lastUsed = 0;
    return true;
}

ListItemsModel::TextStore::Ref ListItemsModel::TextStore::add(QStringView text)
{
    if (text.isEmpty())
        return Ref();
    const bool latin1 = allLatin1(text.utf16(), text.size());
    const size_t bytes = size_t(text.size()) * (latin1 ? 1 : 2);
    if (bytes <= kBlockSize / 8 && reserve(quint32(bytes), latin1 ? 1 : 2)) {
        const Ref ref{quint32((m_blocks.size() - 1) << kBlockBits) | m_lastUsed,
                      quint32(text.size()) | (quint32(latin1 ? Latin1 : Utf16) << kKindShift)};
        char *to = m_blocks.back().get() + m_lastUsed;
        if (latin1) {
            packLatin1(text.utf16(), text.size(), to);
        } else {
            std::memcpy(to, text.utf16(), bytes);
        }
        m_lastUsed += quint32(bytes);
        m_bytesUsed += bytes;
        return ref;
    }
    m_long.push_back(text.toString());
    m_bytesUsed += bytes;
    const quint32 size = quint32(std::min(size_t(text.size()), size_t(kSizeMask)));
    return Ref{quint32(m_long.size() - 1), size | (quint32(Long) << kKindShift)};
}

QString ListItemsModel::TextStore::text(Ref ref) const
{
    switch (kindOf(ref)) {
    case Latin1:
        return sizeOf(ref) == 0 ? QString() : QString::fromLatin1(bytesAt(ref.at), qsizetype(sizeOf(ref)));
    case Utf16:
        return QString(reinterpret_cast<const QChar *>(bytesAt(ref.at)), qsizetype(sizeOf(ref)));
    default:
        return m_long[ref.at];
    }
}

// The characters of a stored text of the same length as `text` (any length for a long one).
bool ListItemsModel::TextStore::sameCharacters(Ref ref, QStringView text) const
{
    switch (kindOf(ref)) {
    case Latin1:
        return text.isEmpty() || sameLatin1(bytesAt(ref.at), text.utf16(), text.size());
    case Utf16:
        return std::memcmp(bytesAt(ref.at), text.utf16(), size_t(text.size()) * 2) == 0;
    default:
        return QStringView(m_long[ref.at]) == text;
    }
}

size_t ListItemsModel::TextStore::bytesOf(Ref ref)
{
    return size_t(sizeOf(ref)) * (kindOf(ref) == Latin1 ? 1 : 2);
}

// What a cell keeps of `text`: the very text of the cell above when the texts are equal (a listing
// ordered by a column repeats its values row after row), else the text stored anew.
ListItemsModel::CellRef ListItemsModel::stored(int storage, int column, QStringView text)
{
    if (storage > 0) {
        const CellRef above = cellRef(storage - 1, column);
        if (m_texts.equals(above, text))
            return above;
    }
    return m_texts.add(text);
}

ListItemsModel::ListItemsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

QModelIndex ListItemsModel::index(int row, int column, const QModelIndex &parent) const
{
    announceForReader();
    if (parent.isValid() || row < 0 || column < 0 || row >= m_announced || column >= m_headers.size())
        return QModelIndex();
    return createIndex(row, column);
}

int ListItemsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    announceForReader();
    return m_announced;
}

int ListItemsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant ListItemsModel::data(const QModelIndex &index, int role) const
{
    // An index from before a clear: its row is told of as it is now first.
    if (m_refilled)
        announceForReader();
    if (role != Qt::DisplayRole || !index.isValid() || index.model() != this || index.row() >= m_announced
        || index.row() >= itemCount() || index.column() >= m_headers.size())
        return QVariant();
    return cell(storageAt(index.row()), index.column());
}

QVariant ListItemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_headers.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_headers.at(section);
}

Qt::ItemFlags ListItemsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ListItemsModel::addColumn(const QString &header)
{
    const Signalling signalling(m_signalling);
    const int column = int(m_headers.size());
    beginInsertColumns(QModelIndex(), column, column);
    m_headers.append(header);
    widenRows(std::max(m_stride, column + 1));
    endInsertColumns();
}

QString ListItemsModel::header(int column) const
{
    return m_headers.value(column);
}

bool ListItemsModel::contains(ItemId item) const
{
    const qint64 storage = qint64(item) - m_idBase;
    return storage >= 0 && storage < qint64(m_rows);
}

ListItemsModel::ItemId ListItemsModel::appendStorage()
{
    m_cells.resize(m_cells.size() + size_t(m_stride));
    const int row = m_rows;
    appendOrder();
    return row;
}

void ListItemsModel::appendOrder()
{
    // A new item is shown last until the next sort.
    const int row = m_rows;
    if (!m_order.empty()) {
        m_order.push_back(row);
        m_rowOf.push_back(row);
    }
    ++m_rows;
}

ListItemsModel::ItemId ListItemsModel::addItem(const QString &text)
{
    const int row = appendStorage();
    cellRef(row, 0) = stored(row, 0, text);
    markUnsorted();
    return m_idBase + row;
}

ListItemsModel::ItemId ListItemsModel::addItem(const QStringList &texts)
{
    // The row's cells are appended as they are made (one check of the room each, not a resize and a
    // second pass); a failure leaves no part of the row behind.
    const int row = m_rows;
    const int columns = std::min(int(texts.size()), m_stride);
    const size_t start = m_cells.size();
    try {
        for (int column = 0; column < m_stride; ++column)
            m_cells.push_back(column < columns ? stored(row, column, texts[column]) : CellRef());
    } catch (...) {
        m_cells.resize(start);
        throw;
    }
    appendOrder();
    markUnsorted();
    return m_idBase + row;
}

void ListItemsModel::announceRows()
{
    if (m_signalling || !rowsUnannounced())
        return;
    const Signalling signalling(m_signalling);
    if (m_refilled) {
        // The rows the readers knew before the clear: those the refill did not reach go, the
        // others now hold the refill's rows. A receiver that clears meanwhile is told at the next
        // announcement.
        m_refilled = false;
        const int kept = std::min(m_announced, itemCount());
        if (kept < m_announced) {
            beginRemoveRows(QModelIndex(), kept, m_announced - 1);
            m_announced = kept;
            endRemoveRows();
        }
        if (!m_refilled && kept > 0 && columnCount() > 0)
            emit dataChanged(createIndex(0, 0), createIndex(kept - 1, columnCount() - 1), {Qt::DisplayRole});
        if (m_refilled || m_announced == itemCount())
            return;
    }
    const int last = itemCount() - 1;
    beginInsertRows(QModelIndex(), m_announced, last);
    // A receiver may have added rows meanwhile: they wait for the next announcement.
    m_announced = std::min(last + 1, itemCount());
    endInsertRows();
}

QString ListItemsModel::text(ItemId item, int column) const
{
    return cell(storageIndex(item), column);
}

void ListItemsModel::setText(ItemId item, int column, const QString &text)
{
    const int storage = storageIndex(item);
    if (column < 0 || column >= m_stride)
        return;
    CellRef &target = cellRef(storage, column);
    const CellRef before = target;
    if (!m_texts.equals(before, text))
        target = stored(storage, column, text);
    // The text it had stays in the store unless a neighbour shares it; made afresh once the
    // replaced texts outweigh the live ones, the store stays within twice what the list shows.
    const auto shared = [&](int neighbour) {
        return neighbour >= 0 && neighbour < itemCount() && cellRef(neighbour, column) == before;
    };
    if (!(before == target) && !shared(storage - 1) && !shared(storage + 1)) {
        m_replacedBytes += TextStore::bytesOf(before);
        if (m_replacedBytes > kReplacedBytesWorthCompacting && m_replacedBytes > m_texts.bytesUsed() / 2)
            compactTexts();
    }
    // A row not announced yet comes with its texts when it is, and so does a row refilled after a
    // clear.
    if (const int row = rowOf(item); row < m_announced && !m_refilled && column < columnCount()) {
        const QModelIndex changed = createIndex(row, column);
        const Signalling signalling(m_signalling);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
    if (column == m_sortColumn)
        markUnsorted();
}

void ListItemsModel::clear()
{
    // Rows not announced yet go with the rest, unannounced; the readers learn of the clear when the
    // rows after it are announced (a refresh refills about as many rows as it takes).
    if (m_announced > 0)
        m_refilled = true;
    const qint64 nextBase = qint64(m_idBase) + qint64(m_rows);
    m_idBase = nextBase > std::numeric_limits<ItemId>::max() / 2 ? 0 : ItemId(nextBase);
    std::vector<CellRef>().swap(m_cells);
    m_texts = TextStore();
    m_replacedBytes = 0;
    m_rows = 0;
    std::vector<int>().swap(m_order);
    std::vector<int>().swap(m_rowOf);
    m_sortPending = false;
}

void ListItemsModel::setSortColumn(int column)
{
    if (column == m_sortColumn)
        return;
    m_sortColumn = column;
    markUnsorted();
}

void ListItemsModel::setDescending(bool descending)
{
    if (descending == m_descending)
        return;
    m_descending = descending;
    markUnsorted();
}

void ListItemsModel::setSortEnabled(bool enabled)
{
    if (enabled == m_sortEnabled)
        return;
    m_sortEnabled = enabled;
    // Switching the sort off keeps the rows in the order they are shown in.
    m_sortPending = enabled;
}

void ListItemsModel::setCollationLocale(const QLocale &locale)
{
    if (locale == m_locale)
        return;
    m_locale = locale;
    markUnsorted();
}

void ListItemsModel::ensureSorted()
{
    if (sortPending())
        sortNow();
}

QString ListItemsModel::cell(int storage, int column) const
{
    if (column < 0 || column >= m_stride)
        return QString();
    return m_texts.text(m_cells[size_t(storage) * size_t(m_stride) + size_t(column)]);
}

void ListItemsModel::compactTexts()
{
    // Row by row, sharing the text of the cell above as adding does: the same cells, the same texts.
    TextStore fresh;
    std::vector<CellRef> cells(m_cells.size());
    const int rows = itemCount();
    for (int storage = 0; storage < rows; ++storage) {
        for (int column = 0; column < m_stride; ++column) {
            const size_t at = size_t(storage) * size_t(m_stride) + size_t(column);
            if (storage > 0 && m_cells[at] == m_cells[at - size_t(m_stride)])
                cells[at] = cells[at - size_t(m_stride)];
            else
                cells[at] = fresh.add(m_texts.text(m_cells[at]));
        }
    }
    m_texts = std::move(fresh);
    m_cells = std::move(cells);
    m_replacedBytes = 0;
}

void ListItemsModel::widenRows(int stride)
{
    if (stride == m_stride)
        return;
    const size_t rows = size_t(m_rows);
    std::vector<CellRef> widened(rows * size_t(stride));
    for (size_t row = 0; row < rows; ++row) {
        for (int column = 0; column < m_stride; ++column)
            widened[row * size_t(stride) + size_t(column)] = m_cells[row * size_t(m_stride) + size_t(column)];
    }
    m_cells = std::move(widened);
    m_stride = stride;
}

void ListItemsModel::markUnsorted()
{
    if (m_sortEnabled)
        m_sortPending = true;
}

void ListItemsModel::sortNow()
{
    m_sortPending = false;
    const int rows = itemCount();
    if (rows < 2)
        return;

    // A layout change keeps the count: the rows it moves are announced before. Asked from inside
    // one of the model's own signals, which announces nothing, the sort waits for the next call.
    announceRows();
    if (rowsUnannounced()) {
        m_sortPending = true;
        return;
    }
    const Signalling signalling(m_signalling);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> storageOfPersistent;
    storageOfPersistent.reserve(size_t(before.size()));
    for (const QModelIndex &index : before)
        storageOfPersistent.push_back(storageAt(index.row()));

    // One collation key per row, then plain key comparisons: no collator call per comparison.
    QCollator collator(m_locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(rows));
    for (int storage = 0; storage < rows; ++storage)
        keys.push_back(collator.sortKey(cell(storage, m_sortColumn)));

    // Sorting the storage order (insertion order) stably keeps ties in insertion order.
    m_order.resize(size_t(rows));
    m_rowOf.resize(size_t(rows));
    std::iota(m_order.begin(), m_order.end(), 0);
    if (m_descending)
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&keys](int a, int b) { return keys[size_t(b)].compare(keys[size_t(a)]) < 0; });
    else
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&keys](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    for (int row = 0; row < rows; ++row)
        m_rowOf[size_t(m_order[size_t(row)])] = row;

    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(m_rowOf[size_t(storageOfPersistent[size_t(i)])], before.at(i).column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace platform

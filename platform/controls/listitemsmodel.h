#pragma once

// The model behind ListView; private to the platform.

#include <QAbstractTableModel>
#include <QLocale>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

namespace platform {

// Rows of texts for a flat report view, built for 100,000 rows.
//
// Cells live in one flat vector, row after row (`stride` cells per row), indexed by the item's
// storage position; a cell is a reference into a store of texts (TextStore), so that a row costs
// its characters and eight bytes a cell, not a string object and an allocation each. Items keep
// their storage position for life; the display order is a permutation over it.
//
// Added rows are announced to the model's readers in blocks: a run of appends is one insertion,
// made when anything reads the model (rowCount(), index(), and so everything built on them), before
// a sort, or at announceRows(), which the list calls when the run ends. A clear is announced the
// same way, with the rows added after it: the rows the readers knew keep their places, refilled,
// and are told of as changed, and only the difference is removed or inserted (a reset would make
// a view lay itself out again, and every layout repaints its scroll bars and the frame under
// them, though a refresh of as many rows moves none of them). A proxy, which keeps its own map of
// the rows, learns of them from that insertion. The rows not yet announced are always the last
// ones shown, so a reader never sees a row move or a count it was not told of; while the model is
// emitting one of its own signals, reads announce nothing, so that a receiver sees the model
// exactly as that signal says. A changed cell of an announced row is signalled when it changes;
// one of a row not yet announced (or refilled) is not (the row arrives with its texts). The sort
// is lazy too: changes mark the order stale, and ensureSorted() reorders once, keeping persistent
// indexes (the selection) on their items. The item calls (itemCount(), text(), itemAt(), rowOf())
// see every row added so far and never signal.
class ListItemsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using ItemId = int;

    explicit ListItemsModel(QObject *parent = nullptr);

    // Without the base's virtual rowCount()/columnCount() calls: the view asks for every row.
    // Both announce the rows added since the last announcement first.
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void addColumn(const QString &header);
    QString header(int column) const;

    // Every item added, announced or not.
    int itemCount() const { return m_rows; }
    // The columns, without the virtual call and its index argument (the list checks every row's
    // texts against them).
    int columns() const { return int(m_headers.size()); }
    bool contains(ItemId item) const;
    // Appends an item; it is announced with the rest of its run.
    ItemId addItem(const QString &text);
    // An item with the texts of its first columns at once.
    ItemId addItem(const QStringList &texts);
    // Column 0 is the item's own text; a column the rows have no text for reads empty.
    QString text(ItemId item, int column) const;
    void setText(ItemId item, int column, const QString &text);
    // Display order; `row` and `item` must be valid.
    ItemId itemAt(int row) const { return m_idBase + storageAt(row); }
    int rowOf(ItemId item) const
    {
        const int storage = storageIndex(item);
        return m_rowOf.empty() ? storage : m_rowOf[size_t(storage)];
    }
    void clear();

    bool rowsUnannounced() const { return m_refilled || m_announced != itemCount(); }
    // Announces the rows added (and a clear made) since the last announcement.
    void announceRows();

    int sortColumn() const { return m_sortColumn; }
    bool descending() const { return m_descending; }
    bool sortEnabled() const { return m_sortEnabled; }
    void setSortColumn(int column);
    void setDescending(bool descending);
    void setSortEnabled(bool enabled);
    void setCollationLocale(const QLocale &locale);

    bool sortPending() const { return m_sortEnabled && m_sortPending; }
    // Sorts when the order is stale.
    void ensureSorted();

private:
    // Texts, each stored once and never moved: one byte a character when all of its characters
    // are Latin-1, else two, packed into blocks of 64 KiB (so that growing copies nothing
    // already stored); a text longer than an eighth of a block keeps a string of its own. The
    // store only grows: a replaced text stays until compactTexts() makes a fresh store.
    class TextStore
    {
    public:
        // A stored text; the default one is the empty text.
        struct Ref
        {
            quint32 at = 0;   // byte offset in the blocks, or index of a long text
            quint32 size = 0; // characters, and the kind in the top two bits
            bool operator==(const Ref &) const = default;
        };

        Ref add(QStringView text);
        QString text(Ref ref) const;
        // Inline as far as the length, which tells most texts apart.
        bool equals(Ref ref, QStringView text) const
        {
            return (kindOf(ref) == Long || sizeOf(ref) == size_t(text.size())) && sameCharacters(ref, text);
        }
        // Bytes that `ref` takes in the store.
        static size_t bytesOf(Ref ref);
        size_t bytesUsed() const { return m_bytesUsed; }

    private:
        static constexpr quint32 kBlockBits = 16;
        static constexpr quint32 kBlockSize = 1u << kBlockBits;
        static constexpr quint32 kKindShift = 30;
        static constexpr quint32 kSizeMask = (1u << kKindShift) - 1;
        enum Kind : quint32 { Latin1 = 0, Utf16 = 1, Long = 2 };
        static Kind kindOf(Ref ref) { return Kind(ref.size >> kKindShift); }
        static quint32 sizeOf(Ref ref) { return ref.size & kSizeMask; }
        const char *bytesAt(quint32 at) const { return m_blocks[at >> kBlockBits].get() + (at & (kBlockSize - 1)); }
        // Room for `bytes` more bytes at an offset aligned to `align` (1 or 2); false when the
        // blocks are full.
        bool reserve(quint32 bytes, quint32 align)
        {
            const quint32 at = (m_lastUsed + align - 1) & ~(align - 1);
            if (m_blocks.empty() || at + bytes > m_lastCapacity)
                return grow(bytes, align);
            m_lastUsed = at;
            return true;
        }
        bool grow(quint32 bytes, quint32 align);
        bool sameCharacters(Ref ref, QStringView text) const;

        std::vector<std::unique_ptr<char[]>> m_blocks;
        quint32 m_lastCapacity = 0; // the last block grows to kBlockSize before another is made
        quint32 m_lastUsed = 0;
        std::vector<QString> m_long;
        size_t m_bytesUsed = 0;
    };
    using CellRef = TextStore::Ref;

    // Set while the model emits a signal of its own.
    class Signalling
    {
    public:
        explicit Signalling(bool &flag) : m_flag(flag), m_was(flag) { m_flag = true; }
        ~Signalling() { m_flag = m_was; }
        Signalling(const Signalling &) = delete;
        Signalling &operator=(const Signalling &) = delete;

    private:
        bool &m_flag;
        bool m_was;
    };
    // What a reader of the model asks for includes every row added so far.
    void announceForReader() const
    {
        if (rowsUnannounced() && !m_signalling)
            const_cast<ListItemsModel *>(this)->announceRows(); // the model is never made const
    }

    int storageIndex(ItemId item) const { return item - m_idBase; }
    // The order is the storage order until the first sort makes it a permutation of its own.
    int storageAt(int row) const { return m_order.empty() ? row : m_order[size_t(row)]; }
    QString cell(int storage, int column) const;
    CellRef &cellRef(int storage, int column) { return m_cells[size_t(storage) * size_t(m_stride) + size_t(column)]; }
    CellRef stored(int storage, int column, QStringView text);
    void compactTexts();
    void widenRows(int stride);
    // A row of empty cells, shown last.
    ItemId appendStorage();
    // Counts the row whose cells were just appended, shown last.
    void appendOrder();
    void markUnsorted();
    void sortNow();

    QStringList m_headers;
    int m_stride = 1;
    TextStore m_texts;
    size_t m_replacedBytes = 0; // store bytes of texts replaced since the store was made
    std::vector<CellRef> m_cells;
    int m_rows = 0;           // items stored
    std::vector<int> m_order; // display row -> storage index; empty while they are the same
    std::vector<int> m_rowOf; // storage index -> display row; empty while they are the same
    int m_announced = 0;      // display rows [0, m_announced) are known to the model's readers
    // Set by a clear of rows the readers know: they are still told of m_announced rows, whose texts
    // went with the clear; the next announcement tells them what became of those rows.
    bool m_refilled = false;
    bool m_signalling = false;
    // Ids continue across clear(), so that an id from before a clear is unknown, not another item.
    ItemId m_idBase = 0;

    int m_sortColumn = 0;
    bool m_descending = false;
    bool m_sortEnabled = false;
    bool m_sortPending = false;
    QLocale m_locale;
};

} // namespace platform

#pragma once

// The model behind ListView; private to the platform.

#include <QAbstractTableModel>
#include <QLocale>
#include <QStringList>

#include <vector>

namespace platform {

// Rows of texts for a flat report view, built for 100,000 rows.
//
// Cells live in one flat vector, row after row (`stride` texts per row), indexed by the item's
// storage position, so a row costs its strings and nothing else. Items keep their storage position
// for life; the display order is a permutation over it. Every change reaches the views at once:
// an added row is inserted when it is added, a changed cell signalled when it changes, so that any
// reader of the model (a view, the accessibility interface) sees the rows as they are. Only the
// sort is lazy: changes mark the order stale, and ensureSorted() reorders once, keeping persistent
// indexes (the selection) on their items. Reading never sorts and never signals.
class ListItemsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using ItemId = int;

    explicit ListItemsModel(QObject *parent = nullptr);

    // Without the base's virtual rowCount()/columnCount() calls: the view asks for every row.
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void addColumn(const QString &header);
    QString header(int column) const;

    int itemCount() const { return int(m_order.size()); }
    bool contains(ItemId item) const;
    ItemId addItem(const QString &text);
    // An item with the texts of its first columns at once (one insertion, no change signals).
    ItemId addItem(const QStringList &texts);
    // Column 0 is the item's own text; a column the rows have no text for reads empty.
    const QString &text(ItemId item, int column) const;
    void setText(ItemId item, int column, const QString &text);
    // Display order; `row` and `item` must be valid.
    ItemId itemAt(int row) const { return m_idBase + m_order[size_t(row)]; }
    int rowOf(ItemId item) const { return m_rowOf[size_t(item - m_idBase)]; }
    void clear();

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
    int storageIndex(ItemId item) const { return item - m_idBase; }
    const QString &cell(int storage, int column) const;
    QString stored(int storage, int column, const QString &text) const;
    void widenRows(int stride);
    ItemId appendStorage();
    void markUnsorted();
    void sortNow();

    QStringList m_headers;
    int m_stride = 1;
    std::vector<QString> m_cells;
    std::vector<int> m_order; // display row -> storage index
    std::vector<int> m_rowOf; // storage index -> display row
    // Ids continue across clear(), so that an id from before a clear is unknown, not another item.
    ItemId m_idBase = 0;

    int m_sortColumn = 0;
    bool m_descending = false;
    bool m_sortEnabled = false;
    bool m_sortPending = false;
    QLocale m_locale;
};

} // namespace platform

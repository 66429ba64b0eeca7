#include "listitemsmodel.h"

#include <QCollator>

#include <algorithm>
#include <limits>
#include <numeric>

namespace platform {

namespace {
const QString &emptyText()
{
    static const QString empty;
    return empty;
}

// A built-up string may carry spare capacity; at 100,000 rows that spare is worth dropping.
QString compact(const QString &text)
{
    if (text.capacity() > text.size())
        return QString(text.constData(), text.size());
    return text;
}
} // namespace

// What a cell keeps of `text`: the very string of the cell above when the texts are equal (a
// listing ordered by a column repeats its values row after row), else a compact copy.
QString ListItemsModel::stored(int storage, int column, const QString &text) const
{
    if (storage > 0) {
        const QString &above = m_cells[size_t(storage - 1) * size_t(m_stride) + size_t(column)];
        if (above == text)
            return above;
    }
    return compact(text);
}

ListItemsModel::ListItemsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

QModelIndex ListItemsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= itemCount() || column >= m_headers.size())
        return QModelIndex();
    return createIndex(row, column);
}

int ListItemsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : itemCount();
}

int ListItemsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant ListItemsModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.model() != this || index.row() >= itemCount()
        || index.column() >= m_headers.size())
        return QVariant();
    return cell(m_order[size_t(index.row())], index.column());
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
    return storage >= 0 && storage < qint64(m_order.size());
}

ListItemsModel::ItemId ListItemsModel::appendStorage()
{
    const int row = itemCount();
    m_cells.resize(m_cells.size() + size_t(m_stride));
    m_order.push_back(row);
    m_rowOf.push_back(row);
    return row;
}

ListItemsModel::ItemId ListItemsModel::addItem(const QString &text)
{
    const int row = itemCount();
    beginInsertRows(QModelIndex(), row, row);
    appendStorage();
    m_cells[size_t(row) * size_t(m_stride)] = stored(row, 0, text);
    endInsertRows();
    markUnsorted();
    return m_idBase + row;
}

ListItemsModel::ItemId ListItemsModel::addItem(const QStringList &texts)
{
    const int row = itemCount();
    beginInsertRows(QModelIndex(), row, row);
    appendStorage();
    const int columns = std::min(int(texts.size()), m_stride);
    for (int column = 0; column < columns; ++column)
        m_cells[size_t(row) * size_t(m_stride) + size_t(column)] = stored(row, column, texts[column]);
    endInsertRows();
    markUnsorted();
    return m_idBase + row;
}

const QString &ListItemsModel::text(ItemId item, int column) const
{
    return cell(storageIndex(item), column);
}

void ListItemsModel::setText(ItemId item, int column, const QString &text)
{
    const int storage = storageIndex(item);
    if (column < 0 || column >= m_stride)
        return;
    m_cells[size_t(storage) * size_t(m_stride) + size_t(column)] = stored(storage, column, text);
    if (column < columnCount()) {
        const QModelIndex changed = index(rowOf(item), column);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
    if (column == m_sortColumn)
        markUnsorted();
}

void ListItemsModel::clear()
{
    beginResetModel();
    const qint64 nextBase = qint64(m_idBase) + qint64(m_order.size());
    m_idBase = nextBase > std::numeric_limits<ItemId>::max() / 2 ? 0 : ItemId(nextBase);
    std::vector<QString>().swap(m_cells);
    std::vector<int>().swap(m_order);
    std::vector<int>().swap(m_rowOf);
    m_sortPending = false;
    endResetModel();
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

const QString &ListItemsModel::cell(int storage, int column) const
{
    if (column < 0 || column >= m_stride)
        return emptyText();
    return m_cells[size_t(storage) * size_t(m_stride) + size_t(column)];
}

void ListItemsModel::widenRows(int stride)
{
    if (stride == m_stride)
        return;
    const size_t rows = m_order.size();
    std::vector<QString> widened(rows * size_t(stride));
    for (size_t row = 0; row < rows; ++row) {
        for (int column = 0; column < m_stride; ++column)
            widened[row * size_t(stride) + size_t(column)] = std::move(m_cells[row * size_t(m_stride) + size_t(column)]);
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

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> storageOfPersistent;
    storageOfPersistent.reserve(size_t(before.size()));
    for (const QModelIndex &index : before)
        storageOfPersistent.push_back(m_order[size_t(index.row())]);

    // One collation key per row, then plain key comparisons: no collator call per comparison.
    QCollator collator(m_locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(rows));
    for (int storage = 0; storage < rows; ++storage)
        keys.push_back(collator.sortKey(cell(storage, m_sortColumn)));

    // Sorting the storage order (insertion order) stably keeps ties in insertion order.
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

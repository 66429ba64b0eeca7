// The report-view list: items, sub-items, selection and sorting over ListItemsModel, with the
// header kept on a model of its own so that adding rows does not disturb it.
#include "listview.h"

#include "listitempainter.h"

#include "controlsupport.h"
#include "../dispatchguard.h"
#include "listitemsmodel.h"
#include "twips.h"

#include <QAccessible>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// The header's own model: the list's columns and their captions, without rows, so that the
// header is not told of every row the list adds (it has nothing to do with rows). A child of the
// items' model, it lives exactly as long as the model it follows.
class ColumnHeaders : public QAbstractTableModel
{
public:
    explicit ColumnHeaders(QAbstractItemModel &items)
        : QAbstractTableModel(&items)
        , m_items(items)
    {
        connect(&items, &QAbstractItemModel::columnsAboutToBeInserted, this,
                [this](const QModelIndex &, int first, int last) { beginInsertColumns(QModelIndex(), first, last); });
        connect(&items, &QAbstractItemModel::columnsInserted, this, [this] { endInsertColumns(); });
        connect(&items, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    }
    int rowCount(const QModelIndex & = QModelIndex()) const override { return 0; }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return m_items.columnCount(parent); }
    QVariant data(const QModelIndex &, int) const override { return QVariant(); }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        return m_items.headerData(section, orientation, role);
    }

private:
    QAbstractItemModel &m_items;
};

int buttonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}
} // namespace

ListView::ListView(QWidget *parent)
    : QTreeView(parent)
    , m_model(std::make_unique<ListItemsModel>())
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true); // lets the view lay out 100,000 rows without asking each one
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false); // the list sorts by its own state, not by the view's
    setItemDelegate(new ListItemPainter(this));
    setModel(m_model.get());

    QHeaderView *columns = header();
    columns->setModel(new ColumnHeaders(*m_model));
    // Each model the header was given came with a selection model of its own; the one it gave
    // up for the view's would still follow every row the list inserts. Nothing uses it.
    for (QItemSelectionModel *unused : columns->findChildren<QItemSelectionModel *>(Qt::FindDirectChildrenOnly)) {
        if (unused != columns->selectionModel() && unused != selectionModel())
            delete unused;
    }
    columns->setSectionsClickable(true);
    columns->setStretchLastSection(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setSortIndicatorShown(false);
    connect(columns, &QHeaderView::sectionClicked, this, &ListView::onSectionClicked);
    connect(columns, &QHeaderView::sectionResized, this, &ListView::onSectionResized);

    m_left = twips::fromPixels(this, x());
    m_top = twips::fromPixels(this, y());
    m_width = twips::fromPixels(this, width());
    m_height = twips::fromPixels(this, height());
}

ListView::~ListView()
{
    // The model goes before the view's base: detach it while the view is still whole.
    setModel(nullptr);
}

void ListView::addColumn(const QString &header, float widthTwips)
{
    if (!(widthTwips >= 0))
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "ListView"));
    const std::optional<ItemId> selected = selectedItem();
    m_model->addColumn(header);
    // The selected row takes in the new column too (a row counts as selected only when whole).
    if (selected)
        selectItem(*selected);
    m_columnWidths.push_back(widthTwips);
    applyColumnWidth(int(m_columnWidths.size()) - 1);
}

int ListView::columnCount() const
{
    return m_model->columnCount();
}

QString ListView::columnHeader(int column) const
{
    checkColumn(column);
    return m_model->header(column);
}

float ListView::columnWidth(int column) const
{
    checkColumn(column);
    return m_columnWidths[size_t(column)];
}

void ListView::setColumnWidth(int column, float twips)
{
    checkColumn(column);
    if (!(twips >= 0))
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "ListView"));
    m_columnWidths[size_t(column)] = twips;
    applyColumnWidth(column);
}

int ListView::count() const
{
    return m_model->itemCount();
}

ListView::ItemId ListView::addItem(const QString &text)
{
    const ItemId item = m_model->addItem(text);
    scheduleRunEnd();
    return item;
}

ListView::ItemId ListView::addItem(const QStringList &texts)
{
    if (texts.size() > m_model->columns())
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "ListView"));
    const ItemId item = m_model->addItem(texts);
    scheduleRunEnd();
    return item;
}

// Reads by item id do not depend on the display order, so they need no sort.
QString ListView::itemText(ItemId item) const
{
    checkItem(item);
    return m_model->text(item, 0);
}

void ListView::setSubItem(ItemId item, int index, const QString &text)
{
    checkItem(item);
    if (index < 1 || index >= columnCount())
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "ListView"));
    m_model->setText(item, index, text);
    scheduleRunEnd();
}

QString ListView::subItem(ItemId item, int index) const
{
    checkItem(item);
    if (index < 1 || index >= columnCount())
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "ListView"));
    return m_model->text(item, index);
}

ListView::ItemId ListView::itemAt(int row) const
{
    checkRow(row);
    return m_model->itemAt(row);
}

QStringList ListView::rowTexts(int row) const
{
    checkRow(row);
    const ItemId item = m_model->itemAt(row);
    QStringList texts;
    const int columns = columnCount();
    texts.reserve(columns);
    for (int column = 0; column < columns; ++column)
        texts.append(m_model->text(item, column));
    return texts;
}

void ListView::setTag(ItemId item, Variant value)
{
    checkItem(item);
    if (value.isEmpty())
        m_tags.erase(item);
    else
        m_tags[item] = std::move(value);
}

Variant ListView::tag(ItemId item) const
{
    checkItem(item);
    const auto found = m_tags.find(item);
    return found == m_tags.end() ? Variant() : found->second;
}

void ListView::clear()
{
    // The model keeps the places of the rows its readers knew for the rows added next, so the
    // selection is dropped here, as a reset would drop it.
    selectionModel()->clear();
    m_model->clear();
    m_tags.clear();
    scheduleRunEnd();
}

std::optional<ListView::ItemId> ListView::selectedItem() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return m_model->itemAt(rows.first().row());
}

void ListView::selectItem(ItemId item)
{
    checkItem(item);
    const QModelIndex index = m_model->index(m_model->rowOf(item), 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListView::clearSelection()
{
    selectionModel()->clearSelection();
}

qint16 ListView::sortKey() const
{
    return qint16(m_model->sortColumn());
}

void ListView::setSortKey(qint16 column)
{
    if (column < 0)
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "ListView"));
    m_model->setSortColumn(column);
    syncSortIndicator();
}

qint32 ListView::sortOrder() const
{
    return m_model->descending() ? 1 : 0;
}

void ListView::setSortOrder(qint32 order)
{
    if (order != 0 && order != 1)
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "ListView"));
    m_model->setDescending(order == 1);
    syncSortIndicator();
}

bool ListView::sorted() const
{
    return m_model->sortEnabled();
}

void ListView::setSorted(bool on)
{
    m_model->setSortEnabled(on);
    syncSortIndicator();
}

void ListView::ensureSorted()
{
    // Compared as the user reads: in the list's own locale.
    m_model->setCollationLocale(locale());
    m_model->ensureSorted();
}

void ListView::scheduleRunEnd()
{
    if (m_runEndScheduled || (!m_model->rowsUnannounced() && !m_model->sortPending()))
        return;
    // Once per run of changes: the new rows' announcement and the sort wait for the run to end
    // (the next turn of the event loop, or the next paint, whichever comes first).
    m_runEndScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_runEndScheduled = false;
            endRun();
        },
        Qt::QueuedConnection);
}

void ListView::endRun()
{
    m_model->announceRows();
    ensureSorted();
}

void ListView::moveTwips(float left, float top, float width, float height)
{
    if (!(width >= 0) || !(height >= 0) || !std::isfinite(left) || !std::isfinite(top))
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "ListView"));
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    applyGeometry();
}

void ListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // A refill after a clear is told as a change of all the rows it refilled, and the base view
    // takes the rectangle of every changed cell to find what to repaint (about 0.2 µs a row, 17 ms
    // for 100,000). All rows are one height here: only the first changed row (from row 0 the view
    // takes the height of every row) and the rows in view need the view's work; the others are
    // read when they come into view.
    const int first = topLeft.row(), last = bottomRight.row();
    const int x = header()->sectionViewportPosition(0);
    const QModelIndex top = topLeft.isValid() && bottomRight.isValid() && last - first >= 64 ? indexAt(QPoint(x, 0))
                                                                                             : QModelIndex();
    if (!top.isValid()) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const QModelIndex bottom = indexAt(QPoint(x, viewport()->height() - 1));
    // Row 0 gives every row its height, and the base finds a row by a search that starts at the row
    // it looked at last and, for row 0, runs through all rows (Qt 6.4: 0.05 ms at 10,000 rows). A
    // first row of the height the rows already have changes nothing but its own cells, so it is
    // left to the rows in view then (without accessibility, which is told of the row itself).
    const bool sameHeight = first == 0 && !QAccessible::isActive() && bottom.isValid() && bottom.row() > 0
        && indexRowSizeHint(topLeft) == visualRect(bottom).height();
    if (!sameHeight)
        QTreeView::dataChanged(topLeft, bottomRight.siblingAtRow(first), roles);
    const int shownFirst = std::max(first + 1, top.row());
    const int shownLast = std::min(last, bottom.isValid() ? bottom.row() : last);
    if (shownFirst <= shownLast)
        QTreeView::dataChanged(topLeft.siblingAtRow(shownFirst), bottomRight.siblingAtRow(shownLast), roles);
    if (sameHeight && top.row() == 0) {
        // Row 0's cells where the base would repaint them: row 1's, one row higher (every row has
        // that height).
        QRect cells;
        for (int column = topLeft.column(); column <= bottomRight.column(); ++column)
            cells |= visualRect(topLeft.sibling(1, column));
        cells.translate(0, -visualRect(bottom).height());
        viewport()->update(cells & viewport()->rect());
    }
}

void ListView::paintEvent(QPaintEvent *event)
{
    endRun();
    QTreeView::paintEvent(event);
}

void ListView::mousePressEvent(QMouseEvent *event)
{
    const int button = buttonCode(event->button());
    if (button != 0) {
        const QPoint pos = viewport()->mapTo(this, event->position().toPoint());
        const QPointer<ListView> self(this);
        guardDispatch("ListView::mouseDown", [&] {
            emit mouseDown(button, event->modifiers(), twips::fromPixels(this, pos.x()),
                           twips::fromPixels(this, pos.y()));
        });
        if (!self)
            return;
    }
    QTreeView::mousePressEvent(event);
}

void ListView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    followPixels(m_width, width());
    followPixels(m_height, height());
}

void ListView::moveEvent(QMoveEvent *event)
{
    QTreeView::moveEvent(event);
    followPixels(m_left, x());
    followPixels(m_top, y());
}

void ListView::changeEvent(QEvent *event)
{
    // A style sheet may change the cells' sizes with the style object unchanged.
    if (event->type() == QEvent::StyleChange) {
        if (const auto *painter = dynamic_cast<const ListItemPainter *>(itemDelegate()))
            painter->forgetSizes();
    }
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::LocaleChange && sorted()) {
        m_model->setCollationLocale(locale());
        scheduleRunEnd();
    }
}

void ListView::followPixels(float &held, int pixels) const
{
    // The exact twips stay while they still give these pixels; a move from elsewhere is taken.
    if (twips::toPixels(this, held) != pixels)
        held = twips::fromPixels(this, pixels);
}

void ListView::applyGeometry()
{
    setGeometry(twips::toPixels(this, m_left), twips::toPixels(this, m_top), twips::toPixels(this, m_width),
                twips::toPixels(this, m_height));
}

void ListView::applyColumnWidth(int column)
{
    m_applyingWidth = true;
    header()->resizeSection(column, twips::toPixels(this, m_columnWidths[size_t(column)]));
    m_applyingWidth = false;
}

void ListView::onSectionClicked(int section)
{
    // Reached from the header's mouse event: nothing may escape.
    guardDispatch("ListView::columnClick", [this, section] { emit columnClick(section + 1); });
    // The header flips its indicator on its own; show the state the handler left instead.
    syncSortIndicator();
}

void ListView::onSectionResized(int section, int, int newSize)
{
    // A user's drag changes the width; our own resizes keep the exact twips.
    if (m_applyingWidth || section < 0 || section >= int(m_columnWidths.size()))
        return;
    m_columnWidths[size_t(section)] = twips::fromPixels(this, newSize);
}

void ListView::syncSortIndicator()
{
    QHeaderView *columns = header();
    columns->setModel(new ColumnHeaders(*m_model));
    columns->setSortIndicatorShown(sorted());
    columns->setSortIndicator(sortKey(), sortOrder() == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    scheduleRunEnd();
}

void ListView::checkItem(ItemId item) const
{
    if (!m_model->contains(item))
        platform::raise(errc::IndexOutOfBounds, controls::errorSource(this, "ListView"));
}

void ListView::checkRow(int row) const
{
    if (row < 0 || row >= count())
        platform::raise(errc::IndexOutOfBounds, controls::errorSource(this, "ListView"));
}

void ListView::checkColumn(int column) const
{
    if (column < 0 || column >= columnCount())
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "ListView"));
}

} // namespace platform

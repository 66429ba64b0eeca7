// The report-view list control: columns, items with sub-items, one selection and the control's
// sort state, on one Qt model and view so that 100,000 rows stay quick.
#pragma once

#include "../export.h"
#include "../variant.h"

#include <QTreeView>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace platform {

class ListItemsModel;

// A report-view list: column headers, items with sub-items, a single selected item, and the sort
// state held by the control. Built for 100,000 rows: a model behind one view, no widget per cell.
//
// Items are addressed by their id, which addItem() returns and which never changes while the item
// exists (sorting reorders the display, not the ids). Sub-item i (1 ≤ i < columnCount()) is the text
// in column i; the item's own text is column 0.
//
// While `sorted` is set, the rows are kept ordered by the text of column `sortKey` (compared
// locale-aware and without regard to letter case; ties keep their insertion order), ascending for
// sortOrder 0 and descending for 1. The list's own calls see every row and change as it is made.
// The rows added in a run reach the model's readers (the view, the accessibility interface) as
// one insertion: when the run ends (at the next turn of the event loop or the next paint, whichever
// is first), or earlier, as soon as anything reads the model. The sort is not redone for each
// change either: a run of changes is sorted once when it ends, or at ensureSorted(). The list's
// read-only calls never sort and never signal: they show the rows in the order they are in now.
//
// Geometry is in twips, held exactly as set (single precision). A move with a negative width or
// height raises 380 and leaves the list where it was.
class PLATFORM_EXPORT ListView : public QTreeView
{
    Q_OBJECT
public:
    explicit ListView(QWidget *parent = nullptr);
    ~ListView() override;

    // Columns
    void addColumn(const QString &header, float widthTwips);
    int columnCount() const;
    QString columnHeader(int column) const;
    // Zero-based column; 380 for one out of range.
    float columnWidth(int column) const;
    void setColumnWidth(int column, float twips);

    // Items
    using ItemId = int;
    int count() const;
    ItemId addItem(const QString &text);
    // An item with its sub-items at once, texts in column order (fewer than the columns leave the
    // rest empty; more raise 380).
    ItemId addItem(const QStringList &texts);
    QString itemText(ItemId item) const;
    // 380 for a sub-item index out of range; 35600 for an unknown item.
    void setSubItem(ItemId item, int index, const QString &text);
    QString subItem(ItemId item, int index) const;
    // The item shown at `row` (zero-based, display order).
    ItemId itemAt(int row) const;
    // All texts of a displayed row, columns in order (for tests and tools).
    QStringList rowTexts(int row) const;
    // A value of the caller's own kept with an item, as the classic Tag: Empty until one is set.
    // Kept only for the items given one, so a list of texts pays nothing for it.
    void setTag(ItemId item, Variant value);
    Variant tag(ItemId item) const;
    void clear();

    // Selection: none when nothing is selected.
    std::optional<ItemId> selectedItem() const;
    void selectItem(ItemId item);
    void clearSelection();

    // Sort state
    qint16 sortKey() const;
    void setSortKey(qint16 column);
    qint32 sortOrder() const;
    void setSortOrder(qint32 order);
    bool sorted() const;
    void setSorted(bool on);
    // Sorts now when the order is stale, instead of when the run of changes ends.
    void ensureSorted();

    // Geometry in twips
    float leftTwips() const { return m_left; }
    float topTwips() const { return m_top; }
    float widthTwips() const { return m_width; }
    float heightTwips() const { return m_height; }
    void moveTwips(float left, float top, float width, float height);

signals:
    // One-based position of the clicked column header.
    void columnClick(int column);
    // A mouse button went down over the list: 1 left, 2 right, 4 middle; position in twips.
    void mouseDown(int button, Qt::KeyboardModifiers modifiers, float x, float y);

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyGeometry();
    void followPixels(float &held, int pixels) const;
    void applyColumnWidth(int column);
    void onSectionClicked(int section);
    void onSectionResized(int section, int oldSize, int newSize);
    void syncSortIndicator();
    void scheduleRunEnd();
    // Announces the rows added in the run to the model's readers and sorts when the order is stale.
    void endRun();
    void checkItem(ItemId item) const;
    void checkRow(int row) const;
    void checkColumn(int column) const;

    std::unique_ptr<ListItemsModel> m_model;
    float m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    std::vector<float> m_columnWidths;
    std::unordered_map<ItemId, Variant> m_tags;
    bool m_applyingWidth = false;
    bool m_runEndScheduled = false;
};

} // namespace platform

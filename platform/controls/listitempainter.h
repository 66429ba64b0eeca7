// Paints the list's cells as the style paints them, with each text laid out once and kept.
//
// The style lays out and shapes a cell's text two or three times on every paint (once for its
// size, once to see whether it must be elided, once to draw it); with Chinese text and font
// fallback that is most of what a repaint of the visible rows costs, and a refresh, a scroll or a
// selection repaints the same texts over and over. Here a cell that the style would draw as one
// plain line (no check box, no icon, no wrapping, no editing) has its background and focus drawn
// by the style and its text drawn from a layout kept for its text, font and width, made exactly
// as the style makes its own. Every other cell is left to the style as it is.
#pragma once

#include <QCache>
#include <QStyledItemDelegate>

namespace platform {

class ListItemPainter final : public QStyledItemDelegate
{
public:
    explicit ListItemPainter(QObject *parent = nullptr);
    ~ListItemPainter() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Laid;
    // The texts of a few screens of cells, at the widths they were last shown with.
    mutable QCache<QString, Laid> m_laid;
};

} // namespace platform

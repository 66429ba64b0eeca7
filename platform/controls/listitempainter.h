// Paints the list's cells as the style paints them, with each text laid out once and kept.
//
// The style lays out and shapes a cell's text two or three times on every paint (once for its
// size, once to see whether it must be elided, once to draw it); with Chinese text and font
// fallback that is most of what a repaint of the visible rows costs, and a refresh, a scroll or a
// selection repaints the same texts over and over. Here a cell that the style would draw as one
// plain line (no check box, no icon, no wrapping, no editing) has its background and focus drawn
// by the style and its text drawn from a layout kept for its text, font and width (with its shaped
// glyphs), made exactly as the style makes its own; the style's size of such a cell is kept the
// same way. Every other cell is left to the style as it is.
#pragma once

#include <QCache>
#include <QFont>
#include <QPointer>
#include <QStyledItemDelegate>

#include <vector>

namespace platform {

class ListItemPainter final : public QStyledItemDelegate
{
public:
    explicit ListItemPainter(QObject *parent = nullptr);
    ~ListItemPainter() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The style's own size of a cell, kept for a plain line as its layout is: a view asks again
    // for the same cells (a uniform-height list for its first row at every refill).
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The kept sizes are the style's: forgotten when the list's style or style sheet changes.
    void forgetSizes() const;

private:
    struct Laid;
    // What a kept layout depends on: the text, the font (by its place in m_fonts) and the size of
    // the text rectangle.
    struct Key
    {
        QString text;
        int font = 0;
        QSize size;
        bool operator==(const Key &) const = default;
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.font, key.size.width(), key.size.height());
        }
    };
    // A cell's size depends on its state and features too (in any style the size might).
    struct SizeKey
    {
        Key cell;
        int state = 0;
        int features = 0;
        bool operator==(const SizeKey &) const = default;
        friend size_t qHash(const SizeKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.cell, key.state, key.features);
        }
    };
    // The place of `font` in m_fonts, added when new: a font compared with the last one costs a
    // pointer comparison, where a key made from the font's description costs a string each cell.
    int fontIndex(const QFont &font) const;

    mutable std::vector<QFont> m_fonts;
    mutable int m_lastFont = -1;
    // The texts of a few screens of cells, at the widths they were last shown with.
    mutable QCache<Key, Laid> m_laid;
    mutable QCache<SizeKey, QSize> m_sizes;
    // The style and the widget the kept sizes were asked with.
    mutable QPointer<const QStyle> m_sizesStyle;
    mutable QPointer<const QWidget> m_sizesWidget;
};

} // namespace platform

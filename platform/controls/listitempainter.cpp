// Drawing a cell's text from a kept layout, made and placed as the style's own item painting
// makes and places it (a single line: laid out at the text rectangle's width, elided at the right
// when it does not fit, centred in the height).
#include "listitempainter.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include <memory>

namespace platform {

namespace {
constexpr int kCellsKept = 500; // a few screens of cells

// A kept text is found by everything its layout depends on.
QString keyOf(const QString &text, const QFont &font, const QRect &rect)
{
    QString key = font.key();
    key += u'\x1f';
    key += QString::number(rect.width());
    key += u'x';
    key += QString::number(rect.height());
    key += u'\x1f';
    key += text;
    return key;
}

QTextOption textOptionFor(const QStyleOptionViewItem &opt)
{
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(opt.direction);
    option.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    return option;
}

// A layout's one line, laid out at `width` as the style lays out a cell's text: its height and the
// width its text needs.
struct Line
{
    qreal height = 0;
    qreal naturalWidth = 0;
};

Line layOut(QTextLayout &layout, int width)
{
    Line laid;
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        laid = {line.height(), line.naturalTextWidth()};
    }
    layout.endLayout();
    return laid;
}
} // namespace

struct ListItemPainter::Laid
{
    std::unique_ptr<QTextLayout> layout;
    int top = 0; // below the text rectangle's top
};

ListItemPainter::ListItemPainter(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_laid(kCellsKept)
{
}

ListItemPainter::~ListItemPainter() = default;

void ListItemPainter::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    constexpr auto others = QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator
        | QStyleOptionViewItem::HasDecoration;
    const bool plainLine = !opt.text.isEmpty() && !(opt.features & others) && opt.showDecorationSelected
        && !(opt.state & QStyle::State_Editing) && opt.textElideMode == Qt::ElideRight
        && opt.direction == Qt::LeftToRight && opt.displayAlignment == (Qt::AlignLeft | Qt::AlignVCenter)
        && !opt.text.contains(QChar::LineSeparator) && !opt.text.contains(u'\n');
    if (!plainLine) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }

    // Without an icon or a check box, and with the selection drawn across the whole cell, the
    // style gives the text the whole cell, less a margin on each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    const QString key = keyOf(opt.text, opt.font, textRect);
    Laid *laid = m_laid.object(key);
    if (!laid) {
        auto made = std::make_unique<Laid>();
        const QTextOption textOption = textOptionFor(opt);
        made->layout = std::make_unique<QTextLayout>(opt.text, opt.font);
        made->layout->setTextOption(textOption);
        const Line line = layOut(*made->layout, textRect.width());
        if (line.naturalWidth > textRect.width()) {
            made->layout = std::make_unique<QTextLayout>(
                QFontMetrics(opt.font).elidedText(opt.text, opt.textElideMode, textRect.width()), opt.font);
            made->layout->setTextOption(textOption);
            layOut(*made->layout, textRect.width());
        }
        // Whole pixels, as the style places it: half the spare height (of the whole text's line),
        // rounded towards zero.
        made->top = (textRect.height() - int(line.height)) / 2;
        laid = made.release();
        m_laid.insert(key, laid);
    }

    // Background, selection and focus as the style draws them; the text as it would.
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    painter->save();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    painter->setClipRect(opt.rect);
    QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    laid->layout->draw(painter, QPointF(textRect.left(), textRect.top() + laid->top));
    painter->restore();
}

} // namespace platform

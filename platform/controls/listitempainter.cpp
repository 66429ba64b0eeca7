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

// One line of `text` laid out at `width`, as the style lays out a cell's text.
void layOut(QTextLayout &layout, int width, qreal &height, qreal &naturalWidth)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    height = 0;
    naturalWidth = 0;
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        height = line.height();
        naturalWidth = line.naturalTextWidth();
    }
    layout.endLayout();
}
} // namespace

struct ListItemPainter::Laid
{
    std::unique_ptr<QTextLayout> layout;
    QPointF offset; // from the text rectangle's top left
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
        qreal height = 0, naturalWidth = 0;
        {
            QTextLayout measure(opt.text, opt.font);
            measure.setTextOption(textOption);
            layOut(measure, textRect.width(), height, naturalWidth);
        }
        QString shown = opt.text;
        if (naturalWidth > textRect.width())
            shown = QFontMetrics(opt.font).elidedText(opt.text, opt.textElideMode, textRect.width());
        made->layout = std::make_unique<QTextLayout>(shown, opt.font);
        made->layout->setTextOption(textOption);
        qreal shownHeight = 0, shownWidth = 0;
        layOut(*made->layout, textRect.width(), shownHeight, shownWidth);
        // Whole pixels, as the style places it: half the spare height, rounded towards zero.
        made->offset = QPointF(0, (textRect.height() - int(height)) / 2);
        laid = made.release();
        m_laid.insert(key, laid);
    }

    // Background, selection and focus as the style draws them; the text as it would.
    const QString text = std::exchange(opt.text, QString());
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    painter->save();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    painter->setClipRect(opt.rect);
    QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    laid->layout->draw(painter, QPointF(textRect.topLeft()) + laid->offset);
    painter->restore();
}

} // namespace platform

// Drawing a cell's text from a kept layout, made and placed as the style's own item painting
// makes and places it (a single line: laid out at the text rectangle's width, elided at the right
// when it does not fit, centred in the height).
#include "listitempainter.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <memory>

namespace platform {

namespace {
constexpr int kCellsKept = 500; // a few screens of cells
constexpr size_t kFontsKept = 16; // more, and the kept texts start afresh

// A cell that the style draws as one line of text alone, which is all this painter draws itself.
bool isPlainLine(const QStyleOptionViewItem &opt)
{
    constexpr auto others = QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator
        | QStyleOptionViewItem::HasDecoration;
    return !opt.text.isEmpty() && !(opt.features & others) && opt.showDecorationSelected
        && !(opt.state & QStyle::State_Editing) && opt.textElideMode == Qt::ElideRight
        && opt.direction == Qt::LeftToRight && opt.displayAlignment == (Qt::AlignLeft | Qt::AlignVCenter)
        && !opt.text.contains(QChar::LineSeparator) && !opt.text.contains(u'\n');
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

// A layout that keeps its shaped glyphs once laid out (by default it lets them go at the end of
// the layout and shapes the text again at every draw).
std::unique_ptr<QTextLayout> keptLayout(const QString &text, const QFont &font, const QTextOption &option)
{
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    return layout;
}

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
    , m_sizes(kCellsKept)
{
}

ListItemPainter::~ListItemPainter() = default;

int ListItemPainter::fontIndex(const QFont &font) const
{
    // Equal fonts lay a text out alike; QFont's comparison looks at its shared data first.
    if (m_lastFont >= 0 && m_fonts[size_t(m_lastFont)] == font)
        return m_lastFont;
    auto found = std::find(m_fonts.begin(), m_fonts.end(), font);
    if (found == m_fonts.end()) {
        if (m_fonts.size() >= kFontsKept) {
            m_laid.clear();
            m_sizes.clear();
            m_fonts.clear();
        }
        m_fonts.push_back(font);
        found = m_fonts.end() - 1;
    }
    m_lastFont = int(found - m_fonts.begin());
    return m_lastFont;
}

QSize ListItemPainter::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // As the base asks: a size the model gives first, else the style's for the cell.
    const QVariant given = index.data(Qt::SizeHintRole);
    if (given.isValid())
        return qvariant_cast<QSize>(given);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const auto styleSize = [&] { return style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget); };
    if (!isPlainLine(opt))
        return styleSize();
    if (m_sizesStyle != style || m_sizesWidget != widget) {
        m_sizes.clear();
        m_sizesStyle = style;
        m_sizesWidget = widget;
    }
    const SizeKey key{{opt.text, fontIndex(opt.font), opt.rect.size()}, int(opt.state), int(opt.features)};
    if (const QSize *kept = m_sizes.object(key))
        return *kept;
    const QSize size = styleSize();
    m_sizes.insert(key, new QSize(size));
    return size;
}

void ListItemPainter::forgetSizes() const
{
    m_sizes.clear();
}

void ListItemPainter::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    if (!isPlainLine(opt)) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }

    // Without an icon or a check box, and with the selection drawn across the whole cell, the
    // style gives the text the whole cell, less a margin on each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    const Key key{opt.text, fontIndex(opt.font), textRect.size()};
    Laid *laid = m_laid.object(key);
    if (!laid) {
        auto made = std::make_unique<Laid>();
        const QTextOption textOption = textOptionFor(opt);
        made->layout = keptLayout(opt.text, opt.font, textOption);
        const Line line = layOut(*made->layout, textRect.width());
        if (line.naturalWidth > textRect.width()) {
            made->layout = keptLayout(QFontMetrics(opt.font).elidedText(opt.text, opt.textElideMode, textRect.width()),
                                         opt.font, textOption);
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

// The list's cells painted from kept text layouts look exactly as the style paints them: pixel for
// pixel, for short, long (elided), Chinese, mixed and empty texts, a selected and a current row,
// after the columns change width and after the rows change under the same cells; and are sized as
// the style sizes them.
#include "controlstesting.h"

#include "platform/controls/listview.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QStyledItemDelegate>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace platform;

namespace {

// One list, painted once as it paints and once through the style's own item painting, in the
// same state (focus, selection, widths).
class ListItemPainterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        list = new ListView(&window);
        for (const QString &header : {QStringLiteral("所属项目信息"), QStringLiteral("登录操作员"),
                                      QStringLiteral("操作员所在计算机"), QStringLiteral("登录时间")})
            list->addColumn(header, 1440);
        list->resize(420, 240);
        window.resize(430, 250);
        window.show();
    }

    QImage painted(QAbstractItemDelegate *delegate)
    {
        QAbstractItemDelegate *own = list->itemDelegate();
        if (delegate)
            list->setItemDelegate(delegate);
        QApplication::processEvents();
        const QImage image = list->viewport()->grab().toImage();
        list->setItemDelegate(own);
        return image;
    }

    void expectSamePixels(const char *when)
    {
        SCOPED_TRACE(when);
        const QImage a = painted(nullptr);
        QStyledItemDelegate styles;
        const QImage b = painted(&styles);
        ASSERT_EQ(a.size(), b.size());
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differing += a.pixel(x, y) != b.pixel(x, y);
        EXPECT_EQ(differing, 0) << "pixels that differ from the style's painting";
        // The comparison means something only if the cells show text.
        int inked = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                inked += a.pixel(x, y) != a.pixel(a.width() - 1, a.height() - 1);
        EXPECT_GT(inked, 500);
    }

    // The size the view is given for every cell, asked twice, through `delegate` (the list's own when
    // null).
    std::vector<QSize> sizes(QAbstractItemDelegate *delegate)
    {
        QAbstractItemDelegate *own = list->itemDelegate();
        if (delegate)
            list->setItemDelegate(delegate);
        std::vector<QSize> all;
        const QAbstractItemModel &model = *list->model();
        for (int ask = 0; ask < 2; ++ask)
            for (int row = 0; row < model.rowCount(); ++row)
                for (int column = 0; column < model.columnCount(); ++column)
                    all.push_back(list->sizeHintForIndex(model.index(row, column)));
        list->setItemDelegate(own);
        return all;
    }

    void expectSameSizes(const char *when)
    {
        SCOPED_TRACE(when);
        QStyledItemDelegate styles;
        const std::vector<QSize> own = sizes(nullptr);
        EXPECT_EQ(own, sizes(&styles));
        ASSERT_FALSE(own.empty());
    }

    QWidget window;
    ListView *list = nullptr;
};

TEST_F(ListItemPainterTest, PaintsEveryCellAsTheStyleDoes)
{
    list->addItem(QStringList{QStringLiteral("审计一"), QStringLiteral("zs(张三)"), QStringLiteral("PC-001"), QStringLiteral("2024-05-01 08:00:00")});
    list->addItem(QStringList{QStringLiteral("一个很长很长的审计项目名称，长得一列放不下"), QStringLiteral("O'Brien(O'Brien)"),
            QStringLiteral("WORKSTATION-WITH-A-VERY-LONG-NAME-0001"), QStringLiteral("2024-05-01 08:00:00")});
    list->addItem(QStringList{QStringLiteral("（空）"), QString(), QStringLiteral("计算机 二"), QStringLiteral("2024-12-31 23:59:59")});
    list->addItem(QStringList{QStringLiteral("Mixed 混合 text"), QStringLiteral("法学院(李四)"), QStringLiteral("  "), QStringLiteral("x")});
    expectSamePixels("as added");

    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 0));
    expectSamePixels("a selected, current row");

    list->header()->resizeSection(0, 40);
    list->header()->resizeSection(2, 260);
    expectSamePixels("columns of other widths");

    list->clear();
    list->addItem(QStringList{QStringLiteral("新的项目"), QStringLiteral("zs(张三)"), QStringLiteral("PC-001"), QStringLiteral("2025-01-01 00:00:00")});
    list->addItem(QStringList{QStringLiteral("审计一"), QStringLiteral("O'Brien(O'Brien)"), QStringLiteral("PC-002"), QStringLiteral("2025-01-01 00:00:01")});
    expectSamePixels("other rows in the same cells");

    // Fonts whose lines are not a whole number of pixels high, or higher than a row.
    for (const qreal points : {7.5, 10.5, 13.0, 17.25}) {
        QFont font = list->font();
        font.setPointSizeF(points);
        list->setFont(font);
        expectSamePixels(qPrintable(QStringLiteral("font of %1 points").arg(points)));
    }
}

} // namespace

namespace {

TEST_F(ListItemPainterTest, SizesCellsAsTheStyleDoes)
{
    list->addItem(QStringList{QStringLiteral("审计一"), QStringLiteral("zs(张三)"), QStringLiteral("PC-001"), QStringLiteral("2024-05-01 08:00:00")});
    list->addItem(QStringList{QStringLiteral("Mixed 混合 text"), QString(), QStringLiteral("第二行\n第三行"), QStringLiteral("x")});
    expectSameSizes("as added");

    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    expectSameSizes("a selected, current row");

    QFont font = list->font();
    font.setPointSizeF(17.25);
    list->setFont(font);
    expectSameSizes("a larger font");

    // A style sheet changes the sizes; so does a change of it, with the same style object.
    list->setStyleSheet(QStringLiteral("QTreeView::item { padding: 3px; }"));
    expectSameSizes("a style sheet");
    list->setStyleSheet(QStringLiteral("QTreeView::item { padding: 9px; }"));
    expectSameSizes("another style sheet");
}

} // namespace

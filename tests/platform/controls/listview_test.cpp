// The report list: its settings, items and sub-items, columns, clearing and what readers of its
// model see.
#include "controlstesting.h"

#include "platform/error.h"
#include "platform/controls/listview.h"
#include "platform/controls/twips.h"

#include <QAccessible>
#include <QHeaderView>
#include <QMessageBox>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

using namespace platform;

namespace {

class ListViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent.resize(413, 255);
        list = new ListView(&parent);
        list->setObjectName(QStringLiteral("ListView1"));
        for (const QString &header : {QStringLiteral("所属项目信息"), QStringLiteral("登录操作员"),
                                      QStringLiteral("操作员所在计算机"), QStringLiteral("登录时间")})
            list->addColumn(header, 1440);
        parent.show();
    }

    ListView::ItemId addRow(const QStringList &texts)
    {
        const ListView::ItemId item = list->addItem(texts.at(0));
        for (int i = 1; i < texts.size(); ++i)
            list->setSubItem(item, i, texts.at(i));
        return item;
    }

    QWidget parent;
    ListView *list = nullptr;
};

TEST_F(ListViewTest, ReportViewSettings)
{
    EXPECT_EQ(list->columnCount(), 4);
    EXPECT_EQ(list->columnHeader(3), QStringLiteral("登录时间"));
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("登录操作员"));
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(list->rootIsDecorated());
    EXPECT_TRUE(list->header()->sectionsClickable());
}

TEST_F(ListViewTest, ItemsKeepTheirTexts)
{
    const auto item = addRow({"项目一", "管理员", "WS-01", "2024-01-01 08:00:00"});
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(item), QStringLiteral("项目一"));
    EXPECT_EQ(list->subItem(item, 3), QStringLiteral("2024-01-01 08:00:00"));
    EXPECT_EQ(list->rowTexts(0), QStringList({"项目一", "管理员", "WS-01", "2024-01-01 08:00:00"}));
    EXPECT_EQ(list->model()->index(0, 2).data().toString(), QStringLiteral("WS-01"));

    list->setSubItem(item, 2, QStringLiteral("WS-02"));
    EXPECT_EQ(list->model()->index(0, 2).data().toString(), QStringLiteral("WS-02"));
}

TEST_F(ListViewTest, ColumnAddedLaterKeepsEarlierTexts)
{
    ListView narrow;
    narrow.addColumn(QStringLiteral("A"), 1440);
    const auto item = narrow.addItem(QStringLiteral("first"));
    narrow.addColumn(QStringLiteral("B"), 1440);
    narrow.setSubItem(item, 1, QStringLiteral("second"));
    EXPECT_EQ(narrow.rowTexts(0), QStringList({"first", "second"}));
    // The header shows every column with its caption, also one added after the rows.
    QHeaderView *header = narrow.header();
    ASSERT_EQ(header->count(), 2);
    EXPECT_EQ(header->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("B"));
    narrow.setColumnWidth(1, 600);
    EXPECT_EQ(header->sectionSize(1), 40);
}

TEST_F(ListViewTest, ClearEmptiesTheList)
{
    addRow({"a", "b", "c", "d"});
    list->selectItem(list->itemAt(0));
    list->clear();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->selectedItem(), std::nullopt);
    EXPECT_EQ(list->model()->rowCount(), 0);
}

// A refresh clears the list and fills it again with as many rows: the rows in view are repainted
// with their new texts, but not the header, the scroll bars or the frame around them (a view's new
// layout would repaint them all), wherever the list is scrolled to.
TEST_F(ListViewTest, RefillOfAsManyRowsRepaintsOnlyTheRows)
{
    const auto fill = [&](const QString &prefix) {
        list->clear();
        for (int row = 0; row < 200; ++row)
            list->addItem(QStringList{prefix + QString::number(row), "admin", "PC", "2026-12-26 06:00:00"});
    };
    list->setGeometry(0, 0, 300, 150);
    fill(QStringLiteral("old"));
    for (int turn = 0; turn < 3; ++turn) // the layout, then the scroll bars shown for it
        QApplication::processEvents();
    ASSERT_TRUE(list->horizontalScrollBar()->isVisible());
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());

    class Paints : public QObject
    {
    public:
        std::map<QObject *, int> count;
        std::map<QObject *, QRegion> region;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                ++count[watched];
                region[watched] += static_cast<QPaintEvent *>(event)->region();
            }
            return false;
        }
    };
    for (const int scrolledTo : {0, 100}) {
        SCOPED_TRACE(scrolledTo);
        list->scrollTo(list->model()->index(scrolledTo, 0), QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
        Paints paints;
        qApp->installEventFilter(&paints);
        fill(QStringLiteral("new%1-").arg(scrolledTo));
        list->ensureSorted();
        for (int turn = 0; turn < 3; ++turn) // the run's end, then the repaint it asks for
            QApplication::processEvents();
        qApp->removeEventFilter(&paints);

        EXPECT_EQ(list->rowTexts(199).at(0), QStringLiteral("new%1-199").arg(scrolledTo));
        EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("new%1-0").arg(scrolledTo));
        const QModelIndex top = list->indexAt(QPoint(0, 0));
        const QModelIndex bottom = list->indexAt(QPoint(0, list->viewport()->height() - 1));
        ASSERT_EQ(top.row(), scrolledTo);
        ASSERT_TRUE(bottom.isValid());
        const QRect shown = list->visualRect(top).united(list->visualRect(bottom)) & list->viewport()->rect();
        EXPECT_TRUE(paints.region[list->viewport()].contains(shown)) << "the rows in view are repainted";
        for (QWidget *still : {static_cast<QWidget *>(list->horizontalScrollBar()),
                               static_cast<QWidget *>(list->verticalScrollBar()), list->header()->viewport(),
                               static_cast<QWidget *>(list)})
            EXPECT_EQ(paints.count[still], 0) << still->metaObject()->className();
    }
}

// The first row gives every row its height: a refill whose first row is taller (a text of two
// lines) makes every row taller, and one whose first row is a plain line again makes them as before.
TEST_F(ListViewTest, RefillTakesTheRowHeightFromItsFirstRow)
{
    const auto fill = [&](const QString &first) {
        list->clear();
        list->addItem(QStringList{first, "admin", "PC", "2026-12-26 06:00:00"});
        for (int row = 1; row < 200; ++row)
            list->addItem(QStringList{QString::number(row), "admin", "PC", "2026-12-26 06:00:00"});
        list->ensureSorted();
        for (int turn = 0; turn < 3; ++turn)
            QApplication::processEvents();
    };
    list->setGeometry(0, 0, 300, 150);
    fill(QStringLiteral("one line"));
    const int plain = list->visualRect(list->model()->index(3, 0)).height();
    ASSERT_GT(plain, 0);
    fill(QStringLiteral("two\nlines"));
    const int taller = list->visualRect(list->model()->index(3, 0)).height();
    EXPECT_GT(taller, plain);
    fill(QStringLiteral("one line again"));
    EXPECT_EQ(list->visualRect(list->model()->index(3, 0)).height(), plain);
}

// A tag stays with its item whatever the display order; a clear forgets every tag, and an id from
// before it is unknown.
TEST_F(ListViewTest, TagsStayWithTheirItems)
{
    const ListView::ItemId b = list->addItem(QStringList{QStringLiteral("b"), QString(), QString()});
    const ListView::ItemId a = list->addItem(QStringList{QStringLiteral("a"), QString(), QString()});
    const ListView::ItemId c = list->addItem(QStringList{QStringLiteral("c")});
    list->setTag(b, Variant::null());
    list->setTag(c, Variant(QByteArray("\x50\xFF", 2)));
    list->setSortKey(0);
    list->setSorted(true);
    list->ensureSorted();
    ASSERT_EQ(list->itemAt(0), a);
    EXPECT_TRUE(list->tag(a).isEmpty()) << "never set";
    EXPECT_TRUE(list->tag(b).isNull());
    EXPECT_EQ(list->tag(c).binary(), QByteArray("\x50\xFF", 2));
    list->setTag(b, Variant());
    EXPECT_TRUE(list->tag(b).isEmpty()) << "Empty removes the tag";

    list->clear();
    const ListView::ItemId d = list->addItem(QStringLiteral("d"));
    EXPECT_TRUE(list->tag(d).isEmpty());
    try {
        list->tag(c);
        ADD_FAILURE() << "an item from before the clear";
    } catch (const Error &e) {
        EXPECT_EQ(e.number(), errc::IndexOutOfBounds);
    }
}

// The list's own calls see every row as it is added or changed, and reading them sorts nothing and
// signals nothing, sorted or not. A run of added rows reaches the model's readers (the view, the
// accessibility interface) as one insertion, as soon as one of them reads the model; a cell
// changed after that is signalled, one changed before it arrives with its row.
TEST_F(ListViewTest, ReadersOfTheModelSeeTheRowsAsTheyAreAndReadsSignalNothing)
{
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "unsorted");
        list->clear();
        list->setSortKey(0);
        list->setSortOrder(1);
        list->setSorted(sorted);
        QCoreApplication::sendPostedEvents();
        QAbstractItemModel *model = static_cast<QTreeView *>(list)->model(); // the base view's
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reordered(model, &QAbstractItemModel::layoutChanged);
        const auto signalsNow = [&] { return std::make_tuple(inserted.count(), changed.count(), reordered.count()); };

        const auto first = addRow({"a", "b", "c", "d"});
        list->addItem(QStringList{"e", "f", "g", "h"});
        const auto third = list->addItem(QStringList{"i", "j"});
        // Reads of the list, with the rows not yet announced and a sort due when sorted.
        EXPECT_EQ(signalsNow(), std::make_tuple(0, 0, 0));
        EXPECT_EQ(list->count(), 3);
        EXPECT_EQ(list->rowTexts(0), (QStringList{"a", "b", "c", "d"}));
        EXPECT_EQ(list->itemAt(2), third);
        EXPECT_EQ(list->subItem(third, 1), QStringLiteral("j"));
        EXPECT_EQ(list->selectedItem(), std::nullopt);
        EXPECT_EQ(signalsNow(), std::make_tuple(0, 0, 0));

        // The first read of the model: the three rows, in one insertion, with the texts set meanwhile.
        ASSERT_EQ(model->rowCount(), 3);
        ASSERT_EQ(inserted.count(), 1);
        EXPECT_EQ(inserted.first().at(1).toInt(), 0);
        EXPECT_EQ(inserted.first().at(2).toInt(), 2);
        EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("d"));
        EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("i"));
        EXPECT_EQ(model->index(2, 3).data().toString(), QString());
        EXPECT_EQ(changed.count(), 0) << "a cell of a row the readers did not know yet";

        list->setSubItem(first, 3, QStringLiteral("changed"));
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.last().at(0).value<QModelIndex>(), model->index(0, 3));
        EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("changed"));

        const auto signalsBefore = signalsNow();
        EXPECT_EQ(list->rowTexts(0), (QStringList{"a", "b", "c", "changed"}));
        EXPECT_EQ(list->itemAt(2), third);
        EXPECT_EQ(signalsNow(), signalsBefore);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(list->rowTexts(row).at(0), model->index(row, 0).data().toString()) << "row " << row;

        // The run of changes ends: a sorted list sorts once, and the model follows. The view lays
        // its rows out then too, and the accessibility interface reads them as the list does.
        QCoreApplication::processEvents();
        EXPECT_EQ(reordered.count(), sorted ? 1 : 0);
        EXPECT_EQ(inserted.count(), 1);
        EXPECT_EQ(list->rowTexts(0).at(0), sorted ? QStringLiteral("i") : QStringLiteral("a"));
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->tableInterface(), nullptr);
        ASSERT_EQ(view->tableInterface()->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(model->index(row, 0).data().toString(), list->rowTexts(row).at(0)) << "row " << row;
            QAccessibleInterface *cell = view->tableInterface()->cellAt(row, 0);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->text(QAccessible::Name), list->rowTexts(row).at(0)) << "row " << row;
        }

        // Without any read, the end of the run announces the rows added in it.
        list->addItem(QStringList{"k"});
        list->addItem(QStringList{"l"});
        EXPECT_EQ(inserted.count(), 1);
        QCoreApplication::processEvents();
        ASSERT_EQ(inserted.count(), 2);
        EXPECT_EQ(inserted.last().at(1).toInt(), 3);
        EXPECT_EQ(inserted.last().at(2).toInt(), 4);
        EXPECT_EQ(view->tableInterface()->rowCount(), 5);
    }
    EXPECT_EQ(controlstesting::raisedNumber([&] { list->addItem(QStringList{"1", "2", "3", "4", "5"}); }), 380);
}

// A receiver of the model's signals reads the model from inside them: before an insertion the
// rows are not there yet, after it they are there with all their texts, and the view finds them.
// A row a receiver adds meanwhile is not slipped into the insertion it is told of: it comes in
// the next one.
TEST_F(ListViewTest, ReceiversOfTheInsertionReadTheModelAsAnnounced)
{
    QAbstractItemModel *model = static_cast<QTreeView *>(list)->model();
    QStringList seen;
    bool addWhileTold = false;
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, list, [&](const QModelIndex &, int first, int last) {
        seen << QStringLiteral("before %1-%2 of %3").arg(first).arg(last).arg(model->rowCount());
        EXPECT_FALSE(model->index(first, 0).isValid());
        if (std::exchange(addWhileTold, false))
            list->addItem(QStringList{"added", "while", "told"});
    });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, list, [&](const QModelIndex &, int first, int last) {
        QStringList texts;
        for (int column = 0; column < model->columnCount(); ++column)
            texts << model->index(last, column).data().toString();
        seen << QStringLiteral("after %1-%2 of %3: %4").arg(first).arg(last).arg(model->rowCount()).arg(texts.join(u'|'));
        EXPECT_FALSE(model->index(last + 1, 0).isValid());
        EXPECT_TRUE(list->visualRect(model->index(last, 0)).isValid()) << "the view lays the new rows out on demand";
    });

    list->addItem(QStringList{"a", "b", "c", "d"});
    const auto second = list->addItem(QStringLiteral("e"));
    list->setSubItem(second, 2, QStringLiteral("g"));
    list->addItem(QStringList{"i", "j"});
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(seen, (QStringList{"before 0-2 of 0", "after 0-2 of 3: i|j||"}));
    EXPECT_EQ(model->index(1, 2).data().toString(), QStringLiteral("g"));

    seen.clear();
    addWhileTold = true;
    list->addItem(QStringList{"k"});
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (QStringList{"before 3-3 of 3", "after 3-3 of 4: k|||", "before 4-4 of 4", "after 4-4 of 5: added|while|told|"}));
    EXPECT_EQ(list->count(), 5);
}

// A message box in the middle of a fill runs its own event loop: whatever runs in it (a paint,
// the accessibility interface, a queued call) sees every row added so far, sorted when the list
// is, and the fill goes on afterwards with the same items and selection.
TEST_F(ListViewTest, ModalLoopInTheMiddleOfAFillSeesTheRowsSoFar)
{
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "unsorted");
        list->clear();
        list->setSortKey(0);
        list->setSortOrder(0);
        list->setSorted(sorted);
        QAbstractItemModel *model = static_cast<QTreeView *>(list)->model();
        std::vector<ListView::ItemId> items;
        for (const char *text : {"delta", "bravo", "echo"})
            items.push_back(list->addItem(QStringList{QString::fromLatin1(text), QStringLiteral("x")}));
        list->selectItem(items[1]);

        int checks = 0;
        const auto inTheLoop = [&](const QStringList &expected) {
            const QStringList texts = [&] {
                QStringList t;
                for (int row = 0; row < model->rowCount(); ++row)
                    t << model->index(row, 0).data().toString();
                return t;
            }();
            EXPECT_EQ(texts, expected);
            const QImage shown = list->viewport()->grab().toImage();
            EXPECT_FALSE(shown.isNull());
            QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list);
            ASSERT_NE(view, nullptr);
            ASSERT_NE(view->tableInterface(), nullptr);
            ASSERT_EQ(view->tableInterface()->rowCount(), expected.size());
            for (int row = 0; row < expected.size(); ++row)
                EXPECT_EQ(view->tableInterface()->cellAt(row, 0)->text(QAccessible::Name), expected.at(row)) << row;
            EXPECT_EQ(list->selectedItem(), items[1]);
            EXPECT_EQ(list->itemText(*list->selectedItem()), QStringLiteral("bravo"));
            ++checks;
        };
        const auto messageBox = [&](const QStringList &expected) {
            QMessageBox box(QMessageBox::Information, QStringLiteral("title"), QStringLiteral("text"), QMessageBox::Ok, &parent);
            QTimer::singleShot(0, &box, [&] {
                inTheLoop(expected);
                box.accept();
            });
            box.exec();
        };
        messageBox(sorted ? QStringList{"bravo", "delta", "echo"} : QStringList{"delta", "bravo", "echo"});
        items.push_back(list->addItem(QStringList{QStringLiteral("alpha"), QStringLiteral("y")}));
        EXPECT_EQ(model->rowCount(), 4);
        messageBox(sorted ? QStringList{"alpha", "bravo", "delta", "echo"} : QStringList{"delta", "bravo", "echo", "alpha"});
        EXPECT_EQ(checks, 2);
        EXPECT_EQ(list->count(), 4);
        EXPECT_EQ(list->itemText(items[3]), QStringLiteral("alpha"));
    }
}

// The list keeps its texts compactly (one byte a character where Latin-1 suffices); whatever the
// characters, every text reads back exactly as it was given, by every way of reading.
TEST_F(ListViewTest, TextsReadBackExactly)
{
    const QString longText = QString(QStringLiteral("长文本")).repeated(5000) + QStringLiteral("end");
    const QStringList cases{
        QString(), QStringLiteral("plain ASCII 123"), QStringLiteral("Latin-1: é ÿ ß \u00a0 ©"),
        QStringLiteral("财务科-PC03"), QStringLiteral("emoji \U0001F600 and 中文"), QString(QChar(0)) + QStringLiteral("after nul"),
        QStringLiteral("\u0100 just above Latin-1"), longText, QString(8191, u'x'), QString(8193, u'\u4e00')};
    std::vector<ListView::ItemId> items;
    for (int i = 0; i < int(cases.size()); ++i)
        items.push_back(list->addItem(QStringList{cases.at(i), cases.at((i + 1) % cases.size())}));
    for (int i = 0; i < int(cases.size()); ++i)
        list->setSubItem(items[size_t(i)], 2, cases.at((i + 2) % cases.size()));

    QAbstractItemModel *model = list->model();
    for (int i = 0; i < int(cases.size()); ++i) {
        SCOPED_TRACE(i);
        const QStringList expected{cases.at(i), cases.at((i + 1) % cases.size()), cases.at((i + 2) % cases.size()), QString()};
        EXPECT_EQ(list->rowTexts(i), expected);
        EXPECT_EQ(list->itemText(items[size_t(i)]), expected.at(0));
        EXPECT_EQ(list->subItem(items[size_t(i)], 1), expected.at(1));
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(model->index(i, column).data().toString(), expected.at(column)) << "column " << column;
    }
}

// Texts of every short length with one character changed at each place: Latin-1 above ASCII, one
// above Latin-1, or another ASCII one, each right below the unchanged text in its column (so that
// the comparison with the cell above sees texts of the same length that differ in one place).
TEST_F(ListViewTest, ShortTextsDifferingInOnePlaceReadBackExactly)
{
    QStringList texts;
    for (int length = 1; length <= 20; ++length) {
        const QString plain(length, u'a');
        for (int at = 0; at < length; ++at) {
            for (const char16_t changed : {u'\u00e9', u'\u4e2d', u'b'}) {
                QString text = plain;
                text[at] = QChar(changed);
                texts << plain << text;
            }
        }
    }
    for (const QString &text : texts)
        list->addItem(QStringList{text, QStringLiteral("x"), text});
    ASSERT_EQ(list->count(), int(texts.size()));
    for (int row = 0; row < int(texts.size()); ++row) {
        const QStringList shown = list->rowTexts(row);
        ASSERT_EQ(shown.at(0), texts.at(row)) << "row " << row;
        ASSERT_EQ(shown.at(2), texts.at(row)) << "row " << row;
    }
}

// Many rows, the texts of a column often equal to the row above's (as a sorted listing gives
// them), then cells rewritten again and again: the store is made afresh on the way, and every
// cell still reads its own last text, with the same ids and order.
TEST_F(ListViewTest, ManyRowsAndRewrittenCellsKeepTheirTexts)
{
    constexpr int rows = 20000;
    const auto textOf = [](int row, int column, int round) {
        switch (column) {
        case 0: return QStringLiteral("项目%1").arg(row / 300);
        case 1: return QStringLiteral("user %1 é").arg(row / 3); // Latin-1, equal in threes
        case 2: return QStringLiteral("WS-%1-%2").arg(row).arg(round);
        default: return round % 2 ? QString(40 + row % 50, QChar(u'a' + row % 26)) : QStringLiteral("%1").arg(row * round);
        }
    };
    std::vector<ListView::ItemId> items;
    for (int row = 0; row < rows; ++row)
        items.push_back(list->addItem(QStringList{textOf(row, 0, 0), textOf(row, 1, 0), textOf(row, 2, 0), textOf(row, 3, 0)}));
    constexpr int rounds = 8; // rewrites several times what the store holds
    for (int round = 1; round <= rounds; ++round) {
        for (int row = 0; row < rows; ++row) {
            list->setSubItem(items[size_t(row)], 2, textOf(row, 2, round));
            list->setSubItem(items[size_t(row)], 3, textOf(row, 3, round));
        }
    }
    ASSERT_EQ(list->count(), rows);
    for (int row = 0; row < rows; ++row) {
        ASSERT_EQ(list->itemAt(row), items[size_t(row)]);
        ASSERT_EQ(list->rowTexts(row),
                  (QStringList{textOf(row, 0, 0), textOf(row, 1, 0), textOf(row, 2, rounds), textOf(row, 3, rounds)}))
            << "row " << row;
    }
}

TEST_F(ListViewTest, AccessibleCellNamesAreTheirTexts)
{
    addRow({"项目一", "管理员", "WS-01", "2024-01-01 08:00:00"});
    list->viewport()->grab(); // lays the rows out, as showing them does
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->tableInterface(), nullptr);
    QAccessibleInterface *cell = view->tableInterface()->cellAt(0, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("管理员"));
    EXPECT_EQ(view->tableInterface()->columnCount(), 4);
    EXPECT_EQ(view->tableInterface()->columnDescription(3), QStringLiteral("登录时间"));
}

TEST_F(ListViewTest, SelectionIsOneFullRow)
{
    const auto first = addRow({"a", "b", "c", "d"});
    const auto second = addRow({"e", "f", "g", "h"});
    EXPECT_EQ(list->selectedItem(), std::nullopt);

    list->selectItem(first);
    list->selectItem(second);
    EXPECT_EQ(list->selectedItem(), second);
    EXPECT_EQ(list->selectionModel()->selectedIndexes().size(), 4);

    list->clearSelection();
    EXPECT_EQ(list->selectedItem(), std::nullopt);
}

TEST_F(ListViewTest, GeometryInTwipsIsHeldExactly)
{
    list->moveTwips(120, 960, 5295.5f, 2175);
    EXPECT_FLOAT_EQ(list->leftTwips(), 120);
    EXPECT_FLOAT_EQ(list->topTwips(), 960);
    EXPECT_EQ(list->widthTwips(), 5295.5f);
    EXPECT_FLOAT_EQ(list->heightTwips(), 2175);
    // The outer rectangle, frame included.
    EXPECT_EQ(list->geometry(), QRect(8, 64, 353, 145));
    EXPECT_EQ(list->frameGeometry().width(), 353);
}

TEST_F(ListViewTest, NegativeSizeLeavesTheListInPlace)
{
    list->moveTwips(0, 555, 6145, 3220);
    const QRect before = list->geometry();
    EXPECT_THROW(list->moveTwips(0, 600, -50, 3220), Error);
    EXPECT_THROW(list->moveTwips(0, 600, 6145, -1), Error);
    EXPECT_EQ(list->geometry(), before);
    EXPECT_FLOAT_EQ(list->topTwips(), 555);
    EXPECT_FLOAT_EQ(list->widthTwips(), 6145);
    EXPECT_FLOAT_EQ(list->heightTwips(), 3220);
}

TEST_F(ListViewTest, ZeroWidthIsAccepted)
{
    list->moveTwips(0, 555, 0, 100);
    EXPECT_EQ(list->widthTwips(), 0.0f);
    EXPECT_EQ(list->width(), 0);
}

TEST_F(ListViewTest, ResizeFromElsewhereIsFollowed)
{
    list->moveTwips(0, 0, 3000, 1500);
    list->resize(100, 50);
    EXPECT_FLOAT_EQ(list->widthTwips(), 1500);
    EXPECT_FLOAT_EQ(list->heightTwips(), 750);
}

TEST_F(ListViewTest, ColumnWidthsAreStoredExactlyAndAppliedRounded)
{
    const float outer = 6145;
    for (int column = 0; column < list->columnCount(); ++column)
        list->setColumnWidth(column, float(double(outer) / list->columnCount()));

    for (int column = 0; column < list->columnCount(); ++column) {
        EXPECT_EQ(list->columnWidth(column), 1536.25f);
        EXPECT_EQ(list->header()->sectionSize(column), 102); // 102.4 pixels
    }
    list->setColumnWidth(2, 0);
    EXPECT_EQ(list->columnWidth(2), 0.0f);
}

TEST_F(ListViewTest, DraggedColumnWidthIsTaken)
{
    list->header()->resizeSection(1, 40); // as a drag of the divider does
    EXPECT_FLOAT_EQ(list->columnWidth(1), 600);
}

TEST_F(ListViewTest, HeaderClickReportsOneBasedColumn)
{
    QSignalSpy clicks(list, &ListView::columnClick);
    QHeaderView *header = list->header();
    const QPoint third(header->sectionViewportPosition(2) + header->sectionSize(2) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, third);

    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 3);
    // Nobody changed the sort state, so the header shows none.
    EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(ListViewTest, SortIndicatorShowsTheState)
{
    QHeaderView *header = list->header();
    list->setSortKey(2);
    list->setSortOrder(1);
    EXPECT_FALSE(header->isSortIndicatorShown());
    list->setSorted(true);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    list->setSortOrder(0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

struct MouseCase
{
    const char *name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    int code;
};

class ListViewMouse : public ListViewTest, public ::testing::WithParamInterface<MouseCase>
{
};

TEST_P(ListViewMouse, MouseDownGivesButtonCodeAndTwips)
{
    addRow({"a", "b", "c", "d"});
    QSignalSpy downs(list, &ListView::mouseDown);
    const QPoint atViewport(30, 10);
    QTest::mousePress(list->viewport(), GetParam().button, GetParam().modifiers, atViewport);

    ASSERT_EQ(downs.count(), 1);
    const QPoint atList = list->viewport()->mapTo(list, atViewport);
    EXPECT_EQ(downs.at(0).at(0).toInt(), GetParam().code);
    EXPECT_EQ(downs.at(0).at(1).value<Qt::KeyboardModifiers>(), GetParam().modifiers);
    EXPECT_FLOAT_EQ(downs.at(0).at(2).toFloat(), twips::fromPixels(list, atList.x()));
    EXPECT_FLOAT_EQ(downs.at(0).at(3).toFloat(), twips::fromPixels(list, atList.y()));
    QTest::mouseRelease(list->viewport(), GetParam().button, GetParam().modifiers, atViewport);
}

INSTANTIATE_TEST_SUITE_P(Controls, ListViewMouse,
                         ::testing::Values(MouseCase{"Left", Qt::LeftButton, {}, 1},
                                           MouseCase{"Right", Qt::RightButton, {}, 2},
                                           MouseCase{"MiddleWithShift", Qt::MiddleButton, Qt::ShiftModifier, 4},
                                           MouseCase{"RightWithControl", Qt::RightButton, Qt::ControlModifier, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ListViewTest, LeftPressStillSelects)
{
    addRow({"a", "b", "c", "d"});
    const auto second = addRow({"e", "f", "g", "h"});
    const QRect secondRow = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, secondRow.center());
    EXPECT_EQ(list->selectedItem(), second);
}

TEST_F(ListViewTest, ErrorInAMouseHandlerStaysInside)
{
    QObject::connect(list, &ListView::mouseDown, [](int, Qt::KeyboardModifiers, float, float) {
        platform::raise(errc::ObjectNotSet, QStringLiteral("handler"));
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ListView::mouseDown: error 91"));
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, QPoint(5, 5));
}

} // namespace

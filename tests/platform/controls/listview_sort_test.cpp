// Sorting the report list: collated order, the lazy sort and the selection across it.
#include "controlstesting.h"

#include "platform/controls/listview.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <malloc.h>

#include <iostream>

using namespace platform;

namespace {

// A two-column list: the text to sort by in column 0 and a tag naming the row in column 1.
class SortFixture
{
public:
    // The column widths are in twips. The tests of the list's widths take 15 of them to a pixel,
    // so 1440 makes a column 96 pixels wide.
    SortFixture()
    {
        list.addColumn(QStringLiteral("Text"), 1440);
        list.addColumn(QStringLiteral("Tag"), 1440);
    }

    void add(const QString &text, const QString &tag)
    {
        // The tag is set by item id and not by row number, so it reaches the right item whatever
        // place a sort has given that item.
        const auto item = list.addItem(text);
        list.setSubItem(item, 1, tag);
    }

    // The run of changes ends, as it does when control returns to the event loop.
    static void endRun() { QCoreApplication::sendPostedEvents(); }

    // Reads the rows from the top through rowTexts, which does not itself sort, so a test that
    // wants the sorted order ends the run first and one that wants the order before the sort reads
    // at once.
    QStringList tagsInDisplayOrder() const
    {
        QStringList tags;
        for (int row = 0; row < list.count(); ++row)
            tags.append(list.rowTexts(row).at(1));
        return tags;
    }

    ListView list;
};

struct SortCase
{
    const char *name;
    QLocale locale;
    QStringList texts; // row i is tagged with its position i
    // 0 is ascending and 1 descending, as setSortOrder takes it.
    int order;
    // The tags from the top row down: for banana, Cherry, apple in ascending order they are 2, 0,
    // 1.
    QStringList expectedTags;
};

class ListViewSortOrder : public ::testing::TestWithParam<SortCase>
{
};

// The rows go in before sorting is turned on, and the order is read only after endRun, where the
// pending sort takes place.
TEST_P(ListViewSortOrder, RowsComeInCollatedOrder)
{
    SortFixture fixture;
    fixture.list.setLocale(GetParam().locale);
    for (int i = 0; i < GetParam().texts.size(); ++i)
        fixture.add(GetParam().texts.at(i), QString::number(i));
    fixture.list.setSortKey(0);
    fixture.list.setSortOrder(GetParam().order);
    fixture.list.setSorted(true);
    fixture.endRun();

    EXPECT_EQ(fixture.tagsInDisplayOrder(), GetParam().expectedTags);
}

// Fixed locales, so that the expected orders do not depend on the locale of the machine that runs
// the tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale chinese(QLocale::Chinese, QLocale::China);

// Ties keep their insertion order in both directions, so descending is not ascending read
// backwards: b, A, a, B, a gives 1 2 4 0 3 ascending, and descending gives 0 3 1 2 4, not 3 0 4 2
// 1. The logon times are zero-padded from year to second, which makes their text order the order
// in time.
INSTANTIATE_TEST_SUITE_P(
    Controls, ListViewSortOrder,
    ::testing::Values(
        // Plain code order would put "Cherry" first.
        SortCase{"IgnoresCase", english, {"banana", "Cherry", "apple"}, 0, {"2", "0", "1"}},
        SortCase{"Descending", english, {"banana", "Cherry", "apple"}, 1, {"1", "0", "2"}},
        SortCase{"TiesKeepInsertionOrder", english, {"b", "A", "a", "B", "a"}, 0, {"1", "2", "4", "0", "3"}},
        SortCase{"TiesKeepInsertionOrderDescending", english, {"b", "A", "a", "B", "a"}, 1, {"0", "3", "1", "2", "4"}},
        SortCase{"LogonTimesChronologically",
                 english,
                 {"2024-01-01 10:05:00", "2023-12-31 23:59:59", "2024-01-01 09:30:00", "2024-10-01 00:00:00",
                  "2024-01-01 09:30:01"},
                 0,
                 {"1", "2", "4", "0", "3"}},
        SortCase{"LogonTimesNewestFirst",
                 english,
                 {"2024-01-01 10:05:00", "2023-12-31 23:59:59", "2024-10-01 00:00:00"},
                 1,
                 {"2", "0", "1"}},
        // Pinyin: a (阿), li (李), wang (王), zhang (张); code order would be 张 李 王 阿.
        SortCase{"ChineseByPinyin", chinese, {"张三", "李四", "王五", "阿明"}, 0, {"3", "1", "2", "0"}},
        // The Chinese collation puts Han script before Latin.
        SortCase{"MixedChineseAndLatin", chinese, {"王五", "admin", "Zhou", "阿明"}, 0, {"3", "0", "1", "2"}},
        SortCase{"LatinIgnoresCaseInChineseLocale", chinese, {"Zhou", "admin", "Bob"}, 0, {"1", "2", "0"}}),
    [](const auto &info) { return std::string(info.param.name); });

class ListViewLazySort : public ::testing::Test
{
protected:
    // Sorting is on before any row is added, so the rows of each test arrive in a sorted list. Key
    // and order are left as a new list has them: the tests count on column 0, ascending.
    void SetUp() override
    {
        fixture.list.setLocale(english);
        fixture.list.setSorted(true);
        QObject::connect(fixture.list.model(), &QAbstractItemModel::layoutChanged, [this] { ++sorts; });
    }
    SortFixture fixture;
    // Counts the model's layoutChanged signals, which stand for sorts here: one sort gives one
    // signal.
    int sorts = 0;
};

TEST_F(ListViewLazySort, InsertsWhileSortedSortOnceWhenTheRunEnds)
{
    for (const char *text : {"delta", "Alpha", "charlie", "bravo", "echo"})
        fixture.add(QString::fromLatin1(text), QString::fromLatin1(text));
    EXPECT_EQ(fixture.tagsInDisplayOrder(), QStringList({"delta", "Alpha", "charlie", "bravo", "echo"}))
        << "reading does not sort";
    // Five inserts and a read of every row have passed, and the sort is still only due.
    EXPECT_EQ(sorts, 0);

    fixture.endRun();
    EXPECT_EQ(sorts, 1);
    EXPECT_EQ(fixture.tagsInDisplayOrder(), QStringList({"Alpha", "bravo", "charlie", "delta", "echo"}));
    EXPECT_EQ(fixture.list.itemText(fixture.list.itemAt(0)), QStringLiteral("Alpha"));
    // A run without changes has nothing to sort, so the count stays at one.
    fixture.endRun();
    EXPECT_EQ(sorts, 1);
}

// No endRun here: the paint alone has to bring the rows into order, or the list would be drawn
// with zulu above alpha.
TEST_F(ListViewLazySort, PaintSortsBeforeDrawing)
{
    fixture.list.resize(300, 200);
    fixture.add(QStringLiteral("zulu"), QStringLiteral("z"));
    fixture.add(QStringLiteral("alpha"), QStringLiteral("a"));
    ASSERT_EQ(sorts, 0);

    // Grabbing renders the viewport at once, without waiting for the event loop to deliver a
    // paint.
    fixture.list.viewport()->grab();
    EXPECT_EQ(sorts, 1);
    EXPECT_EQ(fixture.list.model()->index(0, 0).data().toString(), QStringLiteral("alpha"));
}

// Covers two causes of a new sort: another key or order, and a new text in the column sorted by.
TEST_F(ListViewLazySort, ChangedSortTextIsReSorted)
{
    fixture.add(QStringLiteral("a"), QStringLiteral("first"));
    fixture.add(QStringLiteral("b"), QStringLiteral("second"));
    fixture.endRun();
    ASSERT_EQ(fixture.tagsInDisplayOrder(), QStringList({"first", "second"}));

    fixture.list.setSortKey(1);
    fixture.list.setSortOrder(1);
    fixture.endRun();
    EXPECT_EQ(fixture.tagsInDisplayOrder(), QStringList({"second", "first"}));
    // Row 0 is the item tagged "second". In descending order its new text "a-second" comes after
    // "first", so the item has to move down to row 1.
    fixture.list.setSubItem(fixture.list.itemAt(0), 1, QStringLiteral("a-second"));
    fixture.endRun();
    EXPECT_EQ(fixture.tagsInDisplayOrder(), QStringList({"first", "a-second"}));
}

TEST_F(ListViewLazySort, SortingOffKeepsTheShownOrder)
{
    fixture.add(QStringLiteral("b"), QStringLiteral("b"));
    fixture.add(QStringLiteral("a"), QStringLiteral("a"));
    fixture.endRun();
    ASSERT_EQ(fixture.tagsInDisplayOrder(), QStringList({"a", "b"}));

    fixture.list.setSorted(false);
    // "0" would sort ahead of "a", so finding it last shows that the row was appended and not
    // sorted in.
    fixture.add(QStringLiteral("0"), QStringLiteral("0"));
    fixture.endRun();
    EXPECT_EQ(fixture.tagsInDisplayOrder(), QStringList({"a", "b", "0"}));
    EXPECT_FALSE(fixture.list.header()->isSortIndicatorShown());
}

// The selection belongs to the item, not to the row number: d goes from row 3 to row 0 when the
// order is reversed, and to row 1 once e sorts above it.
TEST_F(ListViewLazySort, SelectionStaysOnItsItem)
{
    for (const char *text : {"c", "a", "d", "b"})
        fixture.add(QString::fromLatin1(text), QString::fromLatin1(text));
    fixture.endRun();
    const ListView::ItemId d = fixture.list.itemAt(3);
    ASSERT_EQ(fixture.list.itemText(d), QStringLiteral("d"));
    fixture.list.selectItem(d);

    fixture.list.setSortOrder(1);
    fixture.endRun();
    EXPECT_EQ(fixture.list.selectedItem(), d);
    EXPECT_EQ(fixture.list.itemAt(0), d);
    // The view keeps its own selection and current index by row, so both are checked as well as
    // the list's selected item.
    const QModelIndexList selected = fixture.list.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 0);
    EXPECT_EQ(fixture.list.currentIndex().row(), 0);

    fixture.add(QStringLiteral("e"), QStringLiteral("e"));
    // The new row is still waiting for its sort here, and the selection must hold in this state
    // too.
    EXPECT_EQ(fixture.list.selectedItem(), d);
    fixture.endRun();
    EXPECT_EQ(fixture.list.selectedItem(), d);
    EXPECT_EQ(fixture.list.itemAt(1), d);
}

TEST_F(ListViewLazySort, HeaderClicksFollowTheWindowsSortRule)
{
    for (int column = 2; column < 4; ++column)
        fixture.list.addColumn(QStringLiteral("C%1").arg(column + 1), 1440);
    // The manager window's rule, as its column-click handler applies it.
    QObject::connect(&fixture.list, &ListView::columnClick, [this](int column) {
        ListView &list = fixture.list;
        // columnClick counts columns from 1 and sortKey from 0, so a click on column 3 is compared
        // as key 2. A click on the column already sorted by flips the order between 0 and 1.
        if (column - 1 == list.sortKey() && list.sorted())
            list.setSortOrder(1 - list.sortOrder());
        else {
            list.setSortOrder(0);
            list.setSortKey(qint16(column - 1));
        }
        list.setSorted(true);
    });
    // Starts unsorted, so that the sorted state and the indicator can only come from the handler.
    fixture.list.setSorted(false);
    // Four columns of 96 pixels take 384, so the centre of every header section is in view and can
    // be clicked.
    fixture.list.resize(400, 200);
    fixture.list.show();
    QHeaderView *header = fixture.list.header();
    const auto clickColumn = [header](int logical) {
        const QPoint centre(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                            header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
    };

    struct Step
    {
        int clicked;
        int sortKey;
        int order;
    };
    // Column 3 three times gives ascending, descending, ascending; column 1 then becomes the key,
    // in ascending order.
    for (const Step step : {Step{3, 2, 0}, Step{3, 2, 1}, Step{3, 2, 0}, Step{1, 0, 0}}) {
        clickColumn(step.clicked - 1);
        EXPECT_EQ(fixture.list.sortKey(), step.sortKey);
        EXPECT_EQ(fixture.list.sortOrder(), step.order);
        EXPECT_TRUE(header->isSortIndicatorShown());
        EXPECT_EQ(header->sortIndicatorSection(), step.sortKey);
        EXPECT_EQ(header->sortIndicatorOrder(), step.order == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

// Rows as the manager fills them: project, user, workstation, logon time.
void fillManagerRows(ListView &list, int rows)
{
    for (int i = 0; i < rows; ++i) {
        // 7919 is prime and does not divide 100000, so for that many rows n takes each value from
        // 0 to 99999 once: i = 13 gives 102947 % 100000 = 2947. The product fits an int up to i =
        // 271181.
        const int n = (i * 7919) % rows; // shuffled
        const auto item = list.addItem(QStringLiteral("审计项目%1").arg(n % 500));
        list.setSubItem(item, 1, QStringLiteral("操作员%1").arg(n % 2000));
        list.setSubItem(item, 2, QStringLiteral("WS-%1").arg(n % 3000, 4, 10, QLatin1Char('0')));
        // The day stays within 1 to 28, which every month has. For n = 2947 the text is
        // "2024-08-08 19:07:00". The times repeat every 840 values of n, so 100000 rows hold about
        // 119 rows for each time, and a sort by this column meets many ties.
        list.setSubItem(item, 3, QStringLiteral("2024-%1-%2 %3:%4:00")
                                     .arg(1 + n % 12, 2, 10, QLatin1Char('0'))
                                     .arg(1 + n % 28, 2, 10, QLatin1Char('0'))
                                     .arg(n % 24, 2, 10, QLatin1Char('0'))
                                     .arg(n % 60, 2, 10, QLatin1Char('0')));
    }
}

// Both callers add these columns before fillManagerRows, which writes to columns 0 to 3.
void addManagerColumns(ListView &list)
{
    for (const QString &header : {QStringLiteral("所属项目信息"), QStringLiteral("登录操作员"),
                                  QStringLiteral("操作员所在计算机"), QStringLiteral("登录时间")})
        list.addColumn(header, 1440);
}

TEST(ListViewLargeSort, HundredThousandRowsInOrder)
{
    constexpr int rows = 100000;
    ListView list;
    list.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    addManagerColumns(list);
    fillManagerRows(list, rows);
    list.setSortKey(3);
    list.setSorted(true);

    QElapsedTimer timer;
    timer.start();
    // Sorts at once, without the event loop, so the timer covers the sort alone. The time is
    // printed and not checked, as it depends on the machine.
    list.ensureSorted();
    std::cout << "[          ] sorting " << rows << " rows took " << timer.elapsed() << " ms\n";

    // A separate collator with the list's locale, ignoring case, checks the order independently of
    // the list's own sort.
    QCollator collator(list.locale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    ASSERT_EQ(list.count(), rows);
    for (int row = 1; row < rows; ++row) {
        const int previous = list.itemAt(row - 1);
        const int current = list.itemAt(row);
        const int order = collator.compare(list.subItem(previous, 3), list.subItem(current, 3));
        // Neighbours must ascend, and where their times are equal the smaller id, the item added
        // earlier, must come first. The assertion stops at the first wrong pair instead of
        // reporting thousands.
        ASSERT_TRUE(order < 0 || (order == 0 && previous < current)) << "row " << row;
    }
}

TEST(ListViewMemory, SmallPerRowCost)
{
    constexpr int rows = 100000;
    malloc_trim(0);
    // The figure is for the whole process, so it is taken before the list exists and again while
    // the list is still alive; the difference is put down to the list and its view.
    const size_t before = mallinfo2().uordblks;
    {
        ListView list;
        list.resize(400, 300);
        addManagerColumns(list);
        fillManagerRows(list, rows);
        list.setSorted(true);
        list.show();
        list.viewport()->grab(); // lays out all rows and sorts
        malloc_trim(0);
        const size_t after = mallinfo2().uordblks;
        // The sizes are unsigned: without this check a smaller second figure would wrap round to a
        // huge cost per row.
        if (after <= before)
            GTEST_SKIP() << "the allocator does not report usage here";
        const double perRow = double(after - before) / rows;
        std::cout << "[          ] " << perRow << " bytes per row\n";
        // For 100000 rows this allows 50 million bytes, the view's layout and the sort included.
        EXPECT_LE(perRow, 500.0);
    }
}

} // namespace

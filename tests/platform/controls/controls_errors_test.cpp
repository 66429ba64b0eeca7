// Which calls of the controls raise which error number.

#include "controlstesting.h"

#include "platform/controls/imagelist.h"
#include "platform/controls/listview.h"
#include "platform/controls/popupmenu.h"
#include "platform/controls/toolbar.h"

#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace platform;
using controlstesting::raisedNumber;

namespace {

// A positive size gives a picture that is not null, which the image list cases need: a
// default-constructed QPixmap is null and is expected to raise 481. The fill matters because a new
// QPixmap starts with undefined pixels.
QPixmap solidPixmap(int size = 16)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::red);
    return pixmap;
}

// A list with the manager's four columns and two items.
struct FilledList
{
    ListView list;
    // Kept so that cases can derive ids from it. After two adds, first + 2 is expected to name no
    // item, while first itself stays valid until the list is cleared.
    ListView::ItemId first = -1;
    FilledList()
    {
        // Four columns have the indexes 0 to 3, so sub-item 3 is the last one accepted and 4 the
        // first refused. Adding or removing a header here moves that limit and breaks the
        // "PastLastColumn" and "LastSubItem" cases.
        for (const char *header : {"A", "B", "C", "D"})
            list.addColumn(QString::fromLatin1(header), 1440);
        first = list.addItem(QStringLiteral("one"));
        list.addItem(QStringLiteral("two"));
    }
};

// A toolbar with the button "Refresh" and an image list holding the picture "Refresh".
struct PicturedToolbar
{
    // Declared before the toolbar, which takes its address. Members are destroyed in reverse
    // order, so the toolbar goes before its parent.
    QWidget parent;
    Toolbar toolbar{&parent};
    ImageList images;
    PicturedToolbar()
    {
        toolbar.addButton(QStringLiteral("Refresh"), QStringLiteral("刷新"), QStringLiteral("刷新"));
        // The picture shares its key with the button, so "Refresh" is right for both arguments of
        // setButtonImage. A case can then spoil just one of them: "Delete" as the button or "Del"
        // as the image.
        images.add(QStringLiteral("Refresh"), solidPixmap());
        toolbar.setImageList(&images);
    }
};

// One row of the table: an action and the error number it has to end with.
struct ErrorCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char *name;
    // Builds its own controls on each call, so no case sees what another one left behind.
    std::function<void()> action;
    // Empty means that the action must pass without raising, which is how the accepted side of a
    // limit is checked.
    std::optional<int> expected;
};

class ControlErrors : public ::testing::TestWithParam<ErrorCase>
{
};

// Runs once for each row of the table.
TEST_P(ControlErrors, RaisesTheExpectedNumber)
{
    // raisedNumber turns a platform::Error into its number and no error into nullopt, so both
    // kinds of row need one comparison. It catches no other exception type: such an exception
    // leaves the body and fails the test.
    EXPECT_EQ(raisedNumber(GetParam().action), GetParam().expected);
}

// Building the table creates no widgets, as the lambdas run only inside a test. Many rows come in
// pairs around a limit: sub-item 3 passes, 4 raises 380. Some pin the order of checks: subItem(99,
// 9) has a bad item and a bad index, and 35600 shows that the item is checked first. An id from
// before clear() must not match the item added afterwards. A height of -0.5 must not be rounded to
// an accepted zero, and NaN needs care because NaN < 0 is false.
const ErrorCase errorCases[] = {
    // Image list
    {"ImageListWidthZero", [] { ImageList l; l.setImageWidth(0); }, 380},
    {"ImageListHeightNegative", [] { ImageList l; l.setImageHeight(-5); }, 380},
    {"ImageListSizeOneAccepted", [] { ImageList l; l.setImageWidth(1); l.setImageHeight(1); }, std::nullopt},
    {"ImageListWidthWhileFilled", [] { ImageList l; l.add("a", solidPixmap()); l.setImageWidth(32); }, 35611},
    {"ImageListHeightWhileFilled", [] { ImageList l; l.add("a", solidPixmap()); l.setImageHeight(32); }, 35611},
    {"ImageListSizeAfterClear", [] { ImageList l; l.add("a", solidPixmap()); l.clear(); l.setImageHeight(32); }, std::nullopt},
    {"ImageListNullPicture", [] { ImageList l; l.add("a", QPixmap()); }, 481},
    {"ImageListEmptyKey", [] { ImageList l; l.add(QString(), solidPixmap()); }, 380},
    {"ImageListDuplicateKey", [] { ImageList l; l.add("Del", solidPixmap()); l.add("Del", solidPixmap()); }, 35602},
    {"ImageListKeysDifferByCase", [] { ImageList l; l.add("Del", solidPixmap()); l.add("del", solidPixmap()); }, std::nullopt},
    {"ImageListUnknownPicture", [] { ImageList l; l.add("Del", solidPixmap()); l.picture("Delete"); }, 35601},
    {"ImageListPictureKeyIsCaseSensitive", [] { ImageList l; l.add("Del", solidPixmap()); l.picture("DEL"); }, 35601},

    // Toolbar
    {"ToolbarEmptyKey", [] { QWidget p; Toolbar t(&p); t.addButton(QString(), "x", "x"); }, 380},
    {"ToolbarDuplicateKey", [] { PicturedToolbar f; f.toolbar.addButton("Refresh", "x", "x"); }, 35602},
    {"ToolbarUnknownButton", [] { PicturedToolbar f; f.toolbar.button("Delete"); }, 35601},
    {"ToolbarButtonKeyIsCaseSensitive", [] { PicturedToolbar f; f.toolbar.button("refresh"); }, 35601},
    {"ToolbarClickUnknownButton", [] { PicturedToolbar f; f.toolbar.click("Clear"); }, 35601},
    {"ToolbarImageWithoutImageList",
     [] { QWidget p; Toolbar t(&p); t.addButton("Refresh", "x", "x"); t.setButtonImage("Refresh", "Refresh"); },
     35613},
    {"ToolbarImageOfUnknownButton", [] { PicturedToolbar f; f.toolbar.setButtonImage("Delete", "Refresh"); }, 35601},
    {"ToolbarUnknownImageKey", [] { PicturedToolbar f; f.toolbar.setButtonImage("Refresh", "Del"); }, 35601},
    {"ToolbarImageKeyIsCaseSensitive", [] { PicturedToolbar f; f.toolbar.setButtonImage("Refresh", "refresh"); }, 35601},
    {"ToolbarKnownImage", [] { PicturedToolbar f; f.toolbar.setButtonImage("Refresh", "Refresh"); }, std::nullopt},

    // List view: items
    {"ListUnknownItemText", [] { FilledList f; f.list.itemText(f.first + 2); }, 35600},
    {"ListNegativeItem", [] { FilledList f; f.list.itemText(-1); }, 35600},
    {"ListUnknownItemSubItem", [] { FilledList f; f.list.setSubItem(99, 1, "x"); }, 35600},
    {"ListUnknownItemBeforeBadIndex", [] { FilledList f; f.list.subItem(99, 9); }, 35600},
    {"ListUnknownItemSelect", [] { FilledList f; f.list.selectItem(99); }, 35600},
    {"ListItemFromBeforeClear", [] { FilledList f; f.list.clear(); f.list.addItem("new"); f.list.itemText(f.first); }, 35600},
    {"ListSubItemZero", [] { FilledList f; f.list.setSubItem(f.first, 0, "x"); }, 380},
    {"ListSubItemPastLastColumn", [] { FilledList f; f.list.setSubItem(f.first, 4, "x"); }, 380},
    {"ListReadSubItemPastLastColumn", [] { FilledList f; f.list.subItem(f.first, 4); }, 380},
    {"ListLastSubItem", [] { FilledList f; f.list.setSubItem(f.first, 3, "x"); }, std::nullopt},
    {"ListRowPastEnd", [] { FilledList f; f.list.itemAt(2); }, 35600},
    {"ListRowTextsNegativeRow", [] { FilledList f; f.list.rowTexts(-1); }, 35600},

    // List view: columns, sort state, geometry
    {"ListColumnWidthPastEnd", [] { FilledList f; f.list.columnWidth(4); }, 380},
    {"ListSetColumnWidthNegativeColumn", [] { FilledList f; f.list.setColumnWidth(-1, 100); }, 380},
    {"ListNegativeColumnWidth", [] { FilledList f; f.list.setColumnWidth(0, -1); }, 380},
    {"ListSortOrderTwo", [] { ListView l; l.setSortOrder(2); }, 380},
    {"ListNegativeSortKey", [] { ListView l; l.setSortKey(-1); }, 380},
    {"ListMoveNegativeWidth", [] { ListView l; l.moveTwips(0, 0, -1, 100); }, 380},
    {"ListMoveNegativeHeight", [] { ListView l; l.moveTwips(0, 0, 100, -0.5f); }, 380},
    {"ListMoveNaNWidth", [] { ListView l; l.moveTwips(0, 0, std::numeric_limits<float>::quiet_NaN(), 100); }, 380},
    {"ListMoveZeroSize", [] { ListView l; l.moveTwips(0, 0, 0, 0); }, std::nullopt},

    // Pop-up menu
    {"MenuUnknownItem", [] { PopupMenu m("MenuCmd", "cmd", nullptr); m.addItem("Refresh", "刷新"); m.item("Delete"); }, 35601},
    {"MenuItemNameIsCaseSensitive", [] { PopupMenu m("MenuCmd", "cmd", nullptr); m.addItem("Refresh", "刷新"); m.item("refresh"); }, 35601},
    {"MenuDuplicateItem", [] { PopupMenu m("MenuCmd", "cmd", nullptr); m.addItem("Refresh", "a"); m.addItem("Refresh", "b"); }, 35602},
};

// The last argument names each test after its row instead of its position, so a failure reads as
// the broken rule and inserting a row renames no other test.
INSTANTIATE_TEST_SUITE_P(Controls, ControlErrors, ::testing::ValuesIn(errorCases),
                         [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

// The table compares numbers only; this test covers the source and the description that an error
// carries.
TEST(ControlErrorSource, IsTheDesignerName)
{
    ImageList images;
    // The object name is what the error has to report as its source, so it is set before the
    // failing call.
    images.setObjectName(QStringLiteral("ImageList1"));
    try {
        images.picture(QStringLiteral("missing"));
        // Reached only when picture() returns normally. FAIL() records the failure and returns
        // from the test, so a missing error cannot pass unnoticed.
        FAIL() << "no error raised";
    } catch (const Error &error) {
        EXPECT_EQ(error.source(), QStringLiteral("ImageList1"));
        EXPECT_EQ(error.description(), standardDescription(35601));
    }
}

} // namespace

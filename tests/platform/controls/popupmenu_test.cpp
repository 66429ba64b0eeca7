// Pop-up menus: items by name, and a pop-up that returns while shown.
#include "controlstesting.h"

#include "platform/controls/popupmenu.h"

#include <QAction>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Builds a new shown window and a two-item menu for each test, which then looks items up by name,
// or opens the menu and triggers an item through its action.
class PopupMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(300, 200);
        window.show();
        menu = new PopupMenu(QStringLiteral("MenuCmd"), QStringLiteral("cmd"), &window);
        menu->addItem(QStringLiteral("Refresh"), QStringLiteral("刷新"));
        menu->addItem(QStringLiteral("Delete"), QStringLiteral("删除"));
    }

    QWidget window;
    PopupMenu *menu = nullptr;
};

TEST_F(PopupMenuTest, ItemsByName)
{
    EXPECT_EQ(menu->objectName(), QStringLiteral("MenuCmd"));
    EXPECT_EQ(menu->title(), QStringLiteral("cmd"));
    ASSERT_EQ(menu->actions().size(), 2);
    QAction *remove = menu->item(QStringLiteral("Delete"));
    EXPECT_EQ(remove->objectName(), QStringLiteral("Delete"));
    EXPECT_EQ(remove->text(), QStringLiteral("删除"));
    // The lookup must give the very action the menu holds, and the actions keep the order in which
    // they were added.
    EXPECT_EQ(menu->actions().at(0), menu->item(QStringLiteral("Refresh")));
}

TEST_F(PopupMenuTest, PopupReturnsWhileShown)
{
    // Listening starts before the menu opens, so a trigger caused by the opening itself would be
    // counted too.
    QSignalSpy chosen(menu->item(QStringLiteral("Refresh")), &QAction::triggered);
    menu->popupAt(window.mapToGlobal(QPoint(40, 40)));

    // Back here without any event loop: the menu is up and waits for the user.
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(chosen.count(), 0);
    // Triggering the action from code does not close the menu, hence the hide call that follows.
    menu->item(QStringLiteral("Refresh"))->trigger();
    EXPECT_EQ(chosen.count(), 1);
    menu->hide();
}

} // namespace

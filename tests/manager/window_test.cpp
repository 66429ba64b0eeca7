// The manager window as built: its controls, fonts, layout, header sorting and pop-up menu.
#include "support/modulefixture.h"
#include "support/testdb.h"
#include "support/twolocks.h"

#include "platform/controls/form.h"
#include "platform/controls/imagelist.h"
#include "platform/controls/listview.h"
#include "platform/controls/popupmenu.h"
#include "platform/controls/toolbar.h"
#include "platform/controls/twips.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QMdiArea>
#include <QTest>

#include <cmath>
#include <memory>

namespace {
const QString kSelectFirst = QStringLiteral("请选择要删除的用户登录信息!");
const QString kClearWarning = QStringLiteral("警告：此举将清除系统中所有的登录锁，可能会影响当前所有登录用户！是否继续？");
// The left join keeps a lock whose project no longer exists; it comes back with a Null project
// name, which takes part in the sort.
const QString kListing = QStringLiteral(
    "select LogonInfo.*,AuditProject.XMMC from LogonInfo left join AuditProject on LogonInfo.ProjID=AuditProject.XMID "
    "order by AuditProject.XMMC");
// The lookups differ by the kind of user id: A01 is quoted and sought among the operators, 12 is
// written as a number and sought among the students. The blanks at the end count, since statements
// are compared exactly.
const QString kOperatorA01 = QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='A01' ");
const QString kStudent12 = QStringLiteral("select name,academy from edustudents where ID=12 ");
// What the list shows of the fixture's two locks.
const QList<QStringList> &kShown = twolocks::shown();
} // namespace

// The manager window on a real SQLite file behind the fake host, with two locks listed.
class Window : public ModuleTest
{
protected:
    // The rows and the connection must be in place before command(), because the window fills its
    // list while opening. The asserts stop a test whose starting state is wrong, and clearing both
    // logs at the end leaves each test only what it causes itself.
    void SetUp() override
    {
        ModuleTest::SetUp();
        db = std::make_unique<TestDatabase>(quarn::data::Engine::Sqlite);
        twolocks::addLookups(*db);
        twolocks::resetLocks(*db);
        resetHost(db->provider()->connection());
        command();
        ASSERT_TRUE(window());
        ASSERT_EQ(window()->state(), platform::Form::State::Loaded);
        ASSERT_TRUE(host.messages.empty()) << host.messageTexts().join(" | ").toStdString();
        ASSERT_EQ(shownRows(), kShown);
        host.messages.clear();
        host.statements.clear();
    }

    QList<QStringList> shownRows() const
    {
        QList<QStringList> rows;
        for (int r = 0; r < list()->count(); ++r)
            rows << list()->rowTexts(r);
        return rows;
    }

    // Sets the client area and lets the resize reach the window.
    void resizeClient(float width, float height)
    {
        window()->resizeClientTwips(width, height);
        QCoreApplication::processEvents();
    }

    // The host works on this database's connection, so it has to outlast the window. GoogleTest
    // destroys fixture members only after TearDown() has run.
    std::unique_ptr<TestDatabase> db;
};

TEST_F(Window, IsBuiltAsDesigned)
{
    auto *w = window();
    EXPECT_EQ(w->objectName(), QStringLiteral("frmLogonSpy"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("用户登录管理器"));
    // Sizes are in twips, 15 to a pixel at 96 dpi, so 6195 by 3825 is 413 by 255 pixels there.
    EXPECT_FLOAT_EQ(w->scaleWidth(), 6195);
    EXPECT_FLOAT_EQ(w->scaleHeight(), 3825);
    EXPECT_EQ(w->font().family(), QStringLiteral("宋体"));
    EXPECT_EQ(w->font().pointSize(), 9);
    EXPECT_EQ(w->font().weight(), QFont::Normal);
    const QList<QSize> iconSizes = w->windowIcon().availableSizes();
    EXPECT_TRUE(iconSizes.contains(QSize(16, 16)) && iconSizes.contains(QSize(32, 32)));

    EXPECT_EQ(toolbar()->buttonKeys(), (QStringList{"Refresh", "Delete", "Clear"}));
    const QStringList captions = {"刷新", "删除", "清空"};
    const QStringList hints = {"刷新", "强行删除登录信息", "清空"};
    // The picture keys are not the button keys: the Delete button uses the picture Del.
    const QStringList pictures = {"Refresh", "Del", "Clear"};
    for (int i = 0; i < 3; ++i) {
        const QString key = toolbar()->buttonKeys()[i];
        EXPECT_EQ(toolbar()->button(key)->text(), captions[i]);
        EXPECT_EQ(toolbar()->button(key)->toolTip(), hints[i]);
        EXPECT_EQ(toolbar()->buttonImage(key), pictures[i]);
        EXPECT_FALSE(toolbar()->button(key)->icon().isNull());
    }
    EXPECT_EQ(images()->imageWidth(), 32);
    EXPECT_EQ(images()->imageHeight(), 32);
    EXPECT_EQ(images()->count(), 3);
    EXPECT_EQ(toolbar()->imageList(), images());

    ASSERT_EQ(list()->columnCount(), 4);
    const QStringList headers = {"所属项目信息", "登录操作员", "操作员所在计算机", "登录时间"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list()->columnHeader(i), headers[i]);

    EXPECT_EQ(menu()->title(), QStringLiteral("cmd"));
    // The menu has two entries where the toolbar has three; Clear can be reached from the toolbar
    // only.
    ASSERT_EQ(menu()->actions().size(), 2);
    EXPECT_EQ(menu()->item(QStringLiteral("Refresh"))->text(), QStringLiteral("刷新"));
    EXPECT_EQ(menu()->item(QStringLiteral("Delete"))->text(), QStringLiteral("删除"));
}

TEST_F(Window, ChineseTextsRenderInAFontThatHasTheGlyphs)
{
    // QFontInfo reports the font really used after substitution, while font().family() just
    // returns the name asked for. Without it a missing font would go unnoticed.
    const QFontInfo info(window()->font());
    EXPECT_TRUE(QFontDatabase::writingSystems(info.family()).contains(QFontDatabase::SimplifiedChinese))
        << "resolved to " << info.family().toStdString();
    const QFontMetrics metrics(window()->font());
    for (QChar c : QStringLiteral("用户登录管理器所属项目信息"))
        EXPECT_TRUE(metrics.inFont(c)) << "no glyph for U+" << std::hex << int(c.unicode());
    // Saves a picture of the window when the variable names a file; when it is unset or empty,
    // nothing is written.
    if (const QByteArray file = qgetenv("LOGONSPY_SCREENSHOT"); !file.isEmpty())
        window()->grab().save(QString::fromLocal8Bit(file));
}

// A client size and the layout it must give. The list is 50 twips narrower than the client area
// and each column takes a quarter of it: 6195 gives 6145 and columns of 1536.25.
struct LayoutCase
{
    const char *name;
    float width, height;
    bool moves;
    // What the list and each of its four columns are then, in twips (from 6000 × 4000 before).
    float listWidth, columnWidth;
};

class Layout : public Window, public ::testing::WithParamInterface<LayoutCase>
{};

// Starts from 6000 by 4000 so that a size too small to lay out has a known earlier state to keep.
// The list then stays where it was, but its columns are still recomputed from the width it has:
// 5950 / 4 = 1487.5.
TEST_P(Layout, FitsTheListUnderTheToolbarAndRecomputesColumns)
{
    const auto &c = GetParam();
    resizeClient(6000, 4000);
    const float before[] = {list()->leftTwips(), list()->topTwips(), list()->widthTwips(), list()->heightTwips()};
    ASSERT_FLOAT_EQ(before[2], 5950);
    list()->setColumnWidth(0, 123); // the pass must put it back

    resizeClient(c.width, c.height);
    const float toolbarHeight = toolbar()->heightTwips();
    EXPECT_FLOAT_EQ(toolbar()->y(), 0);
    EXPECT_EQ(toolbar()->width(), window()->width()) << "the toolbar spans the client width";
    EXPECT_FLOAT_EQ(list()->widthTwips(), c.listWidth);
    if (c.moves) {
        EXPECT_FLOAT_EQ(list()->leftTwips(), 0);
        EXPECT_FLOAT_EQ(list()->topTwips(), toolbarHeight);
        // The list fills what remains under the toolbar, less the same 50 twips as in its width.
        EXPECT_FLOAT_EQ(list()->heightTwips(), c.height - toolbarHeight - 50);
    } else {
        EXPECT_FLOAT_EQ(list()->leftTwips(), before[0]);
        EXPECT_FLOAT_EQ(list()->topTwips(), before[1]);
        EXPECT_FLOAT_EQ(list()->heightTwips(), before[3]);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(list()->columnWidth(i), c.columnWidth) << "column " << i;
}

// The width cases sit on both sides of the limit: 60 twips leaves a list 10 wide, while 45 would
// leave -5, so nothing moves. At a height of 300 it is the room under the toolbar that runs out.
INSTANTIATE_TEST_SUITE_P(Sizes, Layout,
                         ::testing::Values(LayoutCase{"Designed", 6195, 3825, true, 6145, 1536.25f},
                                           LayoutCase{"Large", 15000, 9000, true, 14950, 3737.5f},
                                           LayoutCase{"FourPixelsWide", 60, 3825, true, 10, 2.5f},
                                           LayoutCase{"ThreePixelsWide", 45, 3825, false, 5950, 1487.5f},
                                           LayoutCase{"NarrowerThanFifty", 30, 3825, false, 5950, 1487.5f},
                                           LayoutCase{"LowerThanToolbar", 6195, 300, false, 5950, 1487.5f}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Window, TheListFollowsAChangeOfTheToolbarHeight)
{
    resizeClient(6195, 3825);
    const float oldHeight = toolbar()->heightTwips();
    toolbar()->setIconSize(QSize(64, 64));
    // The size has to differ from the one before, because Qt sends no resize event for an
    // unchanged size and the list is placed again only on a resize.
    resizeClient(6300, 3900);
    ASSERT_GT(toolbar()->heightTwips(), oldHeight);
    EXPECT_FLOAT_EQ(list()->topTwips(), toolbar()->heightTwips());
}

TEST_F(Window, HeaderClicksFollowTheSortRule)
{
    struct Step
    {
        int column; // one-based
        qint16 key;
        qint32 order;
    };
    EXPECT_FALSE(list()->sorted());
    // A repeated click flips the order, and a click on another column starts again at 0. The first
    // click on column 1 shows it: the order is 0 by then, so a plain flip would give 1. The key is
    // the column counted from zero.
    const Step steps[] = {{3, 2, 0}, {3, 2, 1}, {3, 2, 0}, {1, 0, 0}, {1, 0, 1}, {4, 3, 0}};
    for (const auto &s : steps) {
        // Emits the header's own signal, whose section index is counted from zero, so no mouse
        // position has to be worked out.
        emit list()->header()->sectionClicked(s.column - 1);
        EXPECT_TRUE(list()->sorted());
        EXPECT_EQ(list()->sortKey(), s.key) << "after a click on column " << s.column;
        EXPECT_EQ(list()->sortOrder(), s.order) << "after a click on column " << s.column;
    }
}

TEST_F(Window, OnlyTheRightButtonPopsUpTheMenuWhichOffersRefreshAndDelete)
{
    window()->show();
    const QPoint inside(20, 20);
    for (auto button : {Qt::LeftButton, Qt::MiddleButton}) {
        QTest::mousePress(list()->viewport(), button, {}, inside);
        QTest::mouseRelease(list()->viewport(), button, {}, inside);
        EXPECT_FALSE(menu()->isVisible()) << "button " << int(button);
    }
    QTest::mousePress(list()->viewport(), Qt::RightButton, {}, inside);
    EXPECT_TRUE(menu()->isVisible());
    menu()->hide();

    // With no row selected, 删除 asks for a selection; 刷新 reloads. (The left click selected the
    // row under it.)
    list()->clearSelection();
    ASSERT_FALSE(list()->selectedItem());
    menu()->item(QStringLiteral("Delete"))->trigger();
    EXPECT_EQ(host.messageTexts(), QStringList{kSelectFirst});
    EXPECT_TRUE(host.statements.isEmpty());
    // Written straight to the table with a project and a user that do not exist. The list can show
    // it only after a reload, and then with the placeholder texts in the first two columns.
    db->exec("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC-03', 7, 'Z9', '2025-05-05 05:05:05')");
    menu()->item(QStringLiteral("Refresh"))->trigger();
    // value(0) gives an empty string if nothing was logged, so a missing reload fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(host.statements.value(0), kListing);
    EXPECT_EQ(shownRows(), QList<QStringList>({{"(项目未打开或可能已被删除)", "(该操作员可能已被删除)", "PC-03", "2025-05-05 05:05:05"},
                                               kShown[0], kShown[1]}))
        << "a project that is not there sorts first on SQLite";
}

TEST_F(Window, EveryToolbarKeyReachesItsProcedure)
{
    // With PC-02 gone only the lock of A01 is left, so a refresh logs the listing and a single
    // lookup.
    db->exec("delete from LogonInfo where Computer = 'PC-02'");
    toolbar()->click(QStringLiteral("Refresh"));
    EXPECT_EQ(host.statements, (QStringList{kListing, kOperatorA01}));
    EXPECT_EQ(shownRows(), QList<QStringList>{kShown[0]});

    host.messages.clear();
    toolbar()->click(QStringLiteral("Delete"));
    // The refresh filled the list anew and left no row selected, so Delete reaches its procedure
    // but stops at asking for a selection.
    EXPECT_EQ(host.messageTexts(), QStringList{kSelectFirst});

    host.messages.clear();
    // 7 is the answer No, which ends the clear at its first question and leaves the table alone.
    host.answers = {7};
    toolbar()->click(QStringLiteral("Clear"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, kClearWarning);
    EXPECT_EQ(host.messages[0].buttons, 308);
    EXPECT_EQ(host.liveObjects(), 0);
}

TEST_F(Window, EachActivationRecalculatesTheHostLayoutOnceAndFailuresStayQuiet)
{
    // Opening the window may already have caused calls, so the checks count from here.
    const int before = host.recalcLayoutCalls;
    window()->notifyActivated();
    window()->notifyActivated();
    EXPECT_EQ(host.recalcLayoutCalls, before + 2);

    // A failing host is still called, which raises the count to 3, but its error must not reach
    // the user. With the layout host missing there is nothing to call and the count stays at 3.
    host.layoutHost = fakehost::FakeHost::LayoutHost::Failing;
    window()->notifyActivated();
    EXPECT_EQ(host.recalcLayoutCalls, before + 3);
    host.layoutHost = fakehost::FakeHost::LayoutHost::Missing;
    window()->notifyActivated();
    EXPECT_EQ(host.recalcLayoutCalls, before + 3);

    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.liveObjects(), 0);
    toolbar()->click(QStringLiteral("Refresh"));
    EXPECT_EQ(host.statements, (QStringList{kListing, kOperatorA01, kStudent12})) << "the window stays usable";
    EXPECT_EQ(shownRows(), kShown);
}

// A host that adopts the window as the guide says, into an MDI area that sizes its sub-windows by
// their hint, opens it at its designed size, not collapsed to its title bar.
TEST_F(Window, AnMdiSubWindowOpensAtTheDesignedSize)
{
    window()->close();
    // Destroys the fixture's window now, so that command() builds a new one and passes it to the
    // showChild set below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QMdiArea area;
    area.resize(1000, 800);
    area.show();
    // The window is adopted before it is shown, so the area makes its sub-window while the form is
    // still hidden and takes the opening size from the form's hint.
    host.showChild = [&](QPointer<platform::Form> &w) {
        area.addSubWindow(w);
        w->showForm();
    };
    command();
    platform::Form *w = window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->parentWidget()) << "adopted";
    // Converted at the window's own resolution, so the expected pixels hold on screens that are
    // not 96 dpi as well.
    const QSize designed(platform::twips::toPixels(w, 6195), platform::twips::toPixels(w, 3825));
    EXPECT_EQ(w->sizeHint(), designed);
    EXPECT_EQ(w->size(), designed);
    EXPECT_EQ(shownRows(), kShown);
}

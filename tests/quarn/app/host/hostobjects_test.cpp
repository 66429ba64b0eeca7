// The host objects a module meets: the picture loader and the main window's ShowChild.
#include "boxanswerer.h"

#include "quarn/app/host/mainwindow.h"
#include "quarn/app/host/resourceloader.h"

#include "platform/com/dispatch.h"
#include "platform/controls/form.h"
#include "platform/error.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

// --- ResourceLoader

int opaquePixels(const QPixmap &p)
{
    // Counts the pixels more than half opaque (alpha 129 to 255), so faint antialiased edges are
    // left out. A null pixmap converts to an image of height 0 and gives 0.
    const QImage image = p.toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}

TEST(ResourceLoaderTest, EachToolbarPictureIsItsOwnDrawingAtThirtyTwoPixels)
{
    const auto loader = platform::makeObject<quarn::ResourceLoader>();
    QList<QImage> images;
    for (const QString &id : {QStringLiteral("26"), QStringLiteral("24"), QStringLiteral("ICO_CLEARPAR")}) {
        // Both sizes go in as 0, which leaves the choice to the loader, and come back holding the
        // size it drew.
        int width = 0;
        int height = 0;
        const QPixmap p = loader->loadPicture(id, host::IResourceLoader::Picture, width, height);
        EXPECT_EQ(p.size(), QSize(32, 32)) << qPrintable(id);
        EXPECT_EQ(width, 32);
        EXPECT_EQ(height, 32);
        // Drawn on a transparent ground, covering a fair part of it.
        const int opaque = opaquePixels(p);
        // The two bounds rule out a blank picture and a filled square: of 1024 pixels, 61 to 923
        // must be opaque, so at least 101 stay clear or faint.
        EXPECT_GT(opaque, 60) << qPrintable(id);
        EXPECT_LT(opaque, 32 * 32 - 100) << qPrintable(id);
        images << p.toImage();
    }
    // A loader that answered every id with the same drawing would pass the checks in the loop;
    // comparing all three pairs by content catches it.
    EXPECT_NE(images[0], images[1]);
    EXPECT_NE(images[1], images[2]);
    EXPECT_NE(images[0], images[2]);
}

TEST(ResourceLoaderTest, AskedSizeIsDrawnAtThatSize)
{
    const auto loader = platform::makeObject<quarn::ResourceLoader>();
    // Non-zero sizes on entry are a request, in contrast to the zeros of the test before.
    int width = 16;
    int height = 16;
    EXPECT_EQ(loader->loadPicture(QStringLiteral("24"), host::IResourceLoader::Picture, width, height).size(), QSize(16, 16));
}

// One refused request: the arguments for loadPicture, then the error number and a piece of text
// that the description must contain.
struct BadRequest
{
    const char *name;
    QString id;
    int kind;
    int width, height;
    int number;
    QString inDescription;
};

// GoogleTest finds this by overload and prints the row's name in its messages instead of the bytes
// of the struct.
void PrintTo(const BadRequest &c, std::ostream *os) { *os << c.name; }

class ResourceLoaderRefusal : public ::testing::TestWithParam<BadRequest>
{
};

TEST_P(ResourceLoaderRefusal, RaisesAClearError)
{
    const auto &c = GetParam();
    const auto loader = platform::makeObject<quarn::ResourceLoader>();
    // loadPicture takes the sizes by reference and may write to them, so it gets local copies; the
    // row itself is const.
    int width = c.width;
    int height = c.height;
    try {
        loader->loadPicture(c.id, c.kind, width, height);
        FAIL() << "no error";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), c.number);
        EXPECT_EQ(e.source(), QStringLiteral("ResourceLoader.LoadPicture"));
        EXPECT_TRUE(e.description().contains(c.inDescription)) << qPrintable(e.description());
    }
}

// An id that is not found gives 326, and case counts: "ICO_CLEARPAR" loads in the test above while
// its lower-case form is refused here. A kind or size that cannot be served gives 380. Zero for
// both sizes is accepted elsewhere, but 32×0 is not, so one size cannot be left open alone.
INSTANTIATE_TEST_SUITE_P(Cases, ResourceLoaderRefusal,
    ::testing::Values(BadRequest{"UnknownId", QStringLiteral("25"), 3, 0, 0, 326, QStringLiteral("“25”")},
                      BadRequest{"IdInOtherCase", QStringLiteral("ico_clearpar"), 3, 0, 0, 326, QStringLiteral("ico_clearpar")},
                      BadRequest{"EmptyId", QString(), 3, 0, 0, 326, QStringLiteral("“”")},
                      BadRequest{"CursorKind", QStringLiteral("26"), 2, 0, 0, 380, QStringLiteral("2")},
                      BadRequest{"NegativeSize", QStringLiteral("26"), 3, -1, -1, 380, QStringLiteral("-1")},
                      BadRequest{"HalfASize", QStringLiteral("26"), 3, 32, 0, 380, QStringLiteral("32×0")}),
    [](const auto &info) { return std::string(info.param.name); });

// --- MainWindow

class ProbeForm : public platform::Form
{
public:
    // The size set here is the one ShowChildAdoptsLoadsAndActivatesOnce expects to find unchanged
    // after the form has been put in a frame.
    explicit ProbeForm(bool failLoad = false) : m_failLoad(failLoad) { resize(300, 200); }
    int loads = 0;
    int activations = 0;

protected:
    void onLoad() override
    {
        // Counted before the error is raised, so a load that fails is counted as well.
        ++loads;
        if (m_failLoad)
            platform::raise(481, QStringLiteral("ProbeForm.Load"), QStringLiteral("load failed on purpose"));
    }
    void onActivate() override { ++activations; }

private:
    bool m_failLoad;
};

class MainWindowTest : public ::testing::Test
{
protected:
    // A widget is visible only when its ancestors are, so the window must be shown before a test
    // can check a child's visibility.
    void SetUp() override { window.show(); }
    QList<QMdiSubWindow *> children() const { return window.mdiArea()->subWindowList(); }

    // Declared before the object that is given its address: members are destroyed in reverse
    // order, so the window outlives that object.
    quarn::MainWindow window;
    platform::ComPtr<host::IMainWindow> object = platform::makeObject<quarn::MainWindowObject>(&window);
};

TEST_F(MainWindowTest, ShowChildAdoptsLoadsAndActivatesOnce)
{
    // Not deleted by the test: showChild puts the form into a sub-window, which then owns it, and
    // it goes when the fixture's window does.
    auto *form = new ProbeForm;
    QPointer<platform::Form> reference = form;
    object->showChild(reference);

    EXPECT_EQ(reference, form);
    ASSERT_EQ(children().size(), 1);
    EXPECT_EQ(children().front()->widget(), form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->loads, 1);
    EXPECT_EQ(window.mdiArea()->activeSubWindow(), children().front());
    EXPECT_GE(form->activations, 1);
    // Its frame fits the size it was made with.
    EXPECT_EQ(form->size(), QSize(300, 200));
}

TEST_F(MainWindowTest, AnAdoptedWindowIsActivatedAgainNotAdoptedTwice)
{
    auto *first = new ProbeForm;
    auto *second = new ProbeForm;
    QPointer<platform::Form> a = first;
    QPointer<platform::Form> b = second;
    object->showChild(a);
    object->showChild(b);
    ASSERT_EQ(window.mdiArea()->activeSubWindow()->widget(), second);
    // The count so far is taken as a baseline, since the first showing is only known to activate
    // the form at least once. The checks below are exact relative to it.
    const int before = first->activations;

    object->showChild(a);

    EXPECT_EQ(children().size(), 2);
    EXPECT_EQ(window.mdiArea()->activeSubWindow()->widget(), first);
    EXPECT_EQ(first->loads, 1);
    EXPECT_EQ(first->activations, before + 1);

    // Shown again while already active: still one activation per call.
    object->showChild(a);
    // The active sub-window does not change in this call, so an activation raised only on such a
    // change would be missing from the count.
    EXPECT_EQ(first->activations, before + 2);
    EXPECT_EQ(children().size(), 2);
}

TEST_F(MainWindowTest, FailingLoadReachesTheCallerAndLeavesNoChild)
{
    // Two guarded pointers watch the same form, the test's own and the one handed to showChild;
    // both read null once the form is destroyed.
    QPointer<ProbeForm> form = new ProbeForm(true);
    QPointer<platform::Form> reference = form.data();
    try {
        object->showChild(reference);
        FAIL() << "the load failure did not reach the caller";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), 481);
        EXPECT_EQ(e.description(), QStringLiteral("load failed on purpose"));
    }
    // No events are processed between the throw and these checks, so the frame and form must
    // already be gone when the error reaches the caller.
    EXPECT_TRUE(children().isEmpty());
    EXPECT_TRUE(form.isNull()); // the half-loaded window went with its frame
    EXPECT_TRUE(reference.isNull()) << "the module's reference reads empty, not freed memory";
}

TEST_F(MainWindowTest, ClosingTheChildUnloadsTheForm)
{
    QPointer<ProbeForm> form = new ProbeForm;
    QPointer<platform::Form> reference = form.data();
    object->showChild(reference);
    children().front()->close();
    // Deletion on close goes through deleteLater, which waits for an event loop, and none runs
    // here. The null receiver delivers the pending deletions of all objects; without this the form
    // could still exist at the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(children().isEmpty());
}

TEST_F(MainWindowTest, NoWindowIsRefused)
{
    QPointer<platform::Form> none = nullptr;
    try {
        object->showChild(none);
        FAIL();
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), platform::errc::ObjectNotSet);
    }
}

TEST_F(MainWindowTest, LayoutHostAnswersRecalcLayoutByName)
{
    const auto layout = object->layoutHost();
    // The method is looked up by its name at run time; the window's counter shows that both
    // spellings reached it.
    platform::callByName(layout, QStringLiteral("RecalcLayout"));
    platform::callByName(layout, QStringLiteral("recalclayout")); // late binding ignores case
    EXPECT_EQ(window.recalcLayoutCount(), 2);
    try {
        platform::callByName(layout, QStringLiteral("Recalc"));
        FAIL();
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), platform::errc::MethodNotSupported);
    }
}

TEST_F(MainWindowTest, FrameGoneRaisesInsteadOfCrashing)
{
    // A frame of its own, because it is deleted halfway through; the fixture's window is a member
    // and must not be.
    auto *frame = new quarn::MainWindow;
    const auto orphan = platform::makeObject<quarn::MainWindowObject>(frame);
    // Fetched while the frame still lives, since layoutHost itself raises afterwards. That way
    // both an object obtained earlier and a new request are tested against the missing frame.
    const auto layout = orphan->layoutHost();
    delete frame;
    EXPECT_THROW(platform::callByName(layout, QStringLiteral("RecalcLayout")), platform::Error);
    EXPECT_THROW(orphan->layoutHost(), platform::Error);
}

TEST_F(MainWindowTest, EveryMenuItemIsNamedByItsVisibleText)
{
    int items = 0;
    for (QAction *menuAction : window.menuBar()->actions()) {
        QMenu *menu = menuAction->menu();
        // Each top-level entry must open a menu; stopping here keeps a null pointer out of the
        // calls below.
        ASSERT_NE(menu, nullptr);
        QAccessibleInterface *menuInterface = QAccessible::queryAccessibleInterface(menu);
        ASSERT_NE(menuInterface, nullptr);
        for (int i = 0; i < menuInterface->childCount(); ++i) {
            QAccessibleInterface *item = menuInterface->child(i);
            // Separators have no text to be named by, so they are neither checked nor counted.
            if (item->role() == QAccessible::Separator)
                continue;
            ++items;
            const QString name = item->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty());
            bool matches = false;
            // Matched against any action of the menu, not by position. The action's text goes
            // through visibleText because it may carry the & mnemonic marker, which is not
            // displayed.
            for (QAction *a : menu->actions())
                matches = matches || BoxAnswerer::visibleText(a->text()) == name;
            EXPECT_TRUE(matches) << qPrintable(name);
        }
    }
    // Keeps the test from passing on empty menus, where the loops above would check nothing.
    EXPECT_GE(items, 4);
    bool hasManager = false;
    // findChildren searches the whole object tree, so the action is found whichever menu owns it.
    for (QAction *a : window.findChildren<QAction *>())
        hasManager = hasManager || BoxAnswerer::visibleText(a->text()) == QStringLiteral("用户登录管理器(L)");
    EXPECT_TRUE(hasManager);
}

} // namespace

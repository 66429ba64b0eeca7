// The manager window's controls, layout and events; the procedures are in logonlisting.cpp and
// logonremoval.cpp.
#include "frmlogonspy.h"

#include "host/hostservices.h"
#include "platform/com/dispatch.h"
#include "platform/dispatchguard.h"
#include "platform/controls/imagelist.h"
#include "platform/controls/listview.h"
#include "platform/controls/popupmenu.h"
#include "platform/controls/toolbar.h"
#include "platform/controls/twips.h"
#include "platform/error.h"
#include "texts.h"
#include "windowlook.h"

#include <QMouseEvent>
#include <QPointer>

using namespace logonspy;
using logonspy::texts::text;

namespace {

// A statement of a handler that skips failing statements and goes on with the next.
template<class F>
void quietly(F &&statement)
{
    // A throw of whatever type ends only this statement: what it had done so far stays, and the
    // caller goes on with its next one.
    try {
        statement();
    } catch (...) {
    }
}

struct Picture
{
    const char16_t *key;
    const char16_t *resourceId;
};
// The keys here are the names kButtons uses in its picture field. The delete picture is "Del"
// while its button is "Delete", so the two tables must change together.
constexpr Picture kPictures[] = {{u"Refresh", u"26"}, {u"Del", u"24"}, {u"Clear", u"ICO_CLEARPAR"}};

struct Button
{
    const char16_t *key;
    const char16_t *caption;
    const char16_t *hint;
    const char16_t *picture;
};
// Toolbar1_ButtonClick compares the key, not the caption, so a caption can change freely but a
// changed key leaves its button without effect.
constexpr Button kButtons[] = {
    {u"Refresh", u"刷新", u"刷新", u"Refresh"},
    {u"Delete", u"删除", u"强行删除登录信息", u"Del"},
    {u"Clear", u"清空", u"清空", u"Clear"},
};

// The order is fixed by other code: RefreshLogonList fills the row texts 0 to 3 in this order, and
// removalStatement reads the workstation from sub-item 2.
constexpr const char16_t *kColumns[] = {u"所属项目信息", u"登录操作员", u"操作员所在计算机", u"登录时间"};
constexpr float kDesignColumnWidth = 1440;
// In twips, 1440 to the inch: at 96 dpi 15 twips make a pixel, so the client area is 413 by 255
// pixels.
constexpr float kDesignClientWidth = 6195;
constexpr float kDesignClientHeight = 3825;

} // namespace

frmLogonSpy::frmLogonSpy(std::shared_ptr<host::Services> services, QWidget *parent)
    : platform::Form(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("frmLogonSpy"));
    setWindowTitle(text(texts::Caption));
    setFont(windowlook::windowFont());
    setWindowIcon(windowlook::windowIcon());
    resizeClientTwips(kDesignClientWidth, kDesignClientHeight);
    createControls();
    wireEvents();
}

frmLogonSpy::~frmLogonSpy() = default;

QSize frmLogonSpy::sizeHint() const
{
    return {platform::twips::toPixels(this, kDesignClientWidth), platform::twips::toPixels(this, kDesignClientHeight)};
}

void frmLogonSpy::createControls()
{
    // The controls take the window as parent and go with it, so these plain pointers are good only
    // while the window lives.
    Toolbar1 = new platform::Toolbar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    for (const auto &b : kButtons)
        Toolbar1->addButton(text(b.key), text(b.caption), text(b.hint));

    ListView1 = new platform::ListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // A starting place only: onResize moves the list below the toolbar and shares its width among
    // the columns.
    ListView1->moveTwips(120, 960, 5295, 2175);
    for (const auto *header : kColumns)
        ListView1->addColumn(text(header), kDesignColumnWidth);

    ImageList1 = new platform::ImageList(this);
    ImageList1->setObjectName(QStringLiteral("ImageList1"));

    MenuCmd = new platform::PopupMenu(QStringLiteral("MenuCmd"), QStringLiteral("cmd"), this);
    MenuCmd->addItem(QStringLiteral("Refresh"), QStringLiteral("刷新"));
    MenuCmd->addItem(QStringLiteral("Delete"), QStringLiteral("删除"));
}

void frmLogonSpy::wireEvents()
{
    // The window is the context of these connections, so Qt drops them when it is destroyed and no
    // lambda runs with a dead window. The menu items must exist by now, which is why
    // createControls runs first.
    connect(Toolbar1, &platform::Toolbar::buttonClick, this,
            [this](const QString &key) { platform::guardDispatch("frmLogonSpy.Toolbar1_ButtonClick", [&] { Toolbar1_ButtonClick(key); }); });
    connect(ListView1, &platform::ListView::columnClick, this,
            [this](int column) { platform::guardDispatch("frmLogonSpy.ListView1_ColumnClick", [&] { ListView1_ColumnClick(column); }); });
    connect(ListView1, &platform::ListView::mouseDown, this, [this](int button, Qt::KeyboardModifiers, float x, float y) {
        platform::guardDispatch("frmLogonSpy.ListView1_MouseDown", [&] { ListView1_MouseDown(button, x, y); });
    });
    connect(MenuCmd->item(QStringLiteral("Refresh")), &QAction::triggered, this,
            [this] { platform::guardDispatch("frmLogonSpy.Refresh_Click", [&] { RefreshLogonList(); }); });
    connect(MenuCmd->item(QStringLiteral("Delete")), &QAction::triggered, this,
            [this] { platform::guardDispatch("frmLogonSpy.Delete_Click", [&] { DeleteSelectedLogon(); }); });
}

// No trap: a failing step ends the load here and reaches whoever showed the window.
// A host that deletes the window inside its picture loader ends the load quietly.
void frmLogonSpy::onLoad()
{
    const std::shared_ptr<host::Services> services = m_services;
    const QPointer<frmLogonSpy> self(this);
    ImageList1->setImageHeight(32);
    ImageList1->setImageWidth(32);
    for (const auto &p : kPictures) {
        // Zeroed for each picture because the loader takes them by reference: a size written for
        // one picture must not be asked for the next.
        int width = 0;
        int height = 0;
        const QPixmap picture = services->resourceLoader()->loadPicture(text(p.resourceId), host::IResourceLoader::Picture, width, height);
        // Tested before ImageList1 is touched, since that member is gone with the window. The
        // loader itself was reached through the local copy of the services.
        if (!self)
            return;
        ImageList1->add(text(p.key), picture);
    }
    Toolbar1->setImageList(ImageList1);
    for (const auto &b : kButtons)
        Toolbar1->setButtonImage(text(b.key), text(b.picture));
    // Unlike a failing picture, a failing listing does not fail the load, because RefreshLogonList
    // reports its own errors. It stays last, as the window may be gone when it returns.
    RefreshLogonList();
}

void frmLogonSpy::onResize()
{
    // With a 6195 by 3825 client area and a toolbar 600 high, the list becomes 6145 by 3175, and
    // each of four columns about 1536 wide.
    quietly([&] {
        const float toolbarHeight = Toolbar1->heightTwips();
        ListView1->moveTwips(0, toolbarHeight, scaleWidth() - 50.0f, scaleHeight() - toolbarHeight - 50.0f);
    });
    // Stays 0 when the count cannot be read, so the loop is skipped and nothing is divided by
    // zero.
    int columns = 0;
    quietly([&] { columns = ListView1->columnCount(); });
    for (int i = 0; i < columns; ++i)
        quietly([&] { ListView1->setColumnWidth(i, float(double(ListView1->widthTwips()) / double(columns))); });
}

void frmLogonSpy::onActivate()
{
    const std::shared_ptr<host::Services> services = m_services; // the window may go meanwhile
    // The layout call is optional: a missing main window or layout host raises 91 here, and the
    // activation goes on regardless.
    quietly([&] {
        const auto mainWindow = services->mainWindow();
        platform::callByName(host::checked(mainWindow->layoutHost(), "MainWindow.LayoutHost"), QStringLiteral("RecalcLayout"));
    });
}

void frmLogonSpy::Toolbar1_ButtonClick(const QString &key)
{
    if (key == QLatin1String("Delete"))
        DeleteSelectedLogon();
    else if (key == QLatin1String("Refresh"))
        RefreshLogonList();
    else if (key == QLatin1String("Clear"))
        ClearAllLogonLocks();
}

void frmLogonSpy::ListView1_ColumnClick(int column)
{
    // Clicked columns count from 1 and sort keys from 0. Clicking column 3 sets key 2 with order
    // 0, a second click turns the order to 1, a third back to 0. A matching key on a list not yet
    // sorted counts as a first click.
    if (column - 1 == ListView1->sortKey() && ListView1->sorted()) {
        ListView1->setSortOrder(1 - ListView1->sortOrder());
    } else {
        ListView1->setSortOrder(0);
        ListView1->setSortKey(qint16(column - 1));
    }
    // Switched on last, when key and order are both in place.
    ListView1->setSorted(true);
}

void frmLogonSpy::ListView1_MouseDown(int button, float x, float y)
{
    constexpr int RightButton = 2;
    if (button != RightButton)
        return;
    // The point arrives in twips relative to the list, while the menu needs screen pixels. It only
    // places the menu: Delete acts on the list's selected item, not on what lies under the
    // pointer.
    const QPoint local(platform::twips::toPixels(ListView1, x), platform::twips::toPixels(ListView1, y));
    MenuCmd->popupAt(ListView1->mapToGlobal(local));
}

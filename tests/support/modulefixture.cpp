// Loading the module for each test and opening its window.
#include "modulefixture.h"

#include "platform/com/registry.h"
#include "platform/controls/form.h"
#include "platform/controls/imagelist.h"
#include "platform/controls/listview.h"
#include "platform/controls/popupmenu.h"
#include "platform/controls/toolbar.h"
#include "quarn/data/sqlformatter.h"

#include <QApplication>
#include <QFileInfo>

// Runs the module under test inside the fake host. The suite registers the module in a registry
// file of its own, then each test creates a commander, sends it commands and reaches the window
// and its controls through what the host recorded. Teardown depends on order: windows close and
// are deleted, the module is released, the host lets go of its objects, and only then can the
// library unload.
QTemporaryDir *ModuleTest::s_registryDir = nullptr;
const QString ModuleTest::AdministratorId = QStringLiteral("5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14");

void ModuleTest::SetUpTestSuite()
{
    s_registryDir = new QTemporaryDir;
    auto &registry = platform::ComponentRegistry::instance();
    // The path is set before registering, so the registry already points into the temporary
    // directory when the module is added.
    registry.setRegistryPath(s_registryDir->filePath(QStringLiteral("components.json")));
    registry.registerServer(QStringLiteral(LOGONSPY_MODULE_PATH));
}

void ModuleTest::TearDownTestSuite()
{
    delete s_registryDir;
    s_registryDir = nullptr;
}

void ModuleTest::SetUp()
{
    host.reset();
    // Must follow reset(), which clears the user id.
    host.userId = AdministratorId;
    module = createModule();
    ASSERT_TRUE(module);
}

host::ComPtr<host::IModule> ModuleTest::createModule()
{
    auto &registry = platform::ComponentRegistry::instance();
    return registry.create<host::IModule>(registry.classIdFromProgId(QStringLiteral("VelmorLogonSpy.cCommander")));
}

bool ModuleTest::moduleLoaded()
{
    const QString path = QStringLiteral(LOGONSPY_MODULE_PATH);
    const auto &registry = platform::ComponentRegistry::instance();
    // Asks under both spellings, since the path given at build time may contain links or relative
    // parts that the canonical one resolves.
    return registry.isLoaded(path) || registry.isLoaded(QFileInfo(path).canonicalFilePath());
}

void ModuleTest::TearDown()
{
    // Close every window the test left, so the next test starts with none.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<platform::Form *>(w))
            w->close();
    // Qt carries out deleteLater() only when such events are delivered, and no event loop is
    // running here, so they are flushed by hand before the module is released.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    module.reset();
    host.reset(); // lets go of the test's database before the test's own members go
    // Nothing of the module is left: it unloads, and the next test's host meets it afresh.
    platform::ComponentRegistry::instance().freeUnusedLibraries();
    EXPECT_FALSE(moduleLoaded()) << "something of the module is still alive";
}

// Unlike SetUp(), this keeps the current module object and replaces only what surrounds it. The
// windows go first, while the old connection is still in place.
void ModuleTest::resetHost(host::ComPtr<host::IDatabaseConnection> connection)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<platform::Form *>(w))
            w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    host.reset();
    host.userId = AdministratorId;
    host.database = std::move(connection);
    host.formatter = quarn::data::SqlFormatter::create();
}

void ModuleTest::command(const QString &text) { module->onCommand(0, text, 0); }

platform::Form *ModuleTest::window() const
{
    // The latest window shown. The entries are QPointers, so this turns null once that window is
    // deleted.
    return host.shownChildren.empty() ? nullptr : host.shownChildren.back();
}

template<class T>
static T *control(platform::Form *w, const char *name)
{
    // Without a window, or without a child of that type and name, the result is null, so callers
    // should open the window first.
    return w ? w->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

platform::ListView *ModuleTest::list() const { return control<platform::ListView>(window(), "ListView1"); }
platform::Toolbar *ModuleTest::toolbar() const { return control<platform::Toolbar>(window(), "Toolbar1"); }
platform::PopupMenu *ModuleTest::menu() const { return control<platform::PopupMenu>(window(), "MenuCmd"); }
platform::ImageList *ModuleTest::images() const { return control<platform::ImageList>(window(), "ImageList1"); }

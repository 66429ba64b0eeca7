// The benchmark's host objects and the module loaded through the component model.
#include "benchhost.h"

#include "platform/com/registry.h"
#include "host/hostclasses.h"
#include "platform/controls/form.h"
#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"
#include "platform/error.h"
#include "quarn/data/sqlformatter.h"

#include <QDir>
#include <QPixmap>

namespace bench {

namespace {
using platform::ComPtr;
using platform::Object;

// The objects below keep no benchmark state of their own. They reach it here, so a provider,
// answer or window set on BenchHost takes effect at the module's next call.
BenchHost &bh() { return BenchHost::instance(); }

class Provider final : public Object<host::IDataProvider>
{
public:
    // The provider is asked for at each call and not stored, so setProvider() may replace the
    // database between runs. Until it has been called, this raises ObjectNotSet.
    ComPtr<host::IDatabaseConnection> connection() override
    {
        if (!bh().provider())
            platform::raise(platform::errc::ObjectNotSet, QStringLiteral("BenchProvider"));
        return bh().provider()->connection();
    }
};

class MainWindow final : public Object<host::IMainWindow>
{
public:
    // Shows the window on its own, without adopting it: it stays the module's.
    void showChild(QPointer<platform::Form> &window) override
    {
        if (!window)
            platform::raise(platform::errc::ObjectNotSet, QStringLiteral("BenchMainWindow.ShowChild"));
        // LoadedModule finds the window through this pointer. As a QPointer it turns null when the
        // form is destroyed, so it never keeps the module's window alive.
        bh().window = window;
        window->showForm();
    }
    ComPtr<platform::IUnknown> layoutHost() override { return {}; }
};

class Environment final : public Object<host::IHostEnvironment>
{
public:
    // The same id that asTheHostDoes() puts into the journal context, so the module and the
    // journal agree on who is working.
    QString currentUserId() override { return kBenchUser; }
    ComPtr<host::IDataProvider> provider() override { return m_provider; }
    ComPtr<host::IMainWindow> mainWindow() override { return m_mainWindow; }

private:
    // Made once with the environment; each call hands out the same object.
    ComPtr<host::IDataProvider> m_provider = platform::makeObject<Provider>();
    ComPtr<host::IMainWindow> m_mainWindow = platform::makeObject<MainWindow>();
};

class Application final : public Object<host::IHostApplication>
{
public:
    // No box is drawn and nothing waits: the call returns at once. The two unnamed arguments have
    // no influence on the answer.
    int showMessage(const QString &text, int, const std::optional<QString> &) override
    {
        auto &h = bh();
        if (h.provider()) // as the reference host does before every message box
            h.provider()->sqlConnection()->endReadSnapshot();
        ++h.messagesShown;
        h.lastMessage = text;
        // With two answers queued and three boxes shown, the first two boxes take them in order
        // and the third gets Ok.
        if (h.answers.empty())
            return host::mb::Ok;
        const int answer = h.answers.front();
        h.answers.pop_front();
        return answer;
    }
    ComPtr<host::IHostEnvironment> environment() override { return m_environment; }

private:
    ComPtr<host::IHostEnvironment> m_environment = platform::makeObject<Environment>();
};

class Loader final : public Object<host::IResourceLoader>
{
public:
    // The name and size are ignored, and the two reference arguments keep the values the caller
    // gave them.
    QPixmap loadPicture(const QString &, int, int &, int &) override
    {
        QPixmap pixmap(32, 32);
        // A new QPixmap has undefined content until it is filled.
        pixmap.fill(Qt::darkCyan);
        return pixmap;
    }
};

class Formatter final : public Object<host::ISqlFormatter>
{
public:
    QString formatSql(const QString &pattern, const host::VariantList &args) override
    {
        return m_formatter->formatSql(pattern, args);
    }

private:
    ComPtr<quarn::data::SqlFormatter> m_formatter = quarn::data::SqlFormatter::create();
};
} // namespace

void asTheHostDoes(quarn::data::DataProvider &provider)
{
    provider.sqlConnection()->setJournalContext(quarn::data::JournalContext{kBenchUser, kBenchComputer, kModule});
}

quarn::data::OpenOptions hostOpenOptions(bool create)
{
    quarn::data::OpenOptions options;
    options.create = create;
    options.connection.shareReadSnapshotPerTurn = true;
    return options;
}

BenchHost &BenchHost::instance()
{
    // Built at the first call and kept until the program ends, so it outlasts a LoadedModule
    // created and destroyed in between.
    static BenchHost host;
    return host;
}

void BenchHost::registerClasses()
{
    host::registerHostClasses(platform::makeObject<Application>(), platform::makeObject<Formatter>(),
                              platform::makeObject<Loader>());
}

LoadedModule::LoadedModule(const QString &registryFolder)
{
    // The order matters: the registry path and the module's library come first, then the host
    // classes, and only then is the module created, so that both its own class and the host's can
    // be found by that time.
    auto &registry = platform::ComponentRegistry::instance();
    registry.setRegistryPath(QDir(registryFolder).filePath(QStringLiteral("components.json")));
    registry.registerServer(QStringLiteral(LOGONSPY_MODULE_PATH));
    BenchHost::instance().registerClasses();
    m_module = registry.create<host::IModule>(registry.classIdFromProgId(QStringLiteral("VelmorLogonSpy.cCommander")));
}

LoadedModule::~LoadedModule()
{
    // The window belongs to the module, so it is closed while the module is still held. It may
    // already be gone, in which case window() is null.
    if (auto *w = window())
        w->close();
    m_module.reset();
}

void LoadedModule::open()
{
    // The command reaches MainWindow::showChild(), which fills in BenchHost::window before this
    // call returns; a module that shows nothing is reported as an error here.
    m_module->onCommand(0, QStringLiteral("SPY"), 0);
    if (!window())
        platform::raise(platform::errc::ObjectNotSet, QStringLiteral("bench"), QStringLiteral("the module showed no window"));
}

platform::ListView *LoadedModule::list() const
{
    // Needs a window, so open() must have succeeded before. The result is null if the window has
    // no list of that name.
    return window()->findChild<platform::ListView *>(QStringLiteral("ListView1"));
}

platform::Toolbar *LoadedModule::toolbar() const
{
    return window()->findChild<platform::Toolbar *>(QStringLiteral("Toolbar1"));
}

} // namespace bench

#include "fakehost.h"

#include "platform/com/registry.h"
#include "host/hostclasses.h"
#include "platform/controls/form.h"
#include "platform/error.h"

#include <QPainter>

namespace fakehost {

namespace {
using host::ComPtr;
using platform::Object;

int g_live = 0;

// Host objects fetched afresh for each use count themselves, so tests can see that none is kept.
struct Counted
{
    Counted() { ++g_live; }
    ~Counted() { --g_live; }
};

FakeHost &fake() { return FakeHost::instance(); }

// Every host method starts here, so that a test can make any one call fail.
FakeHost &call(const char *name)
{
    auto &h = fake();
    h.hostCallNames << QString::fromLatin1(name);
    if (++h.hostCalls == h.failHostCallAt)
        throw platform::Error(InjectedErrorNumber, QStringLiteral("Fake%1").arg(QString::fromLatin1(name)),
                              QStringLiteral("%1 (%2)").arg(QString::fromLatin1(InjectedErrorText), QString::fromLatin1(name)));
    return h;
}

class Connection final : public Object<host::IDatabaseConnection>, Counted
{
public:
    ComPtr<platform::IRecordset> execute(const QString &sql, int kind) override
    {
        auto &h = call("Execute");
        h.statements << sql;
        if (++h.executeCalls == h.failExecuteAt)
            throw platform::Error(InjectedErrorNumber, QStringLiteral("FakeConnection"), QString::fromLatin1(InjectedErrorText));
        if (!h.database)
            platform::raise(platform::errc::ObjectNotSet, QStringLiteral("FakeConnection"));
        if (h.beforeExecute)
            h.beforeExecute(h.executeCalls, sql);
        return h.database->execute(sql, kind);
    }
};

class Provider final : public Object<host::IDataProvider>, Counted
{
public:
    ComPtr<host::IDatabaseConnection> connection() override
    {
        call("Connection");
        return platform::makeObject<Connection>();
    }
};

class MainWindow final : public Object<host::IMainWindow>, Counted
{
public:
    void showChild(platform::Form *&window) override
    {
        auto &h = call("ShowChild");
        h.shownChildren.push_back(window);
        if (h.showChild) {
            h.showChild(window);
            return;
        }
        if (!window)
            platform::raise(platform::errc::ObjectNotSet, QStringLiteral("FakeMainWindow"));
        if (window->state() == platform::Form::State::Loaded && window->isVisible()) {
            window->raise();
            window->notifyActivated();
            return;
        }
        window->showForm();
    }

    ComPtr<platform::IUnknown> layoutHost() override
    {
        auto &h = call("LayoutHost");
        if (h.layoutHost == FakeHost::LayoutHost::Missing)
            return {};
        struct LayoutObject final : platform::DispatchObject, Counted
        {
            using DispatchObject::DispatchObject;
        };
        const auto object = platform::makeObject<LayoutObject>(std::map<QString, platform::DispatchObject::Method>{
            {QStringLiteral("RecalcLayout"), [](const host::VariantList &) {
                 auto &h = call("RecalcLayout");
                 ++h.recalcLayoutCalls;
                 if (h.layoutHost == FakeHost::LayoutHost::Failing)
                     platform::raise(5, QStringLiteral("FakeLayoutHost"), QStringLiteral("layout failed"));
                 return host::Variant();
             }}});
        return object.query<platform::IUnknown>();
    }
};

class Environment final : public Object<host::IHostEnvironment>, Counted
{
public:
    QString currentUserId() override { return call("CurrentUserId").userId; }
    ComPtr<host::IDataProvider> provider() override
    {
        call("Provider");
        return platform::makeObject<Provider>();
    }
    ComPtr<host::IMainWindow> mainWindow() override
    {
        call("MainWindow");
        return platform::makeObject<MainWindow>();
    }
};

class Application final : public Object<host::IHostApplication>
{
public:
    int showMessage(const QString &text, int buttons, const std::optional<QString> &caption) override
    {
        auto &h = call("ShowMessage");
        h.messages.push_back({text, buttons, caption});
        if (h.answers.empty())
            return host::mb::Ok;
        const int answer = h.answers.front();
        h.answers.pop_front();
        return answer;
    }
    ComPtr<host::IHostEnvironment> environment() override
    {
        call("Environment");
        return platform::makeObject<Environment>();
    }
};

class Formatter final : public Object<host::ISqlFormatter>
{
public:
    QString formatSql(const QString &pattern, const host::VariantList &args) override
    {
        auto &h = call("FormatSql");
        if (!h.formatter)
            platform::raise(platform::errc::ObjectNotSet, QStringLiteral("FakeSqlFormatter"));
        return h.formatter->formatSql(pattern, args);
    }
};

class Loader final : public Object<host::IResourceLoader>
{
public:
    QPixmap loadPicture(const QString &id, int kind, int &width, int &height) override
    {
        auto &h = call("LoadPicture");
        h.pictureRequests << QStringLiteral("%1/%2/%3x%4").arg(id).arg(kind).arg(width).arg(height);
        return h.picture(id);
    }
};

QPixmap defaultPicture(const QString &id)
{
    static const QStringList known = {QStringLiteral("26"), QStringLiteral("24"), QStringLiteral("ICO_CLEARPAR")};
    const auto index = known.indexOf(id);
    if (index < 0)
        platform::raise(326, QStringLiteral("FakeResourceLoader"), QStringLiteral("Resource with identifier '%1' not found").arg(id));
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor::fromHsv(int(index) * 120, 200, 220));
    QPainter p(&pixmap);
    p.drawRect(0, 0, 31, 31);
    return pixmap;
}
} // namespace

FakeHost::FakeHost() { reset(); }

FakeHost &FakeHost::instance()
{
    static FakeHost host;
    return host;
}

void FakeHost::registerClasses()
{
    // The objects hold no state of their own (they answer from FakeHost::instance()), so a second
    // registration may hand out new ones.
    host::registerHostClasses(platform::makeObject<Application>(), platform::makeObject<Formatter>(),
                              platform::makeObject<Loader>());
}

void FakeHost::reset()
{
    userId.clear();
    answers.clear();
    database.reset();
    formatter.reset();
    failExecuteAt = 0;
    beforeExecute = nullptr;
    failHostCallAt = 0;
    hostCalls = 0;
    hostCallNames.clear();
    picture = defaultPicture;
    layoutHost = LayoutHost::Working;
    showChild = nullptr;
    messages.clear();
    statements.clear();
    executeCalls = 0;
    recalcLayoutCalls = 0;
    shownChildren.clear();
    pictureRequests.clear();
}

int FakeHost::liveObjects() const { return g_live; }

QStringList FakeHost::messageTexts() const
{
    QStringList texts;
    for (const auto &m : messages)
        texts << m.text;
    return texts;
}

} // namespace fakehost

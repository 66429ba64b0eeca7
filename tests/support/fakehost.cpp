// The fake host's objects, each counting itself so tests can see what is kept.
#include "fakehost.h"

#include "host/hostclasses.h"
#include "platform/controls/form.h"
#include "platform/error.h"

#include <QPainter>

namespace fakehost {

// Host objects fetched afresh for each use count themselves, so tests can see that none is kept.
class CountedObject
{
public:
    // The count covers an object's whole life, so a reference the module still holds shows up as
    // liveObjects() above 0.
    explicit CountedObject(FakeHost &host) : m_host(host) { ++m_host.m_live; }
    ~CountedObject() { --m_host.m_live; }

protected:
    FakeHost &m_host;
};

namespace {
using host::ComPtr;
using platform::Object;
using Counted = CountedObject;

class Connection final : public Object<host::IDatabaseConnection>, Counted
{
public:
    using Counted::Counted;
    ComPtr<platform::IRecordset> execute(const QString &sql, int kind) override
    {
        // Counts as a host call first: a failure set through failHostCallAt throws here, before
        // the statement is recorded or executeCalls moves.
        const bool empty = m_host.call("Execute");
        auto &h = m_host;
        h.statements << sql;
        // With failExecuteAt = 2 the first statement runs and the second is recorded but throws
        // before reaching the database. The count is at least 1 here, so 0 never matches.
        if (++h.executeCalls == h.failExecuteAt)
            throw platform::Error(InjectedErrorNumber, QStringLiteral("FakeConnection"), QString::fromLatin1(InjectedErrorText));
        // A null database surfaces only at this point; Connection still hands out a wrapper
        // without looking at it.
        if (!h.database)
            platform::raise(platform::errc::ObjectNotSet, QStringLiteral("FakeConnection"));
        if (h.beforeExecute)
            h.beforeExecute(h.executeCalls, sql);
        auto records = h.database->execute(sql, kind);
        // The statement has already run, so its changes stand in the database even though the
        // caller gets no recordset.
        if (empty)
            return {};
        return records;
    }
};

class Provider final : public Object<host::IDataProvider>, Counted
{
public:
    using Counted::Counted;
    ComPtr<host::IDatabaseConnection> connection() override
    {
        if (m_host.call("Connection"))
            return {};
        // A new wrapper per request, all forwarding to the same database, so releasing one ends
        // only its own count.
        return platform::makeObject<Connection>(m_host);
    }
};

class LayoutObject final : public platform::DispatchObject, Counted
{
public:
    explicit LayoutObject(FakeHost &host)
        : DispatchObject({{QStringLiteral("RecalcLayout"),
                           [&host](const host::VariantList &) {
                               // The result is dropped, so emptyAt has no effect on this call,
                               // though it still uses up a call number. The counter below rises
                               // before the scripted layout failure, so failed layouts count too.
                               host.call("RecalcLayout");
                               ++host.recalcLayoutCalls;
                               if (host.layoutHost == FakeHost::LayoutHost::Failing)
                                   platform::raise(5, QStringLiteral("FakeLayoutHost"), QStringLiteral("layout failed"));
                               return host::Variant();
                           }}})
        , Counted(host)
    {
    }
};

class MainWindow final : public Object<host::IMainWindow>, Counted
{
public:
    using Counted::Counted;
    void showChild(QPointer<platform::Form> &window) override
    {
        auto &h = m_host;
        h.call("ShowChild");
        // Recorded before a showChild replacement runs, so the window can be found through
        // shownChildren however it is then shown.
        h.shownChildren.push_back(window);
        if (h.showChild) {
            h.showChild(window);
            return;
        }
        if (!window)
            platform::raise(platform::errc::ObjectNotSet, QStringLiteral("FakeMainWindow"));
        // A window already loaded and visible is brought forward and told it was activated, not
        // loaded a second time.
        if (window->state() == platform::Form::State::Loaded && window->isVisible()) {
            window->raise();
            window->notifyActivated();
            return;
        }
        window->showForm();
    }

    ComPtr<platform::IUnknown> layoutHost() override
    {
        // call() stands first in the condition so that the request is counted and recorded even
        // when the layout host is scripted as missing.
        if (m_host.call("LayoutHost") || m_host.layoutHost == FakeHost::LayoutHost::Missing)
            return {};
        return platform::makeObject<LayoutObject>(m_host).query<platform::IUnknown>();
    }
};

class Environment final : public Object<host::IHostEnvironment>, Counted
{
public:
    using Counted::Counted;
    QString currentUserId() override
    {
        m_host.call("CurrentUserId");
        return m_host.userId;
    }
    ComPtr<host::IDataProvider> provider() override
    {
        if (m_host.call("Provider"))
            return {};
        return platform::makeObject<Provider>(m_host);
    }
    ComPtr<host::IMainWindow> mainWindow() override
    {
        if (m_host.call("MainWindow"))
            return {};
        return platform::makeObject<MainWindow>(m_host);
    }
};

// Not a CountedObject, like Formatter and Loader: these three are registered for as long as the
// FakeHost lives and would otherwise keep liveObjects() from ever reaching 0.
class Application final : public Object<host::IHostApplication>
{
public:
    explicit Application(FakeHost &host) : m_host(host) {}
    int showMessage(const QString &text, int buttons, const std::optional<QString> &caption) override
    {
        m_host.call("ShowMessage");
        m_host.messages.push_back({text, buttons, caption});
        // The box is already in messages, so its size is the box's number: 1 for the first.
        // Clearing messages restarts that numbering. The callback runs before answers is read, so
        // it can still queue the answer to this very box.
        if (m_host.duringMessage)
            m_host.duringMessage(int(m_host.messages.size()));
        // With answers {6, 7} the first box returns 6, the second 7, and later ones OK.
        if (m_host.answers.empty())
            return host::mb::Ok;
        const int answer = m_host.answers.front();
        m_host.answers.pop_front();
        return answer;
    }
    ComPtr<host::IHostEnvironment> environment() override
    {
        if (m_host.call("Environment"))
            return {};
        return platform::makeObject<Environment>(m_host);
    }

private:
    FakeHost &m_host;
};

class Formatter final : public Object<host::ISqlFormatter>
{
public:
    explicit Formatter(FakeHost &host) : m_host(host) {}
    QString formatSql(const QString &pattern, const host::VariantList &args) override
    {
        m_host.call("FormatSql");
        if (!m_host.formatter)
            platform::raise(platform::errc::ObjectNotSet, QStringLiteral("FakeSqlFormatter"));
        return m_host.formatter->formatSql(pattern, args);
    }

private:
    FakeHost &m_host;
};

class Loader final : public Object<host::IResourceLoader>
{
public:
    explicit Loader(FakeHost &host) : m_host(host) {}
    QPixmap loadPicture(const QString &id, int kind, int &width, int &height) override
    {
        m_host.call("LoadPicture");
        // Logged before the lookup, so a request for an unknown id is recorded as well, in the
        // form id/kind/widthxheight. The sizes are left as the caller passed them.
        m_host.pictureRequests << QStringLiteral("%1/%2/%3x%4").arg(id).arg(kind).arg(width).arg(height);
        return m_host.picture(id);
    }

private:
    FakeHost &m_host;
};

QPixmap defaultPicture(const QString &id)
{
    static const QStringList known = {QStringLiteral("26"), QStringLiteral("24"), QStringLiteral("ICO_CLEARPAR")};
    const auto index = known.indexOf(id);
    if (index < 0)
        platform::raise(326, QStringLiteral("FakeResourceLoader"), QStringLiteral("Resource with identifier '%1' not found").arg(id));
    QPixmap pixmap(32, 32);
    // The index gives hues 0, 120 and 240, so the three pictures can be told apart by colour.
    pixmap.fill(QColor::fromHsv(int(index) * 120, 200, 220));
    QPainter p(&pixmap);
    // An outline drawn with width 31 covers pixels 0 to 31, the very edge of the 32-pixel picture.
    p.drawRect(0, 0, 31, 31);
    return pixmap;
}
} // namespace

FakeHost::FakeHost()
{
    // Comes before registration because picture has no initializer in the class and Loader calls
    // it.
    reset();
    host::registerHostClasses(platform::makeObject<Application>(*this), platform::makeObject<Formatter>(*this),
                              platform::makeObject<Loader>(*this));
}

FakeHost::~FakeHost() { host::revokeHostClasses(); }

bool FakeHost::call(const char *name)
{
    hostCallNames << QString::fromLatin1(name);
    // The increment sits in the first operand, so it happens exactly once per call and the later
    // tests see the same number. With failHostCallAt = 3, calls 1 and 2 succeed, 3 throws and 4
    // succeeds again. If emptyAt names the same call, the throw wins.
    if (++hostCalls == failHostCallAt && failWith == Failure::OutOfMemory)
        throw std::bad_alloc();
    if (hostCalls == failHostCallAt && failWith == Failure::HostOwn)
        throw HostFault();
    // The source and text carry the method's name, for example "injected failure (Provider)",
    // which tells this apart from the plain text of a failExecuteAt error.
    if (hostCalls == failHostCallAt)
        throw platform::Error(InjectedErrorNumber, QStringLiteral("Fake%1").arg(QString::fromLatin1(name)),
                              QStringLiteral("%1 (%2)").arg(QString::fromLatin1(InjectedErrorText), QString::fromLatin1(name)));
    return hostCalls == emptyAt;
}

// Leaves m_live alone: objects still held will decrement it when they go, so zeroing it here would
// push it below 0.
void FakeHost::reset()
{
    userId.clear();
    answers.clear();
    database.reset();
    formatter.reset();
    failExecuteAt = 0;
    beforeExecute = nullptr;
    duringMessage = nullptr;
    failHostCallAt = 0;
    failWith = Failure::Error;
    emptyAt = 0;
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

QStringList FakeHost::messageTexts() const
{
    QStringList texts;
    for (const auto &m : messages)
        texts << m.text;
    return texts;
}

} // namespace fakehost

// Making, sharing and letting go of the module context, and handing its window to the host.
#include "modulecontext.h"

#include "library.h"
#include "manager/frmlogonspy.h"
#include "platform/error.h"

#include <QCoreApplication>

#include <mutex>

namespace logonspy {

namespace {
// The library's one way to the context of the objects alive now; it holds no ownership.
std::mutex currentMutex;
std::weak_ptr<ModuleContext> current;

bool adopted(const QWidget *window) { return window->parentWidget() != nullptr; }
} // namespace

// The application object is going (QCoreApplication's destructor calls this, while widgets still
// work): a host that keeps the module's objects past it gets them back with no window of the
// module's left to delete and no host object held.
void ModuleContext::applicationGoing()
{
    std::shared_ptr<ModuleContext> context;
    {
        const std::lock_guard lock(currentMutex);
        context = current.lock();
    }
    if (!context)
        return;
    context->drop(context->m_window);
    context->m_services->releaseAll();
}

std::shared_ptr<ModuleContext> ModuleContext::acquire()
{
    const std::lock_guard lock(currentMutex);
    auto context = current.lock();
    if (!context) {
        context = std::make_shared<ModuleContext>();
        current = context;
    }
    return context;
}

ModuleContext::ModuleContext()
    : m_services(std::make_shared<host::Services>())
{
    qAddPostRoutine(&ModuleContext::applicationGoing);
}

ModuleContext::~ModuleContext()
{
    qRemovePostRoutine(&ModuleContext::applicationGoing);
    drop(m_window);
    m_services.reset();
}

frmLogonSpy *ModuleContext::windowToOffer()
{
    // A window whose load failed is no better than a closed one: the next use loads anew.
    if (m_window && m_window->state() == platform::Form::State::LoadFailed)
        drop(m_window);
    if (!m_window) {
        m_window = new frmLogonSpy(m_services);
        library::windowCreated();
        QObject::connect(m_window, &QObject::destroyed, [] { library::windowDestroyed(); });
    }
    return m_window;
}

void ModuleContext::drop(const QPointer<frmLogonSpy> &window)
{
    const QPointer<frmLogonSpy> going = window; // `window` may be m_window itself
    if (going == m_window)
        m_window.clear();
    if (going && !adopted(going))
        delete going.data();
}

void ModuleContext::showManager(host::IMainWindow &mainWindow)
{
    const QPointer<frmLogonSpy> offered = windowToOffer();
    QPointer<platform::Form> reference = offered.data();
    try {
        mainWindow.showChild(reference);
    } catch (...) {
        // The failure is the host's to report; a window that failed to load does not stay.
        if (offered && offered->state() == platform::Form::State::LoadFailed)
            drop(offered);
        throw;
    }

    const QPointer<frmLogonSpy> left = qobject_cast<frmLogonSpy *>(reference.data());
    if (offered && offered != left) {
        // The host kept another window, or none: the one offered is nobody's unless adopted.
        drop(offered);
    }
    if (reference && !left) {
        m_window.clear();
        platform::raise(platform::errc::TypeMismatch, QStringLiteral("cCommander.OnCommand"));
    }
    m_window = left;
    // A host that swallowed a failing load returns normally: the failed window still goes.
    if (m_window && m_window->state() == platform::Form::State::LoadFailed)
        drop(m_window);
}

} // namespace logonspy

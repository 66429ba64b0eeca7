// The module's command: "SPY" opens the user logon manager, for the administrator only.
#include "commander.h"

#include "library.h"
#include "modulecontext.h"
#include "platform/error.h"

namespace logonspy {

namespace {
const QString kSource = QStringLiteral("cCommander.OnCommand");
}

cCommander::cCommander(std::shared_ptr<ModuleContext> context)
    : m_context(std::move(context))
{
    library::objectCreated();
}

cCommander::~cCommander() { library::objectDestroyed(); }

host::Variant cCommander::onCommand(std::int32_t, const QString &command, std::int32_t)
{
    // Before anything else: a window made on another thread would be a widget of the wrong thread.
    if (!library::onModuleThread())
        platform::raise(platform::errc::WrongThread, kSource);
    // The host may release this object, and so the context, inside any call below (its message
    // box, ShowChild): both stay until the command is done.
    const platform::ComPtr<cCommander> self(this);
    const std::shared_ptr<ModuleContext> context = m_context;
    const host::Variant result; // always empty

    // Upper case, then exact: no trimming, so " SPY" or "SPY2" do nothing.
    if (command.toUpper() != QLatin1String("SPY"))
        return result;

    try {
        auto &services = context->services();
        if (services.environment()->currentUserId() != QLatin1String(AdministratorId)) {
            services.showMessage(QStringLiteral("只有管理员可以使用用户登录管理器！"), host::mb::OkOnly);
            return result;
        }
        const auto mainWindow = services.mainWindow();
        context->showManager(*mainWindow);
    } catch (...) {
        // The host hears of any failure as an Error, whatever was thrown.
        throw platform::currentError(kSource);
    }
    return result;
}

} // namespace logonspy

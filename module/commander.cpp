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
    const host::Variant result; // always empty

    // Upper case, then exact: no trimming, so " SPY" or "SPY2" do nothing.
    if (command.toUpper() != QLatin1String("SPY"))
        return result;

    try {
        auto &services = m_context->services();
        if (services.environment()->currentUserId() != QLatin1String(AdministratorId)) {
            services.showMessage(QStringLiteral("只有管理员可以使用用户登录管理器！"), host::mb::OkOnly);
            return result;
        }
        const auto mainWindow = services.mainWindow();
        m_context->showManager(*mainWindow);
    } catch (...) {
        // The host hears of any failure as an Error, whatever was thrown.
        throw platform::currentError(kSource);
    }
    return result;
}

} // namespace logonspy

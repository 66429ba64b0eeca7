#include "commander.h"

#include "host/hostservices.h"
#include "manager/frmlogonspy.h"
#include "modulestate.h"
#include "platform/error.h"

namespace logonspy {

cCommander::cCommander() { moduleState::objectCreated(); }

cCommander::~cCommander() { moduleState::objectDestroyed(); }

host::Variant cCommander::onCommand(std::int32_t, const QString &command, std::int32_t)
{
    const host::Variant result; // always empty

    // Upper case, then exact: no trimming, so " SPY" or "SPY2" do nothing.
    if (command.toUpper() != QLatin1String("SPY"))
        return result;

    const auto application = host::Services::application();
    if (application->environment()->currentUserId() != QLatin1String(AdministratorId)) {
        application->showMessage(QStringLiteral("只有管理员可以使用用户登录管理器！"), host::mb::OkOnly, std::nullopt);
        return result;
    }

    const auto mainWindow = application->environment()->mainWindow();
    platform::Form *window = moduleState::managerWindow();
    mainWindow->showChild(window);

    // Whatever the host left becomes the instance; it must be a manager window (or none).
    auto *manager = qobject_cast<frmLogonSpy *>(window);
    if (window && !manager)
        platform::raise(platform::errc::TypeMismatch, QStringLiteral("cCommander.OnCommand"));
    moduleState::setManagerWindow(manager);
    return result;
}

} // namespace logonspy

// cCommander, the module's creatable class: the object the host sends its commands to.
#pragma once

#include "host/hostinterfaces.h"
#include "identity.h"

#include <memory>

namespace logonspy {

class ModuleContext;

// The class's default interface: it has no operations of its own.
class ICommanderDefault : public platform::IUnknown
{
public:
    static constexpr platform::Guid iid = CommanderInterfaceId;

protected:
    ~ICommanderDefault() = default;
};

// The module's entry point: the host creates one and sends it commands. "SPY" opens the user logon
// manager for the administrator; any other user is told that only the administrator may.
// Each object shares the module's context (see ModuleContext) for as long as it lives.
class cCommander final : public platform::Object<ICommanderDefault, host::IModule>
{
public:
    explicit cCommander(std::shared_ptr<ModuleContext> context);
    ~cCommander() override;

    // Raises only platform::Error: anything else that reaches it is turned into one.
    host::Variant onCommand(std::int32_t commandType, const QString &command, std::int32_t parameters) override;

private:
    std::shared_ptr<ModuleContext> m_context;
};

} // namespace logonspy

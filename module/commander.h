#pragma once

#include "host/hostinterfaces.h"
#include "identity.h"

namespace logonspy {

// The class's default interface: it has no operations of its own.
class ICommanderDefault : public platform::IUnknown
{
public:
    static inline const platform::Guid iid = CommanderInterfaceId;

protected:
    ~ICommanderDefault() = default;
};

// The module's entry point: the host creates one and sends it commands. "SPY" opens the user logon
// manager for the administrator; any other user is told that only the administrator may.
class cCommander final : public platform::Object<ICommanderDefault, host::IModule>
{
public:
    cCommander();
    ~cCommander() override;

    host::Variant onCommand(std::int32_t commandType, const QString &command, std::int32_t parameters) override;
};

} // namespace logonspy

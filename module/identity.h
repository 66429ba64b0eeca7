// The component identity of this module: fixed, so that hosts and the registry find it.
#pragma once

#include "platform/com/guid.h"

namespace logonspy {

inline constexpr platform::Guid TypeLibId = platform::Guid::fromLiteral("{B4212A18-969B-466D-BDCA-8CB6E0345CD1}");
inline const char TypeLibName[] = "VelmorLogonSpy";
inline const char TypeLibVersion[] = "1.0";

inline constexpr platform::Guid CommanderClassId = platform::Guid::fromLiteral("{055A7D3D-2B5C-457D-B313-095213F3D48E}");
inline const char CommanderClassName[] = "cCommander";
inline const char CommanderProgId[] = "VelmorLogonSpy.cCommander";

// The class's default interface: dual, hidden, with no operations of its own.
inline constexpr platform::Guid CommanderInterfaceId = platform::Guid::fromLiteral("{9EE4C7A3-484A-4BBC-9B5C-B19D5C5C856E}");
inline const char CommanderInterfaceName[] = "_cCommander";

// Only this user may open the user logon manager.
inline const char AdministratorId[] = "5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14";

} // namespace logonspy

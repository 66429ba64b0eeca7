// For hosts: registering their own objects in-process, so that modules creating them by class
// identity all meet the host's one instance.
#pragma once

#include "hostinterfaces.h"
#include "../platform/com/registry.h"
#include "../platform/com/singletonfactory.h"

namespace host {

// For a host: registers its own classes in-process, each handing out its one instance: modules that
// create HostApplication, SqlFormatter or ResourceLoader by class identity all meet these. The
// registry keeps a reference to each object until revokeHostClasses(); call that before the host's
// objects go (after the modules' windows are closed and the modules released).
inline void registerHostClasses(platform::ComPtr<host::IHostApplication> application,
                                platform::ComPtr<host::ISqlFormatter> formatter,
                                platform::ComPtr<host::IResourceLoader> loader)
{
    const auto registerOne = [](const Guid &clsid, const QString &progId, const auto &instance) {
        platform::ComponentRegistry::instance().registerClassObject(
            clsid, progId, platform::makeObject<platform::SingletonFactory>(instance.template query<platform::IUnknown>()));
    };
    registerOne(IHostApplication::clsid, QStringLiteral("QuarnComm.HostApplication"), application);
    registerOne(ISqlFormatter::clsid, QStringLiteral("QuarnComm.SqlFormatter"), formatter);
    registerOne(IResourceLoader::clsid, QStringLiteral("QuarnComm.ResourceLoader"), loader);
}

inline void revokeHostClasses()
{
    auto &registry = platform::ComponentRegistry::instance();
    registry.revokeClassObject(IHostApplication::clsid);
    registry.revokeClassObject(ISqlFormatter::clsid);
    registry.revokeClassObject(IResourceLoader::clsid);
}

} // namespace host

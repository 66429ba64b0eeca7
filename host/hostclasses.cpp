/*
 * Puts three host objects into the shared component registry, each under its class identity and a
 * programmatic name, and takes them out again by identity alone.
 */
#include "hostclasses.h"

#include "platform/com/registry.h"
#include "platform/com/singletonfactory.h"

namespace host {

namespace {
template<class I>
void registerOne(const QString &progId, const platform::ComPtr<I> &instance)
{
    // The identity comes from the pointer's interface type I, while the factory receives the
    // object as IUnknown, so one factory type serves all three.
    platform::ComponentRegistry::instance().registerClassObject(
        I::clsid, progId, platform::makeObject<platform::SingletonFactory>(instance.template query<platform::IUnknown>()));
}
} // namespace

void registerHostClasses(platform::ComPtr<host::IHostApplication> application,
                         platform::ComPtr<host::ISqlFormatter> formatter,
                         platform::ComPtr<host::IResourceLoader> loader)
{
    registerOne(QStringLiteral("QuarnComm.HostApplication"), application);
    registerOne(QStringLiteral("QuarnComm.SqlFormatter"), formatter);
    registerOne(QStringLiteral("QuarnComm.ResourceLoader"), loader);
}

void revokeHostClasses()
{
    // Each class registered above needs its matching line here.
    auto &registry = platform::ComponentRegistry::instance();
    registry.revokeClassObject(host::IHostApplication::clsid);
    registry.revokeClassObject(host::ISqlFormatter::clsid);
    registry.revokeClassObject(host::IResourceLoader::clsid);
}

} // namespace host

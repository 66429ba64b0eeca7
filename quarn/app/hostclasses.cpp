/*
 * Publishes the host's three ready-made objects in the component registry under their class and
 * program ids. Each is wrapped in a class factory that hands out the same instance on every
 * request, and revoking takes the factories out again by class id.
 */
#include "hostclasses.h"

#include "platform/com/registry.h"

namespace quarn {

namespace {
// Holds a reference to the instance, which therefore lives at least as long as its factory.
class SingletonFactory final : public platform::Object<platform::IClassFactory>
{
public:
    explicit SingletonFactory(platform::ComPtr<platform::IUnknown> instance) : m_instance(std::move(instance)) {}

    platform::HResult createInstance(platform::IUnknown *outer, const platform::Guid &iid, void **object) override
    {
        // Nowhere to put a result, so this must be tested before the pointer is cleared below.
        if (!object)
            return platform::hr::Pointer;
        *object = nullptr;
        if (outer)
            return platform::hr::NoAggregation;
        // Nothing is created: the shared object itself answers for the interface asked, and an
        // interface it lacks comes back as its own failure code.
        return m_instance->queryInterface(iid, object);
    }
    platform::HResult lockServer(bool) override { return platform::hr::Ok; }

private:
    platform::ComPtr<platform::IUnknown> m_instance;
};

template<class I>
void registerOne(const QString &progId, const platform::ComPtr<I> &instance)
{
    platform::ComponentRegistry::instance().registerClassObject(
        I::clsid, progId, platform::makeObject<SingletonFactory>(instance.template query<platform::IUnknown>()));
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

// Must name the same classes as registerHostClasses(); one left out here would stay registered and
// keep its instance referenced.
void revokeHostClasses()
{
    auto &registry = platform::ComponentRegistry::instance();
    registry.revokeClassObject(host::IHostApplication::clsid);
    registry.revokeClassObject(host::ISqlFormatter::clsid);
    registry.revokeClassObject(host::IResourceLoader::clsid);
}

} // namespace quarn

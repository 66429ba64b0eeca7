// Creating cCommander objects, each counted so that the library stays loaded while any lives.
#include "classfactory.h"

#include "commander.h"
#include "library.h"

#include <new>

namespace logonspy {

CommanderFactory::CommanderFactory(std::shared_ptr<ModuleContext> context)
    : m_context(std::move(context))
{
    library::objectCreated();
}

CommanderFactory::~CommanderFactory() { library::objectDestroyed(); }

platform::HResult CommanderFactory::createInstance(platform::IUnknown *outer, const platform::Guid &iid, void **object)
{
    if (!object)
        return platform::hr::Pointer;
    *object = nullptr;
    if (!library::onModuleThread())
        return platform::hr::WrongThread;
    if (outer)
        return platform::hr::NoAggregation;
    auto *commander = new (std::nothrow) cCommander(m_context);
    if (!commander)
        return platform::hr::Fail;
    // The object dies here if it does not have the interface asked for.
    const platform::ComPtr<cCommander> hold(commander);
    return commander->queryInterface(iid, object);
}

platform::HResult CommanderFactory::lockServer(bool lock)
{
    if (!library::onModuleThread())
        return platform::hr::WrongThread;
    library::lock(lock);
    return platform::hr::Ok;
}

} // namespace logonspy

// The class object of cCommander: hands out commander objects that share the module's context.
#pragma once

#include "platform/com/unknown.h"

#include <memory>

namespace logonspy {

class ModuleContext;

// Hands out cCommander objects, each sharing the module's context; each live factory and each
// server lock keeps the library loaded. The factory shares the context for as long as it lives.
class CommanderFactory final : public platform::Object<platform::IClassFactory>
{
public:
    explicit CommanderFactory(std::shared_ptr<ModuleContext> context);
    ~CommanderFactory() override;

    platform::HResult createInstance(platform::IUnknown *outer, const platform::Guid &iid, void **object) override;
    platform::HResult lockServer(bool lock) override;

private:
    std::shared_ptr<ModuleContext> m_context;
};

} // namespace logonspy

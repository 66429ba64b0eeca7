#pragma once

#include "platform/com/unknown.h"

namespace logonspy {

// Hands out cCommander objects; each live factory and each server lock keeps the library loaded.
class CommanderFactory final : public platform::Object<platform::IClassFactory>
{
public:
    CommanderFactory();
    ~CommanderFactory() override;

    platform::HResult createInstance(platform::IUnknown *outer, const platform::Guid &iid, void **object) override;
    platform::HResult lockServer(bool lock) override;
};

} // namespace logonspy

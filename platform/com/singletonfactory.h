// A class object that always hands out one existing object, as hosts do for their
// application-wide objects.
#pragma once

#include "unknown.h"

namespace platform {

// A class object that hands out one existing object, as a host does for its application-wide
// objects: every creation is the same object, asked for another interface. It holds a reference to
// the object for as long as it is registered.
class SingletonFactory final : public Object<IClassFactory>
{
public:
    explicit SingletonFactory(ComPtr<IUnknown> instance) : m_instance(std::move(instance)) {}

    HResult createInstance(IUnknown *outer, const Guid &iid, void **object) override
    {
        if (!object)
            return hr::Pointer;
        *object = nullptr;
        if (outer)
            return hr::NoAggregation;
        return m_instance->queryInterface(iid, object);
    }
    HResult lockServer(bool) override { return hr::Ok; }

private:
    ComPtr<IUnknown> m_instance;
};

} // namespace platform

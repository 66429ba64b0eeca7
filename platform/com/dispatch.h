// Late binding: the interface through which an object's methods are called by name at run time,
// and a ready-made object of named methods for hosts and tests.
#pragma once

#include "../variant.h"

#include <functional>
#include <map>

namespace platform {

// Late binding: a method called by its name at run time. Names compare without regard to letter
// case, as the classic late-bound call does. An unknown name raises 438.
class IDispatch : public IUnknown
{
public:
    static constexpr Guid iid = Guid::fromLiteral("{00020400-0000-0000-C000-000000000046}");

    virtual Variant invoke(const QString &name, const VariantList &args) = 0;

protected:
    ~IDispatch() = default;
};

// A late-bound object made of named methods; handy for hosts and tests.
class PLATFORM_EXPORT DispatchObject : public Object<IDispatch>
{
public:
    using Method = std::function<Variant(const VariantList &)>;

    // The object's methods, by name; the name that a call cannot find raises 438.
    explicit DispatchObject(std::map<QString, Method> methods);

    Variant invoke(const QString &name, const VariantList &args) override;

private:
    std::map<QString, Method> m_methods; // keys folded to lower case
};

// Calls `name` on `object` by name. A null object raises 91; one without late binding 438.
PLATFORM_EXPORT Variant callByName(const ComPtr<IUnknown> &object, const QString &name, const VariantList &args = {});

} // namespace platform

// Late-bound calls on an object of named methods, the names compared without regard to case.
#include "dispatch.h"

#include "../error.h"

namespace platform {

DispatchObject::DispatchObject(std::map<QString, Method> methods)
{
    for (auto &[name, method] : methods)
        m_methods.emplace(name.toLower(), std::move(method));
}

Variant DispatchObject::invoke(const QString &name, const VariantList &args)
{
    const auto it = m_methods.find(name.toLower());
    if (it == m_methods.end())
        raise(errc::MethodNotSupported, name);
    return it->second(args);
}

Variant callByName(const ComPtr<IUnknown> &object, const QString &name, const VariantList &args)
{
    if (!object)
        raise(errc::ObjectNotSet, name);
    const auto dispatch = object.query<IDispatch>();
    if (!dispatch)
        raise(errc::MethodNotSupported, name);
    return dispatch->invoke(name, args);
}

} // namespace platform

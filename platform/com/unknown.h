// The component model's base: reference-counted objects, interface queries, result codes and the
// class factory, with ComPtr owning one reference, so that no owning raw pointer is passed around.
#pragma once

#include "guid.h"

#include <atomic>
#include <tuple>
#include <cstdint>
#include <utility>

namespace platform {

// Result codes of the component model, as the standard entry points return them.
using HResult = std::int32_t;
namespace hr {
inline constexpr HResult Ok = 0;
inline constexpr HResult False = 1;
inline constexpr HResult NoInterface = HResult(0x80004002u);
inline constexpr HResult Pointer = HResult(0x80004003u);
inline constexpr HResult Fail = HResult(0x80004005u);
inline constexpr HResult Unexpected = HResult(0x8000FFFFu);
inline constexpr HResult NoAggregation = HResult(0x80040110u);
inline constexpr HResult ClassNotAvailable = HResult(0x80040111u);
inline constexpr HResult ClassNotRegistered = HResult(0x80040154u);
inline constexpr HResult SelfRegClass = HResult(0x80040201u);
inline constexpr HResult SelfRegTypeLib = HResult(0x80040200u);
inline constexpr HResult WrongThread = HResult(0x8001010Eu); // called from a thread the object does not live on
inline constexpr bool succeeded(HResult r) { return r >= 0; }
} // namespace hr

// The root interface: reference counting and asking an object for another of its interfaces.
// An object lives while its count is above zero; release() of the last reference destroys it.
// queryInterface() hands out an added reference, or null and NoInterface.
class IUnknown
{
public:
    static constexpr Guid iid = Guid::fromLiteral("{00000000-0000-0000-C000-000000000046}");

    virtual HResult queryInterface(const Guid &iid, void **object) = 0;
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;

protected:
    ~IUnknown() = default;
};

// Makes class objects: the factory a component hands out for each creatable class.
class IClassFactory : public IUnknown
{
public:
    static constexpr Guid iid = Guid::fromLiteral("{00000001-0000-0000-C000-000000000046}");

    virtual HResult createInstance(IUnknown *outer, const Guid &iid, void **object) = 0;
    virtual HResult lockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// An owning reference to an interface: adds a reference when copied, releases it when destroyed.
template<class T>
class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to `p`.
    explicit ComPtr(T *p) : m_p(p) { if (m_p) m_p->addRef(); }
    ComPtr(const ComPtr &o) : m_p(o.m_p) { if (m_p) m_p->addRef(); }
    ComPtr(ComPtr &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template<class U>
    ComPtr(const ComPtr<U> &o) : m_p(o.get()) { if (m_p) m_p->addRef(); }
    ~ComPtr() { reset(); }

    ComPtr &operator=(ComPtr o) noexcept { std::swap(m_p, o.m_p); return *this; }

    // Adopts a reference that somebody already added for us (an out-parameter's result).
    static ComPtr adopt(T *p) { ComPtr c; c.m_p = p; return c; }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    T &operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Gives up the reference without releasing it.
    T *detach() { return std::exchange(m_p, nullptr); }
    void reset() { if (auto p = std::exchange(m_p, nullptr)) p->release(); }

    // Another interface of the same object, or null when it has none.
    template<class U>
    ComPtr<U> query() const
    {
        if (!m_p)
            return {};
        void *out = nullptr;
        if (!hr::succeeded(m_p->queryInterface(U::iid, &out)))
            return {};
        return ComPtr<U>::adopt(static_cast<U *>(out));
    }

    friend bool operator==(const ComPtr &a, const ComPtr &b) { return a.m_p == b.m_p; }

private:
    T *m_p = nullptr;
};

// The usual implementation of the root interface for a class that implements `Interfaces`.
// Objects are created with a count of zero; wrap them in a ComPtr at once:
//     auto app = makeObject<FakeApplication>(args...);
template<class... Interfaces>
class Object : public Interfaces...
{
public:
    HResult queryInterface(const Guid &id, void **object) override
    {
        if (!object)
            return hr::Pointer;
        *object = nullptr;
        if (id == IUnknown::iid)
            *object = static_cast<IUnknown *>(static_cast<First *>(this));
        else
            (void)((id == Interfaces::iid ? (*object = static_cast<Interfaces *>(this), true) : false) || ...);
        if (!*object)
            return hr::NoInterface;
        addRef();
        return hr::Ok;
    }
    std::uint32_t addRef() override { return ++m_refs; }
    std::uint32_t release() override
    {
        const auto left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    Object() = default;
    virtual ~Object() = default;

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    std::atomic<std::uint32_t> m_refs{0};
};

template<class T, class... Args>
ComPtr<T> makeObject(Args &&...args)
{
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace platform

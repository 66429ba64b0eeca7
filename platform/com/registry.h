// The component registry: how a host or a module creates a class by identity or programmatic
// name, from the host's own in-process classes or from registered libraries.
#pragma once

#include "dispatch.h"
#include "registryfile.h"
#include "unknown.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform {

// Finds and creates classes by identity or programmatic name. Two sources, asked in this order:
//  - class objects that the host registered in-process at start-up for its own classes;
//  - shared libraries that modules registered in the registry file (absolute paths only; nothing
//    is ever loaded from the working directory or a relative path).
// Every failure raises an Error (429 for a class that cannot be created) with a readable text.
class PLATFORM_EXPORT ComponentRegistry
{
public:
    static ComponentRegistry &instance();

    // The registry file asked for classes not registered in-process, and the one that
    // registration writes. Defaults to RegistryFile::defaultPath(); every file is read afresh for
    // each look-up. Only by default, when neither this path nor QUARN_COMPONENT_REGISTRY is set,
    // are the system-wide registries (RegistryFile::systemPaths()) asked after the user's: a path
    // chosen on purpose is the only registry.
    void setRegistryPath(const QString &path);
    QString registryPath() const;
    // The files a look-up reads, in order; the first that knows the class or name answers.
    QStringList lookupPaths() const;

    // The host's own classes. The registry keeps a reference to the factory until revoked.
    void registerClassObject(const Guid &clsid, const QString &progId, ComPtr<IClassFactory> factory);
    void revokeClassObject(const Guid &clsid);

    Guid classIdFromProgId(const QString &progId) const;
    // A new object of `clsid`, asked for `iid`; `what` names the class in the error text.
    ComPtr<IUnknown> createInstance(const Guid &clsid, const Guid &iid, const QString &what = {});

    template<class T>
    ComPtr<T> create(const Guid &clsid, const QString &what = {})
    {
        return ComPtr<T>::adopt(static_cast<T *>(createInstance(clsid, T::iid, what).detach()));
    }

    // Unloads every loaded library whose DllCanUnloadNow answers Ok; returns how many went.
    int freeUnusedLibraries();
    bool isLoaded(const QString &libraryPath) const;

    // Runs a library's DllRegisterServer / DllUnregisterServer, as a register tool does.
    // The path must be absolute. Raises an Error naming the library and the result code on failure.
    void registerServer(const QString &libraryPath);
    void unregisterServer(const QString &libraryPath);

private:
    ComponentRegistry() = default;
    struct Library;
    Library &load(const QString &libraryPath);

    mutable std::recursive_mutex m_mutex;
    QString m_registryPath;
    std::map<Guid, std::pair<QString, ComPtr<IClassFactory>>> m_inProcess;
    std::map<QString, std::unique_ptr<Library>> m_libraries;
};

} // namespace platform

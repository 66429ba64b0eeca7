// Creating classes through the registry: in-process classes first, then libraries loaded by
// absolute path only, each failure raised with a text that says what could not be created.
#include "registry.h"

#include "../error.h"
#include "entrypoints.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace platform {

namespace {
// Turns a class identity or programmatic name into a live object, loading shared libraries on
// demand. createInstance() takes its factory from the in-process map or, failing that, from the
// first registry file that knows the class, whose library load() opens and keeps in m_libraries.
// Both maps and the registry path share m_mutex, which must stay recursive because public methods
// call lookupPaths() with it already held. A library stays loaded until freeUnusedLibraries()
// finds it willing to go.
const QString kSource = QStringLiteral("ComponentRegistry");

// The unsigned cast keeps failure codes, which are negative, at eight plain digits:
// hr::NoInterface comes out as 0X80004002.
QString hex(HResult r) { return QStringLiteral("0x%1").arg(quint32(r), 8, 16, QLatin1Char('0')).toUpper(); }

[[noreturn]] void cannotCreate(const QString &why) { raise(errc::CannotCreateObject, kSource, why); }

QString describe(const Guid &clsid, const QString &what)
{
    return what.isEmpty() ? QStringLiteral("class %1").arg(clsid.toString())
                          : QStringLiteral("class %1 %2").arg(what, clsid.toString());
}
} // namespace

// load() stores one of these only with all four entry points set, so callers use them without null
// checks. Destroying it does not close the handle; whoever erases it must call dlclose first.
struct ComponentRegistry::Library
{
    QString path;
    void *handle = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

ComponentRegistry &ComponentRegistry::instance()
{
    static ComponentRegistry registry;
    return registry;
}

// An empty path brings back the default search order.
void ComponentRegistry::setRegistryPath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_registryPath = path;
}

QString ComponentRegistry::registryPath() const
{
    std::lock_guard lock(m_mutex);
    return m_registryPath.isEmpty() ? RegistryFile::defaultPath() : m_registryPath;
}

// A path that was set wins alone, then the environment variable, which defaultPath() returns as it
// stands. Only when both are empty do the system files follow the user's.
QStringList ComponentRegistry::lookupPaths() const
{
    std::lock_guard lock(m_mutex);
    if (!m_registryPath.isEmpty())
        return {m_registryPath};
    if (!qEnvironmentVariableIsEmpty("QUARN_COMPONENT_REGISTRY"))
        return {RegistryFile::defaultPath()};
    return QStringList{RegistryFile::defaultPath()} + RegistryFile::systemPaths();
}

// Registering an identity again replaces its name and factory.
void ComponentRegistry::registerClassObject(const Guid &clsid, const QString &progId, ComPtr<IClassFactory> factory)
{
    std::lock_guard lock(m_mutex);
    m_inProcess[clsid] = {progId, std::move(factory)};
}

void ComponentRegistry::revokeClassObject(const Guid &clsid)
{
    std::lock_guard lock(m_mutex);
    m_inProcess.erase(clsid);
}

// Names are compared exactly, case included. If two in-process classes share a name, the lower
// identity wins, as the map is ordered by Guid. A missing file counts as empty, but a damaged one
// raises from file.load() and ends the search before later files are read.
Guid ComponentRegistry::classIdFromProgId(const QString &progId) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &[clsid, entry] : m_inProcess)
        if (entry.first == progId)
            return clsid;
    for (const QString &path : lookupPaths()) {
        RegistryFile file(path);
        file.load();
        if (const auto clsid = file.classForProgId(progId))
            return *clsid;
    }
    cannotCreate(QStringLiteral("programmatic name %1 is not registered (%2)").arg(progId, lookupPaths().join(QStringLiteral(", "))));
}

// Takes no lock itself: the caller must hold m_mutex. The reference stays valid until
// freeUnusedLibraries() erases the entry.
ComponentRegistry::Library &ComponentRegistry::load(const QString &libraryPath)
{
    // Only absolute paths: a relative one would let the working directory decide what runs.
    if (libraryPath.isEmpty() || !QDir::isAbsolutePath(libraryPath))
        cannotCreate(QStringLiteral("library path \"%1\" is not absolute").arg(libraryPath));
    // The cleaned path is the map key, so /opt/x/../a.so and /opt/a.so share one entry.
    const QString path = QDir::cleanPath(libraryPath);
    if (auto it = m_libraries.find(path); it != m_libraries.end())
        return *it->second;
    if (!QFileInfo(path).isFile())
        cannotCreate(QStringLiteral("library %1 does not exist").arg(path));

    // RTLD_NOW makes an unresolved function fail here instead of at its first call. RTLD_LOCAL
    // keeps the library's symbols, such as the entry points that all component libraries share,
    // from resolving references in libraries loaded later.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        cannotCreate(QStringLiteral("library %1 cannot be loaded: %2").arg(path, QString::fromLocal8Bit(::dlerror())));
    auto lib = std::make_unique<Library>();
    lib->path = path;
    lib->handle = handle;
    lib->registerServer = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, "DllRegisterServer"));
    lib->unregisterServer = reinterpret_cast<DllUnregisterServerFn>(::dlsym(handle, "DllUnregisterServer"));
    lib->getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    lib->canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
    // Nothing owns the handle yet, so it has to be closed before the raise.
    if (!lib->registerServer || !lib->unregisterServer || !lib->getClassObject || !lib->canUnloadNow) {
        ::dlclose(handle);
        cannotCreate(QStringLiteral("library %1 is not a component library (entry points missing)").arg(path));
    }
    return *m_libraries.emplace(path, std::move(lib)).first->second;
}

// The lock is held while library and factory code runs. That code may call back into the registry
// on the same thread; other threads wait.
ComPtr<IUnknown> ComponentRegistry::createInstance(const Guid &clsid, const Guid &iid, const QString &what)
{
    std::lock_guard lock(m_mutex);
    ComPtr<IClassFactory> factory;
    if (auto it = m_inProcess.find(clsid); it != m_inProcess.end()) {
        // The copy holds its own reference, so the factory outlives a revoke made during the call
        // below.
        factory = it->second.second;
    } else {
        std::optional<RegistryFile::ClassEntry> entry;
        for (const QString &path : lookupPaths()) {
            RegistryFile file(path);
            file.load();
            // The first file that knows the class decides: if its library then fails to load,
            // later files are not tried.
            if ((entry = file.classEntry(clsid)))
                break;
        }
        if (!entry)
            cannotCreate(QStringLiteral("%1 is not registered (%2)").arg(describe(clsid, what), lookupPaths().join(QStringLiteral(", "))));
        Library &lib = load(entry->library);
        void *out = nullptr;
        const HResult r = lib.getClassObject(&clsid, &IClassFactory::iid, &out);
        // Any code of zero or above counts as success, so the pointer is checked as well.
        if (!hr::succeeded(r) || !out)
            cannotCreate(QStringLiteral("%1: library %2 gives no class object (%3)").arg(describe(clsid, what), lib.path, hex(r)));
        // The out-pointer already carries a reference for us. The ordinary constructor would add a
        // second one that nobody releases.
        factory = ComPtr<IClassFactory>::adopt(static_cast<IClassFactory *>(out));
    }
    void *object = nullptr;
    const HResult r = factory->createInstance(nullptr, iid, &object);
    if (!hr::succeeded(r) || !object)
        cannotCreate(QStringLiteral("%1 cannot be created for interface %2 (%3)").arg(describe(clsid, what), iid.toString(), hex(r)));
    // The factory hands out the interface asked for; hold it through the root interface.
    return ComPtr<IUnknown>::adopt(static_cast<IUnknown *>(object));
}

int ComponentRegistry::freeUnusedLibraries()
{
    std::lock_guard lock(m_mutex);
    int freed = 0;
    for (auto it = m_libraries.begin(); it != m_libraries.end();) {
        // Compared with Ok rather than tested by succeeded(), because hr::False is 1 and would
        // pass as success although it means the library is still in use.
        if (it->second->canUnloadNow() == hr::Ok) {
            ::dlclose(it->second->handle);
            // The handle lives in the entry, so erasing comes after dlclose; erase() also gives
            // the next valid iterator.
            it = m_libraries.erase(it);
            ++freed;
        } else {
            ++it;
        }
    }
    return freed;
}

// Cleans the path as load() does, so both use the same key. It never loads anything, and a
// relative path gives false.
bool ComponentRegistry::isLoaded(const QString &libraryPath) const
{
    std::lock_guard lock(m_mutex);
    return m_libraries.count(QDir::cleanPath(libraryPath)) != 0;
}

// The library remains loaded afterwards. A failing entry point raises its own result code, whereas
// a failure in load() raises CannotCreateObject.
void ComponentRegistry::registerServer(const QString &libraryPath)
{
    std::lock_guard lock(m_mutex);
    Library &lib = load(libraryPath);
    const HResult r = lib.registerServer();
    if (!hr::succeeded(r))
        raise(r, kSource, QStringLiteral("registering %1 failed (%2)").arg(lib.path, hex(r)));
}

// Loads the library if need be, so its file must still exist when it is unregistered.
void ComponentRegistry::unregisterServer(const QString &libraryPath)
{
    std::lock_guard lock(m_mutex);
    Library &lib = load(libraryPath);
    const HResult r = lib.unregisterServer();
    if (!hr::succeeded(r))
        raise(r, kSource, QStringLiteral("unregistering %1 failed (%2)").arg(lib.path, hex(r)));
}

} // namespace platform

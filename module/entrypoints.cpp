// The four entry points of the component library. No exception leaves them: every failure comes
// back as a result code.

#include "classfactory.h"
#include "host/hostinterfaces.h"
#include "identity.h"
#include "library.h"
#include "modulecontext.h"
#include "platform/com/entrypoints.h"
#include "platform/com/registry.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace {

using namespace logonspy;
using platform::HResult;

// The library's own absolute path, as the registry must name it.
QString libraryPath()
{
    Dl_info info{};
    // The address of a function in this library makes dladdr report the library itself, not the
    // host program that loaded it. A return of 0 means that no loaded object holds the address.
    if (!::dladdr(reinterpret_cast<void *>(&libraryPath), &info) || !info.dli_fname)
        return {};
    // Resolves symbolic links, and is empty when the file does not exist, so the caller's one
    // check for an empty path covers that case too.
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

// Loads what the registry file already holds, so that callers make their changes on top of it.
// Nothing is written until the caller saves.
platform::RegistryFile openRegistry()
{
    platform::RegistryFile file(platform::ComponentRegistry::instance().registryPath());
    file.load();
    return file;
}

} // namespace

COMPONENT_ENTRY HResult DllRegisterServer()
{
    try {
        const QString path = libraryPath();
        // Checked before the registry is opened, so a library that cannot find its own path
        // registers nothing.
        if (path.isEmpty())
            return platform::hr::SelfRegClass;
        auto file = openRegistry();
        file.setTypeLib(TypeLibId, QString::fromLatin1(TypeLibName), QString::fromLatin1(TypeLibVersion), path);
        file.setInterface(CommanderInterfaceId, QString::fromLatin1(CommanderInterfaceName), TypeLibId);
        // The class is listed with two interfaces: its own default one and the host's IModule,
        // through which commands arrive.
        file.setClass({CommanderClassId, QString::fromLatin1(CommanderClassName), QString::fromLatin1(CommanderProgId),
                       path, TypeLibId, {CommanderInterfaceId, host::IModule::iid}});
        // An exception in any step above skips this save.
        file.save();
        return platform::hr::Ok;
    } catch (...) {
        return platform::hr::SelfRegClass;
    }
}

// Works by identity alone and needs no library path, unlike registration.
COMPONENT_ENTRY HResult DllUnregisterServer()
{
    try {
        auto file = openRegistry();
        file.removeClass(CommanderClassId);
        file.removeInterface(CommanderInterfaceId);
        file.removeTypeLib(TypeLibId);
        file.save();
        return platform::hr::Ok;
    } catch (...) {
        return platform::hr::SelfRegClass;
    }
}

COMPONENT_ENTRY HResult DllGetClassObject(const platform::Guid *clsid, const platform::Guid *iid, void **object)
{
    // Must come first, because the next statement writes through this pointer. From there on, a
    // failing call leaves the caller with null.
    if (!object)
        return platform::hr::Pointer;
    *object = nullptr;
    if (!clsid || !iid)
        return platform::hr::Pointer;
    // Tested before the thread, because onModuleThread() makes the caller's thread the module's
    // own when nothing is alive; a request for a foreign class must not do that.
    if (*clsid != CommanderClassId)
        return platform::hr::ClassNotAvailable;
    // The module's objects and windows live on one thread; nothing is made for another.
    if (!library::onModuleThread())
        return platform::hr::WrongThread;
    try {
        // This local reference keeps the factory alive during the query. If the interface is not
        // supported, the factory goes on return and its count with it.
        const auto factory = platform::makeObject<CommanderFactory>(ModuleContext::acquire());
        return factory->queryInterface(*iid, object);
    } catch (...) {
        return platform::hr::Fail;
    }
}

// Asks no thread question, so polling from any thread never claims the module for that thread.
COMPONENT_ENTRY HResult DllCanUnloadNow()
{
    return library::canUnload() ? platform::hr::Ok : platform::hr::False;
}

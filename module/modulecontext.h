// The module context: the manager window instance and the host objects, kept between calls while
// any of the module's objects lives.
#pragma once

#include "host/hostservices.h"

#include <QPointer>

#include <memory>

class frmLogonSpy;

namespace logonspy {

// What the module keeps between calls: the manager window instance and the host objects created on
// first use (host::Services). One context serves every object of the module that is alive at the
// same time; it goes when the last of them lets go, and the next object gets a new one (so a new
// host, registered since, is met afresh).
//
// Ownership: shared (std::shared_ptr) by the library's class objects and cCommander objects. The
// context owns the window instance while no host has adopted it (taken it into its widget tree)
// and deletes it when it goes; each window shares the Services with the context, so that an
// adopted window that outlives the context can still reach the host. Destruction order: the
// module's own window, then the context's share of the Services (the last share releases the host
// objects). When the application object goes first, the context deletes the window it owns and
// releases the host objects then, while widgets still work. User-interface thread only.
class ModuleContext
{
public:
    // The context of the objects alive now, or a new one when there is none.
    static std::shared_ptr<ModuleContext> acquire();

    ModuleContext();
    ~ModuleContext();
    ModuleContext(const ModuleContext &) = delete;
    ModuleContext &operator=(const ModuleContext &) = delete;

    host::Services &services() { return *m_services; }

    // Hands the window instance (made when there is none) to `mainWindow.showChild` and keeps
    // what the host leaves in the reference as the instance. A window the host neither kept nor
    // adopted is deleted; one whose load failed is dropped (and deleted unless adopted), so that the
    // next call makes and loads a new one. Raises what ShowChild raises, and 13 when the host
    // leaves a window that is not a manager window.
    void showManager(host::IMainWindow &mainWindow);

private:
    static void applicationGoing();
    frmLogonSpy *windowToOffer();
    // Forgets `window` as the instance; deletes it when no host adopted it.
    void drop(const QPointer<frmLogonSpy> &window);

    std::shared_ptr<host::Services> m_services;
    QPointer<frmLogonSpy> m_window;
};

} // namespace logonspy

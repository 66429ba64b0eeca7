#pragma once

#include <QPointer>

class frmLogonSpy;

namespace logonspy {

// What the module keeps between calls: counts of its live objects and of server locks (so that the
// host knows when the library may go), and the one manager window.
namespace moduleState {
void objectCreated();
void objectDestroyed();
void lock(bool on);
bool canUnload();

// The manager window instance, created when asked for and there is none (the previous one was
// closed, or there never was one). The module holds no ownership: an adopted window belongs to
// the host, and closing it deletes it.
frmLogonSpy *managerWindow();
void setManagerWindow(frmLogonSpy *window);
} // namespace moduleState

} // namespace logonspy

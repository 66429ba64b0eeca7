#include "modulestate.h"

#include "manager/frmlogonspy.h"

#include <atomic>

namespace logonspy::moduleState {

namespace {
std::atomic<int> liveObjects{0};
std::atomic<int> locks{0};
QPointer<frmLogonSpy> window;
} // namespace

void objectCreated() { ++liveObjects; }
void objectDestroyed() { --liveObjects; }
void lock(bool on) { on ? ++locks : --locks; }

bool canUnload()
{
    // A window whose code lives in this library also keeps it loaded.
    return liveObjects == 0 && locks == 0 && window.isNull();
}

frmLogonSpy *managerWindow()
{
    if (!window)
        window = new frmLogonSpy;
    return window;
}

void setManagerWindow(frmLogonSpy *w) { window = w; }

} // namespace logonspy::moduleState

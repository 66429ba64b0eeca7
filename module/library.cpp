// The library's counts of live objects, windows and locks, and its user-interface thread, which
// decide when the host may unload it.
#include "library.h"

#include <mutex>
#include <thread>

namespace logonspy::library {

namespace {
// One lock for the counts and the thread, so that a claim never races a first object.
std::mutex stateMutex;
int liveObjects = 0;
int liveWindows = 0;
int locks = 0;
std::thread::id moduleThread;

bool nothingAlive() { return liveObjects == 0 && liveWindows == 0 && locks == 0; }
} // namespace

void objectCreated()
{
    const std::lock_guard guard(stateMutex);
    ++liveObjects;
}

void objectDestroyed()
{
    const std::lock_guard guard(stateMutex);
    --liveObjects;
}

void windowCreated()
{
    const std::lock_guard guard(stateMutex);
    ++liveWindows;
}

void windowDestroyed()
{
    const std::lock_guard guard(stateMutex);
    --liveWindows;
}

void lock(bool on)
{
    const std::lock_guard guard(stateMutex);
    on ? ++locks : --locks;
}

bool canUnload()
{
    const std::lock_guard guard(stateMutex);
    return nothingAlive();
}

bool onModuleThread()
{
    const std::lock_guard guard(stateMutex);
    if (nothingAlive())
        moduleThread = std::this_thread::get_id();
    return moduleThread == std::this_thread::get_id();
}

} // namespace logonspy::library

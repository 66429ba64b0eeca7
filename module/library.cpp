#include "library.h"

#include <atomic>

namespace logonspy::library {

namespace {
std::atomic<int> liveObjects{0};
std::atomic<int> liveWindows{0};
std::atomic<int> locks{0};
} // namespace

void objectCreated() { ++liveObjects; }
void objectDestroyed() { --liveObjects; }
void windowCreated() { ++liveWindows; }
void windowDestroyed() { --liveWindows; }
void lock(bool on) { on ? ++locks : --locks; }

bool canUnload() { return liveObjects == 0 && liveWindows == 0 && locks == 0; }

} // namespace logonspy::library

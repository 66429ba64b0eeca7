#pragma once

// What the library itself keeps while it is loaded: the counts that DllCanUnloadNow answers from.
// Everything the module keeps between calls lives in its ModuleContext, not here.
namespace logonspy::library {

// Class objects and cCommander objects.
void objectCreated();
void objectDestroyed();
// Manager windows, adopted by a host or not: their code lives in this library.
void windowCreated();
void windowDestroyed();
void lock(bool on);

// True when no object, no window and no server lock of the library is alive.
bool canUnload();

} // namespace logonspy::library

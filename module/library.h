#pragma once

// What the library itself keeps while it is loaded: the counts that DllCanUnloadNow answers from,
// and the thread the module lives on. Everything the module keeps between calls lives in its
// ModuleContext, not here.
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

// Whether the calling thread may use the module: the thread its first object was made on, for as
// long as anything of it is alive. When nothing is, the calling thread becomes that thread. Its
// windows are widgets, which live on one thread only.
bool onModuleThread();

} // namespace logonspy::library

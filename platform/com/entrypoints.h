// The four entry points that every in-process component library exports with C linkage.
// None of them lets an exception out: failures come back as result codes.
#pragma once

#include "unknown.h"

extern "C" {
using DllRegisterServerFn = platform::HResult (*)();
using DllUnregisterServerFn = platform::HResult (*)();
// Hands out the class object (factory) for `clsid`; ClassNotAvailable for a class it does not serve.
using DllGetClassObjectFn = platform::HResult (*)(const platform::Guid *clsid, const platform::Guid *iid, void **object);
// Ok when no object of the library is alive and no lock is held, False otherwise.
using DllCanUnloadNowFn = platform::HResult (*)();
}

#define COMPONENT_ENTRY extern "C" __attribute__((visibility("default")))

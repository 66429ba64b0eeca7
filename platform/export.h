#pragma once

// The platform is one shared library that every host and module in a process links against,
// so that they share one component registry, one error type and one set of run-time type ids.
#define PLATFORM_EXPORT __attribute__((visibility("default")))

#pragma once

// The platform is one shared library that every host and module in a process links against,
// so that they share one component registry, one error type and one set of run-time type ids.
#define PLATFORM_EXPORT __attribute__((visibility("default")))

// Every header of the platform and the host contract is C++20 (constexpr identities, <compare>).
#if !defined(__cplusplus) || __cplusplus < 202002L
#error "the Quarn platform headers need C++20 (compile with -std=c++20 or later)"
#endif

// VORTELLE_ASAN is 1 in builds with the address sanitizer (gcc says so with
// __SANITIZE_ADDRESS__, clang through __has_feature): tests that cap a
// process's address space, which the sanitizer's shadow memory would fill,
// skip themselves there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VORTELLE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORTELLE_ASAN 1
#endif
#endif

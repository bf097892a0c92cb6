// CPU time of the whole process, all its threads together: on the software
// rasteriser most of a frame's work runs on the driver's own threads, which the
// benchmark library's CPU column (the calling thread's) does not see. On a shared,
// loaded machine it also moves far less from run to run than the wall time does.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <ctime>
#endif

namespace vortelle::bench {

inline double processCpuMilliseconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    const auto ticks = [](const FILETIME& t) {
        return double((unsigned long long)t.dwHighDateTime << 32 | t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 1.0e4;  // 100 ns ticks
#else
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1.0e3 + double(t.tv_nsec) / 1.0e6;
#endif
}

}  // namespace vortelle::bench

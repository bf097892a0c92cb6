// Names and priorities of the engine's own threads (platform/os: POSIX and
// Windows forms). Threads themselves, locks, sleeps and clocks come from the
// C++ standard library.
#pragma once

namespace vortelle::os {

// Shown by debuggers and profilers; best effort.
void setCurrentThreadName(const char* name);

// Raising a thread's priority needs privileges most users lack on POSIX
// systems; the thread then keeps the normal one.
enum class ThreadPriority { normal, aboveNormal, highest };
void setCurrentThreadPriority(ThreadPriority priority);

// Sleeps for about `ms` milliseconds, at a resolution of a millisecond where
// the system can: frame limiters sleep 1 ms at a time.
void sleepMilliseconds(int ms);

}  // namespace vortelle::os

// A counter a thread can sleep on until another thread moves it: how the
// plug-in's render thread sleeps while there is nothing to show and wakes for
// the host's next request or its release.
//
//     const std::uint32_t seen = wake.current();
//     ... read the flags ...
//     wake.waitWhile(seen);   // returns at once if notify() came after current()
//
// A condition variable whose waiter checks the count under its mutex, not
// std::atomic::wait. Where the platform has no futex (mingw-w64's libstdc++ for
// the Windows plug-in) that wait reads the value outside the lock it then
// sleeps under, so a notify landing in between is lost and the waiter sleeps
// on; a release then joined a render thread that never woke.
//
// The lock is taken only when the waiter sleeps or may be about to: notify()
// checks for a sleeper after moving the count, and the waiter counts itself
// before it checks the count, so one of the two always sees the other. The
// host's parameter and audio calls and every render turn stay off the lock.
//
// The lock and condition are the platform's own (wake_signal.cpp). On Windows
// they are the system's slim lock and condition variable, which hold no
// handles: the mingw runtime's mutex makes a process-wide handle the first
// time a thread blocks on one, at whichever host life that first happens.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace vortelle {

class WakeSignal {
  public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    std::uint32_t current() const { return count_.load(); }
    void notify();
    // Sleeps until the count is no longer `seen`.
    void waitWhile(std::uint32_t seen);

  private:
    struct Sleep;

    std::atomic<std::uint32_t> count_{0};
    std::atomic<int> sleepers_{0};
    std::unique_ptr<Sleep> sleep_;
};

}  // namespace vortelle

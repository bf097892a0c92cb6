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
// The mutex is taken only when the waiter sleeps or may be about to: notify()
// checks for a sleeper after moving the count, and the waiter counts itself
// before it checks the count, so one of the two always sees the other. The
// host's parameter and audio calls and every render turn stay off the lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vortelle {

class WakeSignal {
  public:
    std::uint32_t current() const { return count_.load(); }

    void notify() {
        count_.fetch_add(1);
        if (sleepers_.load() == 0) return;
        // Waits out a waiter between its check of the count and its sleep.
        { std::lock_guard<std::mutex> lock(mutex_); }
        moved_.notify_all();
    }

    // Sleeps until the count is no longer `seen`.
    void waitWhile(std::uint32_t seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        sleepers_.fetch_add(1);
        moved_.wait(lock, [&] { return count_.load() != seen; });
        sleepers_.fetch_sub(1);
    }

  private:
    std::atomic<std::uint32_t> count_{0};
    std::atomic<int> sleepers_{0};
    std::mutex mutex_;
    std::condition_variable moved_;
};

}  // namespace vortelle

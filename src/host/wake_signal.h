// A counter a thread can sleep on until another thread moves it: how the
// plug-in's render thread sleeps while there is nothing to show and wakes for
// the host's next request or its release.
//
//     const std::uint32_t seen = wake.current();
//     ... read the flags ...
//     wake.waitWhile(seen);   // returns at once if notify() came after current()
//
// A mutex and a condition variable, not std::atomic::wait. Where the platform
// has no futex (mingw-w64's libstdc++ for the Windows plug-in) that wait reads
// the value outside the lock it then sleeps under, so a notify landing in
// between is lost and the waiter sleeps on; a release then joined a render
// thread that never woke. Here the count is read and changed under the lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vortelle {

class WakeSignal {
  public:
    std::uint32_t current() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

    void notify() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
        }
        moved_.notify_all();
    }

    // Sleeps until the count is no longer `seen`.
    void waitWhile(std::uint32_t seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        moved_.wait(lock, [&] { return count_ != seen; });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable moved_;
    std::uint32_t count_ = 0;
};

}  // namespace vortelle

// The wake signal's lock and condition: the system's slim ones on Windows, the
// standard library's elsewhere (host/wake_signal.h says why).
#include "host/wake_signal.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#endif

namespace vortelle {

#if defined(_WIN32)

struct WakeSignal::Sleep {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE moved = CONDITION_VARIABLE_INIT;
};

void WakeSignal::notify() {
    count_.fetch_add(1);
    if (sleepers_.load() == 0) return;
    // Waits out a waiter between its check of the count and its sleep.
    AcquireSRWLockExclusive(&sleep_->lock);
    ReleaseSRWLockExclusive(&sleep_->lock);
    WakeAllConditionVariable(&sleep_->moved);
}

void WakeSignal::waitWhile(std::uint32_t seen) {
    AcquireSRWLockExclusive(&sleep_->lock);
    sleepers_.fetch_add(1);  // before the check: see notify()
    while (count_.load() == seen)
        SleepConditionVariableSRW(&sleep_->moved, &sleep_->lock, INFINITE, 0);
    sleepers_.fetch_sub(1);
    ReleaseSRWLockExclusive(&sleep_->lock);
}

#else

struct WakeSignal::Sleep {
    std::mutex lock;
    std::condition_variable moved;
};

void WakeSignal::notify() {
    count_.fetch_add(1);
    if (sleepers_.load() == 0) return;
    // Waits out a waiter between its check of the count and its sleep.
    { std::lock_guard<std::mutex> hold(sleep_->lock); }
    sleep_->moved.notify_all();
}

void WakeSignal::waitWhile(std::uint32_t seen) {
    std::unique_lock<std::mutex> hold(sleep_->lock);
    sleepers_.fetch_add(1);  // before the check: see notify()
    sleep_->moved.wait(hold, [&] { return count_.load() != seen; });
    sleepers_.fetch_sub(1);
}

#endif

WakeSignal::WakeSignal() : sleep_(std::make_unique<Sleep>()) {}

WakeSignal::~WakeSignal() = default;

}  // namespace vortelle

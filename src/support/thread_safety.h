// Thread rules the compiler checks. Clang's thread-safety analysis
// (-Wthread-safety, on in every clang build) reads these annotations: data
// marked VORTELLE_GUARDED_BY(lock) may only be touched while that lock is held,
// a function marked VORTELLE_REQUIRES(lock) only called with it held, one
// marked VORTELLE_EXCLUDES(lock) only without. Other compilers ignore them.
//
// Two kinds of capability exist:
//   Mutex        a std::mutex the analysis understands; hold it with MutexLock
//                (std::lock_guard and std::unique_lock still work on it, but
//                the analysis does not see through them).
//   ThreadRole   "this runs on thread X" for data that one thread owns without
//                a lock; a function states its thread with onThread(role).
#pragma once

#include <mutex>

#if defined(__clang__)
#define VORTELLE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VORTELLE_THREAD_ANNOTATION(x)
#endif

#define VORTELLE_CAPABILITY(name) VORTELLE_THREAD_ANNOTATION(capability(name))
#define VORTELLE_SCOPED_CAPABILITY VORTELLE_THREAD_ANNOTATION(scoped_lockable)
#define VORTELLE_GUARDED_BY(x) VORTELLE_THREAD_ANNOTATION(guarded_by(x))
#define VORTELLE_REQUIRES(...) VORTELLE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VORTELLE_EXCLUDES(...) VORTELLE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VORTELLE_ACQUIRE(...) VORTELLE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VORTELLE_RELEASE(...) VORTELLE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VORTELLE_RETURN_CAPABILITY(x) VORTELLE_THREAD_ANNOTATION(lock_returned(x))
#define VORTELLE_ASSERT_CAPABILITY(x) VORTELLE_THREAD_ANNOTATION(assert_capability(x))
#define VORTELLE_NO_THREAD_SAFETY_ANALYSIS VORTELLE_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace vortelle {

// A std::mutex (so it still binds where one is expected) whose lock and
// unlock the analysis tracks.
class VORTELLE_CAPABILITY("mutex") Mutex : public std::mutex {
  public:
    void lock() VORTELLE_ACQUIRE() { std::mutex::lock(); }
    void unlock() VORTELLE_RELEASE() { std::mutex::unlock(); }
    // States, for the analysis, that the caller holds the lock where it cannot
    // see that (a callback run inside a locked scope); checks nothing.
    void assertHeld() const VORTELLE_ASSERT_CAPABILITY(this) {}
};

// Holds a Mutex for the scope.
class VORTELLE_SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) VORTELLE_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() VORTELLE_RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    Mutex& mutex_;
};

// The thread that owns some data; a marker with no state.
struct VORTELLE_CAPABILITY("thread role") ThreadRole {};

// States that the caller runs on role's thread, for the analysis; it checks
// nothing at run time.
inline void onThread(const ThreadRole& role) VORTELLE_ASSERT_CAPABILITY(role) { (void)role; }

}  // namespace vortelle

#include "platform/os/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace vortelle::os {

void setCurrentThreadName(const char* name) {
    // Linux keeps 15 bytes of a thread's name.
    char shortName[16] = {};
    std::strncpy(shortName, name, sizeof shortName - 1);
    (void)pthread_setname_np(pthread_self(), shortName);
}

void setCurrentThreadPriority(ThreadPriority priority) {
    // Nice values of this thread alone (Linux gives each thread its own).
    int nice = 0;
    switch (priority) {
        case ThreadPriority::normal:
            nice = 0;
            break;
        case ThreadPriority::aboveNormal:
            nice = -5;
            break;
        case ThreadPriority::highest:
            nice = -10;
            break;
    }
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
}

void sleepMilliseconds(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace vortelle::os

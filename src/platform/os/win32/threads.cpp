#include "platform/os/threads.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <timeapi.h>

#include "platform/os/win32/wide.h"

namespace vortelle::os {

void setCurrentThreadName(const char* name) {
    // SetThreadDescription is there from Windows 10 1607 on; looked up so
    // that older systems simply keep unnamed threads.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set) {
        (void)set(GetCurrentThread(), toWide(name).c_str());
    }
}

void setCurrentThreadPriority(ThreadPriority priority) {
    int level = THREAD_PRIORITY_NORMAL;
    switch (priority) {
        case ThreadPriority::normal:
            level = THREAD_PRIORITY_NORMAL;
            break;
        case ThreadPriority::aboveNormal:
            level = THREAD_PRIORITY_ABOVE_NORMAL;
            break;
        case ThreadPriority::highest:
            level = THREAD_PRIORITY_HIGHEST;
            break;
    }
    (void)SetThreadPriority(GetCurrentThread(), level);
}

void sleepMilliseconds(int ms) {
    // Windows wakes sleepers at its timer tick, 15.6 ms unless a process asks
    // for 1 ms, so a 1 ms limiter step would sleep a whole tick. Wine's sleeps
    // are precise already: no test here can show the difference, only a run
    // on Windows itself.
    timeBeginPeriod(1);
    Sleep(static_cast<DWORD>(ms));
    timeEndPeriod(1);
}

}  // namespace vortelle::os

// Pages for native expression code from VirtualAlloc, with the code's
// unwind information registered so that stack walks (debuggers, crash
// reporters, profilers) and exception dispatch pass through generated frames.
#if defined(_WIN32)

#include <windows.h>

#include "expr/x86_64_pages.h"

namespace vortelle::pages {

std::size_t pageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize > 0 ? info.dwPageSize : 4096;
}

void* mapReadWrite(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

bool protectReadExecute(void* base, std::size_t bytes) {
    DWORD previous = 0;
    if (!VirtualProtect(base, bytes, PAGE_EXECUTE_READ, &previous)) return false;
    return FlushInstructionCache(GetCurrentProcess(), base, bytes) != 0;
}

void unmap(void* base, std::size_t) { VirtualFree(base, 0, MEM_RELEASE); }

// The entry lives in the sealed pages, so the system reads it there and no
// one can change it afterwards.
bool addFunctionTable(const void* entry, const void* base) {
    auto* function = static_cast<RUNTIME_FUNCTION*>(const_cast<void*>(entry));
    return RtlAddFunctionTable(function, 1, reinterpret_cast<DWORD64>(base)) != 0;
}

void deleteFunctionTable(const void* entry) {
    RtlDeleteFunctionTable(static_cast<RUNTIME_FUNCTION*>(const_cast<void*>(entry)));
}

}  // namespace vortelle::pages

#endif  // _WIN32

// Pages for native expression code from mmap.
#if !defined(_WIN32)

#include <sys/mman.h>
#include <unistd.h>

#include "expr/x86_64_pages.h"

namespace vortelle::pages {

std::size_t pageSize() {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

void* mapReadWrite(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// x86 keeps instruction fetches coherent with the writes before mprotect.
bool protectReadExecute(void* base, std::size_t bytes) {
    return mprotect(base, bytes, PROT_READ | PROT_EXEC) == 0;
}

void unmap(void* base, std::size_t bytes) { munmap(base, bytes); }

// Nothing here walks System V code through a registered table.
bool addFunctionTable(const void*, const void*) { return true; }
void deleteFunctionTable(const void*) {}

}  // namespace vortelle::pages

#endif  // !_WIN32

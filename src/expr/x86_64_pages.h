// The system calls behind ExecutableMemory, one source file per platform:
// x86_64_pages_posix.cpp (mmap) and x86_64_pages_windows.cpp (VirtualAlloc).
#pragma once

#include <cstddef>

namespace vortelle::pages {

std::size_t pageSize();
// `bytes` (a multiple of the page size) of fresh read-write pages; null when
// the system refuses.
void* mapReadWrite(std::size_t bytes);
// Switches the whole range to read-execute and makes the processor see the
// new instructions.
bool protectReadExecute(void* base, std::size_t bytes);
void unmap(void* base, std::size_t bytes);

// Registers the function table entry at `entry`, whose addresses count from
// `base`, for stack walks and exception dispatch; true where the system needs
// no such table.
bool addFunctionTable(const void* entry, const void* base);
void deleteFunctionTable(const void* entry);

}  // namespace vortelle::pages

// Aligned allocation (platform/os: POSIX and Windows forms).
#pragma once

#include <cstddef>

namespace vortelle::os {

// Memory aligned to `alignment` (a power of two), freed with alignedFree.
void* alignedAlloc(std::size_t alignment, std::size_t bytes);
void alignedFree(void* memory);

}  // namespace vortelle::os

#include "platform/os/memory.h"

#include <cstdlib>

namespace vortelle::os {

void* alignedAlloc(std::size_t alignment, std::size_t bytes) {
    // aligned_alloc needs a size that is a whole number of alignments.
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded ? rounded : alignment);
}

void alignedFree(void* memory) { std::free(memory); }

}  // namespace vortelle::os

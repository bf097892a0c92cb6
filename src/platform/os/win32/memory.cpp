#include "platform/os/memory.h"

#include <malloc.h>

namespace vortelle::os {

void* alignedAlloc(std::size_t alignment, std::size_t bytes) {
    return _aligned_malloc(bytes ? bytes : alignment, alignment);
}

void alignedFree(void* memory) { _aligned_free(memory); }

}  // namespace vortelle::os

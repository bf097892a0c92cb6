// Executable memory for native expression code: mmap, write, then read-execute.
#include "expr/x86_64_executable_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace vortelle {

namespace {

std::size_t pageSize() {
    long size = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, which the cast would turn into a huge page size.
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

}  // namespace

ExecutableMemory::~ExecutableMemory() { release(); }

// Emptying the source leaves one owner, so its destructor does not unmap the pages again.
ExecutableMemory::ExecutableMemory(ExecutableMemory&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      sealed_(std::exchange(other.sealed_, false)) {}

ExecutableMemory& ExecutableMemory::operator=(ExecutableMemory&& other) noexcept {
    // Without this test, self-assignment would unmap the code it should keep.
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
        sealed_ = std::exchange(other.sealed_, false);
    }
    return *this;
}

bool ExecutableMemory::reserve(std::size_t bytes) {
    release();
    const std::size_t page = pageSize();
    // The upper bound keeps the rounding sum below from wrapping.
    if (bytes == 0 || bytes > SIZE_MAX - page) return false;
    // With 4096-byte pages, 4097 becomes 8192 / 4096 * 4096 = 8192.
    const std::size_t rounded = (bytes + page - 1) / page * page;
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    base_ = static_cast<std::uint8_t*>(p);
    size_ = rounded;
    return true;
}

bool ExecutableMemory::seal() {
    if (base_ == nullptr) return false;
    // On failure the mapping stays owned and unsealed.
    if (mprotect(base_, size_, PROT_READ | PROT_EXEC) != 0) return false;
    sealed_ = true;
    return true;
}

// Clearing the fields makes a repeated call do nothing and lets reserve start afresh.
void ExecutableMemory::release() {
    if (base_ != nullptr) munmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
    sealed_ = false;
}

}  // namespace vortelle

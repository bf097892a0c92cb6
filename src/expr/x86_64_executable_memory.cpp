// Executable memory for native expression code: map, write, then read-execute.
#include "expr/x86_64_executable_memory.h"

#include <cstdint>
#include <new>
#include <utility>

#include "expr/x86_64_pages.h"

namespace vortelle {

ExecutableMemory::~ExecutableMemory() { release(); }

ExecutableMemory::ExecutableMemory(ExecutableMemory&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      sealed_(std::exchange(other.sealed_, false)),
      functionTables_(std::exchange(other.functionTables_, {})) {}

ExecutableMemory& ExecutableMemory::operator=(ExecutableMemory&& other) noexcept {
    if (this != &other) {
        release();
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
        sealed_ = std::exchange(other.sealed_, false);
        functionTables_ = std::exchange(other.functionTables_, {});
    }
    return *this;
}

bool ExecutableMemory::reserve(std::size_t bytes) {
    release();
    const std::size_t page = pages::pageSize();
    if (bytes == 0 || bytes > SIZE_MAX - page) return false;
    const std::size_t rounded = (bytes + page - 1) / page * page;
    void* p = pages::mapReadWrite(rounded);
    if (p == nullptr) return false;
    base_ = static_cast<std::uint8_t*>(p);
    size_ = rounded;
    return true;
}

bool ExecutableMemory::seal() {
    if (base_ == nullptr) return false;
    if (!pages::protectReadExecute(base_, size_)) return false;
    sealed_ = true;
    return true;
}

bool ExecutableMemory::addFunctionTable(std::size_t base, std::size_t entry) {
    if (!sealed_ || base >= size_ || entry >= size_) return false;
    try {
        functionTables_.push_back(entry);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (pages::addFunctionTable(base_ + entry, base_ + base)) return true;
    functionTables_.pop_back();
    return false;
}

void ExecutableMemory::release() {
    for (std::size_t entry : functionTables_) pages::deleteFunctionTable(base_ + entry);
    functionTables_.clear();
    if (base_ != nullptr) pages::unmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
    sealed_ = false;
}

}  // namespace vortelle

// Executable memory for native expression code.
//
// Pages come straight from mmap: they are read-write while the code is copied
// in and are then switched to read-execute, so no page is ever writable and
// executable at the same time. The mapping is released with the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vortelle {

class ExecutableMemory {
  public:
    ExecutableMemory() = default;
    ~ExecutableMemory();
    ExecutableMemory(const ExecutableMemory&) = delete;
    ExecutableMemory& operator=(const ExecutableMemory&) = delete;
    ExecutableMemory(ExecutableMemory&& other) noexcept;
    ExecutableMemory& operator=(ExecutableMemory&& other) noexcept;

    // Maps at least `bytes` bytes read-write; false when the system refuses.
    bool reserve(std::size_t bytes);
    // Switches the whole mapping to read-execute; no write is possible afterwards.
    bool seal();

    std::uint8_t* data() const { return base_; }
    std::size_t size() const { return size_; }
    bool sealed() const { return sealed_; }

  private:
    void release();

    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    bool sealed_ = false;
};

}  // namespace vortelle

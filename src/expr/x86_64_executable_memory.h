// Executable memory for native expression code.
//
// Pages come straight from the system (mmap, or VirtualAlloc on Windows):
// they are read-write while the code is copied in and are then switched to
// read-execute, so no page is ever writable and executable at the same time.
// The mapping is released with the object. The system calls are in
// x86_64_pages.h, one source file per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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
    // Registers the function table entry at offset `entry` (on Windows a
    // RUNTIME_FUNCTION, its addresses counting from offset `base`), so that
    // stack walks and exception dispatch pass through the code it names.
    // Registered until the mapping is released. Only once sealed; where the
    // system needs no such table it does nothing.
    bool addFunctionTable(std::size_t base, std::size_t entry);

    std::uint8_t* data() const { return base_; }
    std::size_t size() const { return size_; }
    bool sealed() const { return sealed_; }

  private:
    void release();

    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
    bool sealed_ = false;
    std::vector<std::size_t> functionTables_;  // the entries registered
};

}  // namespace vortelle

// A short text one thread writes and others read at any time, without a lock
// and without a data race: a sequence lock over bytes that are themselves
// atomic. The writer makes the count odd, writes, and makes it even again; a
// reader copies the bytes and keeps the copy only when the count was even and
// unchanged across the copy. A reader therefore never sees a text that is half
// old and half new, and every copy is zero-terminated.
//
// The bytes are stored with release and loaded with acquire order (plain moves
// on x86): a reader that sees a byte of a new text then also sees the odd count
// the writer set before it, so its final check fails and it copies again. No
// fences are needed, which ThreadSanitizer could not follow.
//
// The render thread publishes the name of the preset the engine loaded; the
// host's draw call takes it into the host's parameter variable.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vortelle {

template <std::size_t Size>
class PublishedText {
  public:
    // One writer thread. `text` is copied up to its terminator or Size - 1 bytes.
    void publish(const char* text) {
        const std::uint32_t start = sequence_.fetch_add(1, std::memory_order_acquire);
        std::size_t i = 0;
        for (; i + 1 < Size && text[i] != '\0'; ++i)
            bytes_[i].store(text[i], std::memory_order_release);
        bytes_[i].store('\0', std::memory_order_release);
        sequence_.store(start + 2, std::memory_order_release);
    }

    // Any thread. Copies the latest whole text into `out` (Size bytes) and
    // returns its sequence number, which changes with every publication.
    std::uint32_t read(char* out) const {
        for (;;) {
            const std::uint32_t before = sequence_.load(std::memory_order_acquire);
            if (before & 1u) continue;
            for (std::size_t i = 0; i < Size; ++i) {
                out[i] = bytes_[i].load(std::memory_order_acquire);
                if (out[i] == '\0') break;
            }
            out[Size - 1] = '\0';
            if (sequence_.load(std::memory_order_acquire) == before) return before;
        }
    }

    // Any thread: the sequence number of the latest publication (0: none).
    std::uint32_t sequence() const { return sequence_.load(std::memory_order_acquire); }

  private:
    std::array<std::atomic<char>, Size> bytes_{};
    std::atomic<std::uint32_t> sequence_{0};
};

}  // namespace vortelle

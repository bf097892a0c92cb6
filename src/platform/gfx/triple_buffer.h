// Whole frames handed from one producer thread to one consumer thread without a lock: three
// slots of one size, one the producer's, one the consumer's and one in the middle. The
// producer fills its slot and swaps it with the middle one, marking it fresh; the consumer,
// when the middle one is fresh, swaps it with its own. Neither ever sees the slot the other
// holds, so a frame is never torn, and the consumer always takes the newest frame
// published, never one older than it had. Both swaps are one exchange, acquire and release
// at once: the producer's releases the frame's bytes to the consumer's exchange that takes
// it, and the consumer's releases the slot it gives back to the producer's next exchange,
// before the producer writes into that slot again. The copy channel of the Direct3D 11 form
// carries its frames in one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vortelle::gfx {

class TripleBuffer {
  public:
    explicit TripleBuffer(size_t bytes) {
        for (std::vector<uint8_t>& slot : slots_) slot.assign(bytes, 0);
    }
    TripleBuffer(const TripleBuffer&) = delete;
    TripleBuffer& operator=(const TripleBuffer&) = delete;

    size_t bytes() const { return slots_[0].size(); }

    // Producer: the slot to fill with a whole frame, then publish() hands it over.
    uint8_t* writeSlot() { return slots_[back_].data(); }
    void publish() {
        const uint32_t old = middle_.exchange(uint32_t(back_) | kFresh, std::memory_order_acq_rel);
        back_ = int(old & kIndex);
    }

    // Consumer: the frame published last, if it came after the previous take; else null.
    // The bytes stay as they are until the next take.
    const uint8_t* takeNewest() {
        // Only the producer sets the mark and only this side clears it, so once seen it
        // stays until the exchange, which may pick up a newer frame still.
        if (!(middle_.load(std::memory_order_relaxed) & kFresh)) return nullptr;
        const uint32_t old = middle_.exchange(uint32_t(front_), std::memory_order_acq_rel);
        front_ = int(old & kIndex);
        return slots_[front_].data();
    }

  private:
    static constexpr uint32_t kIndex = 3;
    static constexpr uint32_t kFresh = 4;
    std::vector<uint8_t> slots_[3];
    std::atomic<uint32_t> middle_{1};  // the middle slot's index, and kFresh
    int back_ = 0;                     // the producer's alone
    int front_ = 2;                    // the consumer's alone
};

}  // namespace vortelle::gfx

// The lock-free hand-over of whole frames between two threads: a consumer taking frames
// while the producer publishes as fast as it can never sees a torn frame or an older one,
// and has the last frame once the producer stops.
#include "platform/gfx/triple_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace vortelle::gfx {
namespace {

constexpr size_t kWords = 64;

void fill(TripleBuffer& buffer, uint32_t frame) {
    uint32_t words[kWords];
    for (uint32_t& w : words) w = frame;
    std::memcpy(buffer.writeSlot(), words, sizeof words);
}

// The frame a slot holds, or 0 when its words are not all of one frame.
uint32_t frameIn(const uint8_t* slot) {
    uint32_t words[kWords];
    std::memcpy(words, slot, sizeof words);
    for (uint32_t w : words) {
        if (w != words[0]) return 0;
    }
    return words[0];
}

TEST(TripleBuffer, TakesOnlyWhatIsNewAndKeepsItsFrameMeanwhile) {
    TripleBuffer buffer(kWords * 4);
    EXPECT_EQ(buffer.takeNewest(), nullptr);
    fill(buffer, 1);
    buffer.publish();
    fill(buffer, 2);
    buffer.publish();
    const uint8_t* taken = buffer.takeNewest();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(frameIn(taken), 2u);  // the newest; frame 1 was passed over
    EXPECT_EQ(buffer.takeNewest(), nullptr);
    // The producer goes on; what was taken stays as it was until the next take.
    for (uint32_t frame = 3; frame <= 5; ++frame) {
        fill(buffer, frame);
        buffer.publish();
        EXPECT_EQ(frameIn(taken), 2u);
    }
    taken = buffer.takeNewest();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(frameIn(taken), 5u);
}

TEST(TripleBuffer, FramesTakenOnAnotherThreadAreWholeNewerAndTheLastArrives) {
    constexpr uint32_t kFrames = 20000;
    TripleBuffer buffer(kWords * 4);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            fill(buffer, frame);
            buffer.publish();
        }
        done = true;
    });
    uint32_t last = 0, taken = 0;
    bool whole = true, newer = true;
    while (whole && newer) {
        const bool finished = done.load();
        if (const uint8_t* slot = buffer.takeNewest()) {
            const uint32_t frame = frameIn(slot);
            whole = frame != 0;
            newer = frame > last;
            last = frame;
            ++taken;
        } else if (finished) {
            break;
        }
    }
    producer.join();
    EXPECT_TRUE(whole) << "a torn frame after frame " << last;
    EXPECT_TRUE(newer) << "frame " << last << " again or older";
    EXPECT_EQ(last, kFrames);
    EXPECT_GE(taken, 1u);
}

}  // namespace
}  // namespace vortelle::gfx

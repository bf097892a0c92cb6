// The block hand-over under load: an audio thread pushes blocks in chunks of
// changing size while a render thread keeps taking the latest one. Every
// block is made of one constant input level, so a block mixed from two
// hand-overs shows up as samples that do not fit the level of its centre.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/audio_intake.h"

namespace vortelle {
namespace {

constexpr int kBlocks = 6000;
constexpr int kLevels = 100;

float levelOf(int block) { return static_cast<float>(block % kLevels + 1) / kLevels; }

TEST(AudioIntakeThreads, RenderThreadNeverSeesATornBlock) {
    AudioIntake intake;
    // The expected block for every level, to check reads against.
    std::vector<AudioBlock> expected(kLevels);
    for (int l = 0; l < kLevels; ++l) {
        for (int n = 0; n < 576; ++n) {
            expected[l][n] = AudioIntake::toSampleByte(levelOf(l) * intake.window()[n]);
        }
    }

    std::atomic<bool> done{false};
    // Every so many blocks the audio thread waits until the render thread has
    // read again, so a loaded machine cannot let the stream finish unobserved.
    std::atomic<int> readCount{0};
    constexpr std::int64_t kSyncFrames = std::int64_t{576} * 251;
    std::thread audio([&] {
        // The whole stream, one stereo frame per output sample at 44.1 kHz.
        std::vector<float> stream;
        stream.reserve(2 * 576 * kLevels);
        for (int b = 0; b < kLevels; ++b) {
            for (int n = 0; n < 576; ++n) stream.insert(stream.end(), {levelOf(b), levelOf(b)});
        }
        const std::int64_t totalFrames = std::int64_t{576} * kBlocks;
        const std::int64_t streamFrames = std::int64_t{576} * kLevels;
        std::int64_t sent = 0;
        std::uint32_t chunk = 1;
        std::int64_t nextSync = kSyncFrames;
        while (sent < totalFrames) {
            if (sent >= nextSync) {
                const int seen = readCount.load(std::memory_order_acquire);
                while (readCount.load(std::memory_order_acquire) < seen + 2)
                    std::this_thread::yield();
                nextSync += kSyncFrames;
            }
            chunk = chunk * 1103515245u + 12345u;
            std::int64_t n = 1 + (chunk >> 16) % 1500;
            const std::int64_t at = sent % streamFrames;
            n = std::min({n, totalFrames - sent, streamFrames - at});
            intake.submit(stream.data() + 2 * at, static_cast<std::int32_t>(n), 44100);
            sent += n;
        }
        const float tail[2] = {0.0f, 0.0f};
        intake.submit(tail, 1, 44100);
        done.store(true, std::memory_order_release);
    });

    int reads = 0;
    int changes = 0;
    std::uint8_t lastCentre = 0;
    bool lastWasChecked = false;
    while (!done.load(std::memory_order_acquire) || !lastWasChecked) {
        lastWasChecked = done.load(std::memory_order_acquire);
        const AudioBlock& block = intake.engineWave();
        ++reads;
        readCount.store(reads, std::memory_order_release);
        const std::uint8_t centre = block[288];
        if (centre == 0) continue;  // nothing handed over yet
        const int level = static_cast<int>(centre) * kLevels / 127;
        int match = -1;
        for (int l = std::max(0, level - 2); l <= std::min(kLevels - 1, level + 2); ++l) {
            if (expected[l][288] == centre) match = l;
        }
        ASSERT_GE(match, 0) << "centre sample " << int(centre) << " fits no level";
        ASSERT_EQ(block, expected[match]) << "torn block at read " << reads;
        if (centre != lastCentre) ++changes;
        lastCentre = centre;
    }
    audio.join();
    EXPECT_EQ(intake.engineWave(), expected[(kBlocks - 1) % kLevels]) << "the last block arrives";
    EXPECT_GT(changes, 10) << "the render thread saw blocks change while it read";
}

}  // namespace
}  // namespace vortelle

// Turns the host's audio stream into the blocks the engine analyses: 576 mono
// signed 8-bit samples at about 22,050 per second, each weighted by a Nuttall
// window over the block. The host's audio thread calls submit(); the render
// thread takes the latest complete block with engineWave().
//
// The hand-over is a triple buffer with one atomic word: the audio thread
// fills its own buffer and publishes it by exchange, the render thread takes
// the newest published buffer by exchange. Neither side waits, locks or
// allocates, and the engine never sees a block that is half old, half new.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/plugin_shell.h"
#include "support/thread_safety.h"

namespace vortelle {

class AudioIntake {
  public:
    static constexpr int kBlockSamples = int(kWaveSamples);
    // Samples per second the engine's analysis is tuned for.
    static constexpr double kEngineRate = 22050.0;
    // A full-scale windowed value maps to this sample value.
    static constexpr float kSampleGain = 127.0f;

    AudioIntake();
    AudioIntake(const AudioIntake&) = delete;
    AudioIntake& operator=(const AudioIntake&) = delete;

    // Audio thread. `buffer` holds `count` stereo frames of interleaved
    // floats at `sampleRate` frames per second. Non-finite samples count as
    // silence; a count of zero or less does nothing. Always returns 1.
    int submit(const float* buffer, std::int32_t count, std::int32_t sampleRate);

    // Render thread: the most recent complete block (silence until the first
    // one is handed over). The reference stays valid and unchanged until the
    // next call from the same thread.
    const AudioBlock& engineWave();

    // Values averaged into one output sample at this host rate.
    static int groupSize(std::int32_t sampleRate);
    // The signed sample a windowed value y becomes, stored as its byte.
    static std::uint8_t toSampleByte(float y);

    const std::array<float, kBlockSamples>& window() const { return window_; }
    // Audio thread only: samples in the block being filled.
    int collectCount() const {
        onThread(audioThread_);
        return collectCount_;
    }

  private:
    static constexpr std::uint32_t kFresh = 4;

    std::array<float, kBlockSamples> window_{};
    std::array<AudioBlock, 3> buffers_{};
    // Index of the published buffer, plus kFresh while the reader has not
    // taken it yet.
    std::atomic<std::uint32_t> published_{1};
    // The threads that own the fields below without a lock.
    ThreadRole audioThread_;
    ThreadRole renderThread_;
    // The block being filled.
    std::uint32_t collecting_ VORTELLE_GUARDED_BY(audioThread_) = 0;
    int collectCount_ VORTELLE_GUARDED_BY(audioThread_) = 0;
    // The block the render thread reads.
    std::uint32_t reading_ VORTELLE_GUARDED_BY(renderThread_) = 2;
};

}  // namespace vortelle

// Audio intake: grouping, windowing, conversion and the block hand-over.
#include "host/audio_intake.h"

#include <cmath>

namespace vortelle {

AudioIntake::AudioIntake() {
    // Four-term Nuttall window over one period of 576 (not 575), so the
    // peak of exactly 1 lies at the centre sample.
    constexpr double kPi = 3.14159265358979323846;
    for (int n = 0; n < kBlockSamples; ++n) {
        const double x = 2.0 * kPi * n / kBlockSamples;
        window_[n] =
            static_cast<float>(0.355768 - 0.487396 * std::cos(x) + 0.144232 * std::cos(2.0 * x) -
                               0.012604 * std::cos(3.0 * x));
    }
}

namespace {

// Far beyond any real level, yet small enough that no group sum overflows.
constexpr float kSampleLimit = 1e6f;

// Non-finite samples are silence; absurd finite ones are held to the limit.
inline float sanitise(float v) {
    if (!std::isfinite(v)) return 0.0f;
    return v > kSampleLimit ? kSampleLimit : (v < -kSampleLimit ? -kSampleLimit : v);
}

}  // namespace

int AudioIntake::groupSize(std::int32_t sampleRate) {
    const double g = std::trunc(static_cast<double>(sampleRate) / kEngineRate);
    // Rates below the engine's give no whole group; each value then stands
    // alone, which plays such audio somewhat slowed but keeps it.
    return g >= 1.0 ? static_cast<int>(g) : 1;
}

std::uint8_t AudioIntake::toSampleByte(float y) {
    float s = y * kSampleGain;
    if (!(s == s)) s = 0.0f;
    s = std::round(s);
    if (s > 127.0f) s = 127.0f;
    if (s < -128.0f) s = -128.0f;
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(s));
}

int AudioIntake::submit(const float* buffer, std::int32_t count, std::int32_t sampleRate) {
    onThread(audioThread_);
    if (count <= 0 || buffer == nullptr) return 1;
    const std::int64_t values = std::int64_t{2} * count;
    const std::int64_t g = groupSize(sampleRate);
    for (std::int64_t start = 0; start < values; start += g) {
        if (collectCount_ >= kBlockSamples) {
            // The full block is published only once the next group arrives.
            collecting_ =
                published_.exchange(collecting_ | kFresh, std::memory_order_acq_rel) & ~kFresh;
            collectCount_ = 0;
        }
        const std::int64_t end = start + g < values ? start + g : values;
        float sum = 0.0f;
        for (std::int64_t i = start; i < end; ++i) {
            sum += sanitise(buffer[i]);
        }
        const float m = sum / static_cast<float>(end - start);
        const float y = m * window_[collectCount_];
        buffers_[collecting_][collectCount_] = toSampleByte(y);
        ++collectCount_;
    }
    return 1;
}

const AudioBlock& AudioIntake::engineWave() {
    onThread(renderThread_);
    if (published_.load(std::memory_order_relaxed) & kFresh) {
        reading_ = published_.exchange(reading_, std::memory_order_acq_rel) & ~kFresh;
    }
    return buffers_[reading_];
}

}  // namespace vortelle

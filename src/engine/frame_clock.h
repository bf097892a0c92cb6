// The engine's clock: `time` advances by the estimated frame period rather
// than by measured wall time, so animation speed follows a smoothed frame
// rate and one slow frame does not make everything jump. The estimate warms
// up over the first 129 frames and then follows a sliding window of frame
// times. The limiter at the end of each frame keeps frames at least one
// fast-limit period apart (about 65.6 per second).
#pragma once

#include <array>
#include <cstdint>

#include "engine/clock_source.h"

namespace vortelle {

class FrameClock {
  public:
    static constexpr int kHistoryLength = 128;
    static constexpr int kWarmUpFrames = 129;

    float time = 0.0f;
    float fps = 30.0f;
    std::int32_t frameCount = 0;

    // Starts afresh: counters, estimate, history, limiter state. Reads the
    // counter frequency of `source` (0: the tick count is used).
    void reset(ClockSource& source);

    // At the start of a frame: measure, advance `time`, update `fps`.
    void beginFrame(ClockSource& source);
    // After the frame is drawn: wait until the next frame is due.
    void limit(ClockSource& source);
    // After the limiter: the frame is counted.
    void endFrame() { ++frameCount; }

    bool limiterEnabled() const { return limiterEnabled_; }
    void setLimiterEnabled(bool on) { limiterEnabled_ = on; }
    bool usesCounter() const { return frequency_ != 0; }
    // The dt this frame's estimate used, after replacements.
    double lastFrameTime() const { return lastDt_; }

    // Frame-rate bounds of the limiter, derived from its flag.
    static void limits(bool enabled, double& fastLimit, double& slowLimit);

  private:
    std::int64_t frequency_ = 0;
    double lastReading_ = 0.0;
    std::array<float, kHistoryLength> history_{};
    int historyIndex_ = 0;
    std::int64_t lastFrameEnd_ = 0;
    bool haveFrameEnd_ = false;
    bool limiterEnabled_ = true;
    double lastDt_ = 0.0;
};

}  // namespace vortelle

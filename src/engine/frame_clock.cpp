// Frame-rate estimation and the frame limiter.
#include "engine/frame_clock.h"

#include <cmath>

namespace vortelle {

void FrameClock::reset(ClockSource& source) {
    time = 0.0f;
    fps = 30.0f;
    frameCount = 0;
    history_.fill(0.0f);
    historyIndex_ = 0;
    lastReading_ = 0.0;
    // Kept until the next reset(); 0 puts beginFrame() and limit() on their paths without a
    // counter.
    frequency_ = source.counterFrequency();
    if (frequency_ < 0) frequency_ = 0;
    lastFrameEnd_ = 0;
    haveFrameEnd_ = false;
    limiterEnabled_ = true;
    lastDt_ = 0.0;
}

void FrameClock::beginFrame(ClockSource& source) {
    if (frameCount == 0) {
        fps = 30.0f;
        time = 0.0f;
        historyIndex_ = 0;
    }

    double dt = 0.0;
    std::int64_t ticks = 0;
    if (frequency_ != 0 && source.readCounter(ticks)) {
        const double reading = static_cast<double>(ticks);
        dt = (reading - lastReading_) / static_cast<double>(frequency_);
        lastReading_ = reading;
    } else {
        if (frequency_ != 0) {
            // A counter that failed once is not trusted again; the reading
            // switches units, so this one frame's dt is garbage and is
            // caught by the range checks below.
            frequency_ = 0;
        }
        const double reading = static_cast<double>(source.tickCountMs()) * 0.001;
        dt = reading - lastReading_;
        lastReading_ = reading;
    }

    // Still the previous frame's fps, since the estimate is updated further down; the first frame
    // adds 1/30 s.
    time += 1.0f / fps;

    const bool counter = frequency_ != 0;
    const int index = historyIndex_;
    const int previous = (index + kHistoryLength - 1) % kHistoryLength;
    if (frameCount < kWarmUpFrames) {
        const float h = counter ? 0.6f : 0.8f;
        if (frameCount < 2) {
            dt = 1.0f / 30.0f;
        } else if (dt > 1.0 || dt < 0.0) {
            dt = 1.0f / fps;
        }
        // history_ holds running sums of dt. The oldest is read before the write because frame 128
        // wraps to slot 0, where the difference would otherwise be 0.
        const float first = history_[0];
        history_[index] = static_cast<float>(history_[previous] + dt);
        historyIndex_ = (index + 1) % kHistoryLength;
        // Frame 0 has no interval yet; with a counter, its numerator of 0 would pull fps from 30
        // down to 18.
        if (frameCount > 0) {
            fps = h * fps + (1.0f - h) * static_cast<float>(frameCount) / (history_[index] - first);
        }
    } else {
        int window = counter ? 64 : 128;
        if (fps < 60.0f) {
            // Slower rates average over fewer frames: at 30 fps the factor is 0.55, so 64 becomes
            // 35 and 128 becomes 70.
            window = static_cast<int>(static_cast<float>(window) * (fps / 60.0f * 0.9f + 0.1f));
        }
        if (dt > 5.0 / fps || dt > 1.0 || dt < 0.0) dt = 1.0f / 30.0f;
        // Read before the write, because a window of 128 lands on the current slot.
        const float old = history_[(index - window + kHistoryLength) % kHistoryLength];
        history_[index] = static_cast<float>(history_[previous] + dt);
        historyIndex_ = (index + 1) % kHistoryLength;
        const float estimate = static_cast<float>(window) / (history_[index] - old);
        const float v = counter ? 0.87f : 0.93f;
        // A gap above 3 fps is taken over at once, a smaller one smoothed: with a counter, 60 and
        // an estimate of 58 give 59.74.
        if (std::fabs(fps - estimate) > 3.0f) {
            fps = estimate;
        } else {
            fps = v * fps + (1.0f - v) * estimate;
        }
    }
    lastDt_ = dt;
}

void FrameClock::limits(bool enabled, double& fastLimit, double& slowLimit) {
    // With the flag off limit() still waits; both bounds become 60.
    if (!enabled) {
        fastLimit = slowLimit = 60.0;
        return;
    }
    // k solves k - 1/k = 0.18 (about 1.094), so the limits are about 65.64 and 54.84.
    const double k = (std::sqrt(4.0324) + 0.18) * 0.5;
    fastLimit = 60.0 * k;
    slowLimit = 60.0 / k;
}

void FrameClock::limit(ClockSource& source) {
    double fastLimit = 0.0;
    double slowLimit = 0.0;
    limits(limiterEnabled_, fastLimit, slowLimit);

    if (frequency_ == 0) {
        source.sleepMs(16);
        return;
    }
    std::int64_t now = 0;
    if (!source.readCounter(now)) {
        source.sleepMs(16);
        return;
    }
    if (haveFrameEnd_) {
        const double freq = static_cast<double>(frequency_);
        const auto minimum = static_cast<std::int64_t>(freq / fastLimit);
        const auto target = static_cast<std::int64_t>(freq / slowLimit);
        // The wait ends at `minimum` (15.23 ms with the limiter on), but sleeps are sized by the
        // time left to `target` (18.23 ms): from 0, two of 5 ms, then 1 ms steps up to 16 ms if
        // each is exact. With both limits at 60, the last millisecond is spent yielding.
        for (;;) {
            if (!source.readCounter(now)) break;
            const std::int64_t elapsed = now - lastFrameEnd_;
            // A counter that went backwards ends the wait rather than hang it.
            if (elapsed >= minimum || elapsed < 0) break;
            const std::int64_t left = target - elapsed;
            if (left > frequency_ / 100) {
                source.sleepMs(5);
            } else if (left > frequency_ / 1000) {
                source.sleepMs(1);
            } else {
                for (int i = 0; i < 10; ++i) source.sleepMs(0);
            }
        }
    }
    lastFrameEnd_ = now;
    haveFrameEnd_ = true;
}

}  // namespace vortelle

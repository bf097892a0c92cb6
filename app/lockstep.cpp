// The frame boundaries and audio feeding of a lockstep run.
#include "lockstep.h"

namespace vortelle::app {

std::int64_t frameBoundary(std::int64_t frame, std::int64_t rate, std::int64_t fps) {
    return (2 * frame * rate + fps) / (2 * fps);
}

Lockstep::Lockstep(int fps, std::int64_t sampleRate)
    : fps_(fps), rate_(sampleRate), clock_(1.0 / fps) {}

std::int64_t Lockstep::periodOf(std::int64_t frame) const {
    return frameBoundary(frame + 1, rate_, fps_) - frameBoundary(frame, rate_, fps_);
}

void Lockstep::feed(std::vector<float>& samples) {
    const std::int64_t samplesInPeriod = period();
    samples.resize(static_cast<size_t>(samplesInPeriod) * 2, 0.0f);
    intake_.submit(samples.data(), static_cast<std::int32_t>(samplesInPeriod),
                   static_cast<std::int32_t>(rate_));
    ++frame_;
}

}  // namespace vortelle::app

// An offline run in lockstep with its audio, on a virtual clock: before each
// frame exactly that frame's period of samples goes through the audio
// intake, and the clock moves one frame period per frame. Nothing then
// depends on how fast the machine is, so a run gives the same frames every
// time. `render`, `thumbs` and `analyze` all cut the track here, so the
// engine hears the same chunks in each.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/clock_source.h"
#include "host/audio_intake.h"

namespace vortelle::app {

// The first sample of frame k: rounded from the exact frame time, so periods
// differ by at most one sample and never drift.
std::int64_t frameBoundary(std::int64_t frame, std::int64_t rate, std::int64_t fps);

class Lockstep {
  public:
    Lockstep(int fps, std::int64_t sampleRate);
    Lockstep(const Lockstep&) = delete;
    Lockstep& operator=(const Lockstep&) = delete;

    // What a RenderLoop (or the engine alone) runs on.
    VirtualClock& clock() { return clock_; }
    AudioIntake& intake() { return intake_; }

    int fps() const { return fps_; }
    std::int64_t sampleRate() const { return rate_; }
    // Frames fed so far: the number of the frame fed next.
    std::int64_t frame() const { return frame_; }
    // Stereo sample frames in frame `frame`, and in the one fed next.
    std::int64_t periodOf(std::int64_t frame) const;
    std::int64_t period() const { return periodOf(frame_); }

    // Hands the next frame's samples (stereo, interleaved; at most one period)
    // to the intake, padded in place with silence to the whole period, so that
    // a track's short last frame and the frames after its end are heard as
    // every other.
    void feed(std::vector<float>& samples);

  private:
    int fps_;
    std::int64_t rate_;
    std::int64_t frame_ = 0;
    VirtualClock clock_;
    AudioIntake intake_;
};

}  // namespace vortelle::app

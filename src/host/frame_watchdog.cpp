#include "host/frame_watchdog.h"

namespace vortelle {

FrameWatchdog::Step FrameWatchdog::frameDone(double seconds, int presetSwitchCount) {
    if (presetSwitchCount != presetSwitchCount_) {
        presetSwitchCount_ = presetSwitchCount;
        slowInARow_ = 0;
        fallbackTaken_ = false;
    }
    if (seconds <= kSlowFrameSeconds) {
        slowInARow_ = 0;
        leftInARow_ = 0;
        return Step::none;
    }
    if (++slowInARow_ < kSlowFramesInARow) return Step::none;
    slowInARow_ = 0;
    if (!fallbackTaken_) {
        fallbackTaken_ = true;
        return Step::fallbackShaders;
    }
    if (leftInARow_ >= kMaxPresetsLeftInARow) return Step::none;
    ++leftInARow_;
    return Step::nextPreset;
}

}  // namespace vortelle

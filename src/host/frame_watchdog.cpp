#include "host/frame_watchdog.h"

namespace vortelle {

FrameWatchdog::Step FrameWatchdog::frameDone(double seconds, int presetSwitchCount) {
    if (presetSwitchCount != presetSwitchCount_) {
        presetSwitchCount_ = presetSwitchCount;
        slowInARow_ = 0;
        fallbackTaken_ = false;
    }
    slowInARow_ = seconds > kSlowFrameSeconds ? slowInARow_ + 1 : 0;
    if (slowInARow_ < kSlowFramesInARow) return Step::none;
    slowInARow_ = 0;
    if (!fallbackTaken_) {
        fallbackTaken_ = true;
        return Step::fallbackShaders;
    }
    return Step::nextPreset;
}

}  // namespace vortelle

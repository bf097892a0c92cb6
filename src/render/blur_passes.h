// The blur passes: after the warp, up to three progressively blurred copies of the
// previous image (blur1, blur2, blur3) for preset shaders to sample, each made by a
// horizontal and a vertical pass and each remapping brightness into the range the
// preset chose. Only as many levels are made as preset shaders asked for since the
// last blur (PassFrame::maxBlurLevel).
#pragma once

#include "preset/preset_state.h"
#include "render/frame_passes.h"

namespace vortelle {

// The preset's blur ranges after widening: every level at least 0.1 wide, and
// each level inside the one before it.
struct BlurRanges {
    float min[3] = {0, 0, 0};
    float max[3] = {1, 1, 1};
};
BlurRanges adjustBlurRanges(const PerFrameVariables& vars);

// The brightness remap of each level: level = source * scale + bias.
struct BlurScaleBias {
    float scale[3] = {1, 1, 1};
    float bias[3] = {0, 0, 0};
};
BlurScaleBias blurScaleBias(const BlurRanges& ranges);

// Runs 2 * maxBlurLevel passes (at most six) reading frameTextures[0], then binds
// the render target found on entry again and resets maxBlurLevel. Nothing is
// drawn when no level was asked for.
void runBlurPasses(PassFrame& frame);

}  // namespace vortelle

// Stand-in until the overlays land.
#pragma once

#include "render/frame_passes.h"

namespace vortelle {

void drawMotionVectors(PassFrame& frame);
void drawDarkenedCenterAndBorders(PassFrame& frame);

}  // namespace vortelle

// Three simple overlays that presets switch on through per-frame variables, drawn
// into the internal images so that the following frames warp them with the picture:
// - motion vectors (mv_*): short line segments showing how far and where the warp
//   mesh moves the picture, drawn onto the previous image before it is warped;
// - the darkened centre (darken_center): a faint dark diamond in the middle;
// - the outer and inner borders (ob_*, ib_*): square frames around the picture.
// All use colour-only vertices and the colour-only fixed pixel shader, leave
// fixedPixelShaderIndex alone, and draw into whatever target is bound.
#pragma once

#include "render/frame_passes.h"

namespace vortelle {

// Into the bound target (the frame binds frameTextures[0]).
void drawMotionVectors(PassFrame& frame);

// Into the bound target (the frame binds frameTextures[1]).
void drawDarkenedCenterAndBorders(PassFrame& frame);

}  // namespace vortelle

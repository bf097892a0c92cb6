// The warp mesh's per-frame part: every vertex's warped texture coordinate from
// the preset's motion variables (zoom, rotation, stretch, translation and the
// animated wobble), refined per vertex by the preset's per-vertex program, and
// while two presets blend, mixed with the previous preset's by each vertex's
// blend weight, which also becomes the vertex alpha that the passes filter by.
#pragma once

#include "render/frame_passes.h"

namespace vortelle {

// Writes u, v, colour and alpha of every mesh vertex. The current preset's sweep
// always runs; the previous preset's runs after it while the current one blends.
void computeWarpMesh(PassFrame& frame);

}  // namespace vortelle

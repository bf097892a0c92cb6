// Stand-in until the composite pass lands: the fixed composite draws the new image.
#pragma once

#include "render/frame_passes.h"

namespace vortelle {

void drawFixedComposite(PassFrame& frame);
void drawShaderComposite(PassFrame& frame, bool previousPreset, PassBlend blend,
                         TriangleFilter filter);

}  // namespace vortelle

// The warp pass: the previous image (frameTextures[0]) drawn through the warp mesh
// into the new one (the bound target, frameTextures[1]). The fixed form darkens it
// by the preset's decay with the fixed shaders; the shader form runs a preset's
// warp pixel shader with its textures and constants bound by name. The frame's
// warp table decides which run, with which blend and triangle filter.
#pragma once

#include "render/frame_passes.h"

namespace vortelle {

void drawFixedWarp(PassFrame& frame, DrawBlend blend, TriangleFilter filter);
void drawShaderWarp(PassFrame& frame, bool previousPreset, DrawBlend blend, TriangleFilter filter);

// True while the current preset is still the placeholder (nothing loaded yet),
// when neither warp form draws.
bool presetIsPlaceholder(const PresetState& state);

}  // namespace vortelle

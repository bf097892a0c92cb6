// The composite pass: puts the finished frame on the output surface. What it adds
// (echo, hue tint, gamma, colour effects, a preset composite shader) shows on screen
// only and never feeds back into the internal images.
//
// Two forms, which the frame's composite table chooses between and blends:
// - the fixed composite draws frameTextures[1] as one quad, once per echo layer and
//   gamma step, then the colour effects over it;
// - the shader composite draws a preset's composite pixel shader over the 32 x 24
//   composite grid, whose colours carry the hue corners and whose alphas, while a
//   blend runs, carry the warp mesh's blend weights.
// Both draw into whatever render target is bound (the output surface).
#pragma once

#include "render/frame_passes.h"

namespace vortelle {

// The four hue corner colours at engine time `time`: slow independent sine waves per
// channel, normalised so that the strongest channel of each corner is 1 and none is
// below 0.5.
struct HueCorners {
    float rgb[4][3];
};
HueCorners hueCornerColors(float time);

// Echo and gamma as the fixed composite uses them this frame: the current preset's
// per-frame values, with the echo faded out and in again around an orientation change
// while a blend runs.
struct EchoSettings {
    float zoom = 1;
    float alpha = 0;
    int orientation = 0;  // bit 0: mirror left-right; 2 or more: mirror top-bottom
    float gamma = 1;
};
EchoSettings echoSettings(PassFrame& frame);

void drawFixedComposite(PassFrame& frame);

// Draws the composite shader of the current or the previous preset with the given
// blend, keeping the grid triangles the filter passes. Draws nothing when that preset
// has no compiled composite shader.
void drawShaderComposite(PassFrame& frame, bool previousPreset, DrawBlend blend,
                         TriangleFilter filter);

}  // namespace vortelle

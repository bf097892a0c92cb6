// The drawing states of a frame, one row per step that draws: its fixed pixel
// shader, the blends it draws with, the addresses of sampler 0, whether unit 0
// reads an image, its geometry and its target. The passes and drawables set
// their blends and fixed shaders through these names, and the warm-ups draw
// every row in every state it lists, so a state a step starts to use is added
// here once and is warmed with it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/gfx/gfx.h"
#include "render/render_context.h"

namespace vortelle {

// The blends the frame's steps draw with (s: the source, d: the picture so far).
enum class DrawBlend : uint8_t {
    opaque,                   // off
    alpha,                    // s * a + d * (1 - a)
    additiveAlpha,            // s * a + d
    inverseAlpha,             // s * (1 - a) + d * a
    replace,                  // on, s
    add,                      // s + d
    invertPicture,            // s * (1 - d)
    multiplyPicture,          // d * s
    multiplyInvertedPicture,  // d * (1 - s)
};

struct BlendFactors {
    bool enable;
    gfx::Blend src;
    gfx::Blend dst;
};
BlendFactors blendFactors(DrawBlend blend);
void setDrawBlend(RenderContext& context, DrawBlend blend);
gfx::BlendDesc drawBlendDesc(DrawBlend blend);

// Binds fixed pixel shader `shader` (leaving fixedPixelShaderIndex as it is).
void useFixedShader(RenderContext& context, FixedShader shader);

enum class DrawStep : uint8_t {
    fixedWarp,
    shaderWarp,
    blur,
    motionVectors,
    texturedShapes,
    wavesAndShapes,  // the waveform, custom waves and their dots, untextured shapes, outlines
    darkenedCentre,
    borders,
    echo,   // the fixed composite with an echo, under the hue corners
    gamma,  // the fixed composite without one, under the hue corners
    colourEffects,
    shaderComposite,
};

// How a step hands its vertices over: the primitive and the record it uses.
struct DrawGeometry {
    PrimitiveType primitive;
    uint32_t stride;
};

enum class DrawTarget : uint8_t { frameImage, blurLevels, output };

struct DrawState {
    const char* step;
    DrawTarget target;
    // Null for the steps drawn with preset or engine shaders.
    std::optional<FixedShader> fixedShader;
    bool readsImage;  // unit 0 reads a frame image (linear filtering)
    std::span<const gfx::Address> addresses;
    std::span<const DrawBlend> blends;
    std::span<const DrawGeometry> geometry;
};

const DrawState& drawState(DrawStep step);
std::span<const DrawState> drawStates();

}  // namespace vortelle

// Stand-in until the drawables land.
#pragma once

#include <span>

#include "preset/preset_state.h"
#include "render/render_context.h"

namespace vortelle {

struct DrawableInputs {
    RenderContext* context = nullptr;
    PresetState* current = nullptr;
    PresetState* previous = nullptr;
    PresetFrameInputs engine;
    std::span<const float, 576> waveL, waveR;
    std::span<const float, 512> specL, specR;
    std::span<const float, 576> drawWaveL, drawWaveR;
    std::span<const float, 512> engineSpec;
    float trebleImmediate = 0;
    int textureWidth = 0, textureHeight = 0;
    float aspectX = 1, aspectY = 1;
    const gfx::Texture* previousImage = nullptr;
};
void drawCustomShapes(const DrawableInputs& in);
void drawCustomWaves(const DrawableInputs& in);
void drawWaveform(const DrawableInputs& in);

}  // namespace vortelle

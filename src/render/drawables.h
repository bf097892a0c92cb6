// The things a frame draws over the warped image: the preset's custom shapes, its custom
// waves and the built-in waveform. The frame calls them in that order with the new image
// (frameTextures[1]) bound as render target, after the warp and blur passes; each runs the
// preset's drawable programs where it has them and draws through the RenderContext.
//
// While the current preset blends in, the shapes and waves of both presets are drawn, the
// current ones with weight blendProgress and the previous ones with 1 - blendProgress on
// their alpha; the built-in waveform morphs from the old wave mode to the new one.
//
// Contracts the drawing keeps whatever the programs write:
// - Custom-wave sample windows that start before the first sample or end after the last
//   (more than 480 samples, a large separation, a negative separation with the spectrum)
//   read the nearest sample inside the channel: indices are clamped, never read outside.
// - Where a program's number becomes a count or a switch (wave_mode, samples, sides,
//   additive, textured, thick), it is truncated toward zero with NaN read as 0 and values
//   beyond the int range read as the nearest int; the counts are then clamped as each
//   drawable states (at most 512 wave points, 3 to 100 sides).
// - A shape is drawn at most kMaxShapeInstances times per frame, however large its
//   num_inst.
// - Colours go to the fixed pipeline as 8-bit values: c * 255 truncated, its low 8 bits
//   kept; NaN, infinities and magnitudes beyond the int range give 0.
//
// The routines keep nothing between frames; their working storage lives on the stack.
#pragma once

#include <array>
#include <span>

#include "preset/preset_state.h"
#include "render/render_context.h"
#include "support/sound_block.h"

namespace vortelle {

inline constexpr int kDrawableWaveSamples = int(kWaveSamples);
inline constexpr int kDrawableSpectrumBins = int(kSpectrumBins);
inline constexpr int kMaxShapeInstances = 1024;

// Silence, so that inputs not given read as zeros.
inline constexpr std::array<float, kDrawableWaveSamples> kSilentWave{};
inline constexpr std::array<float, kDrawableSpectrumBins> kSilentSpectrum{};

struct DrawableInputs {
    RenderContext* context = nullptr;
    PresetState* current = nullptr;   // its isBlending / blendProgress are set for this frame
    PresetState* previous = nullptr;  // the preset blending out (drawn only while blending)
    // engineTime: the engine clock `time`; time: time - timeBase; fps, frame, progress,
    // the band levels and the sizes as the per-frame programs saw them.
    PresetFrameInputs engine;
    // SoundData::waveL/waveR: the aligned waveforms, signed sample values.
    std::span<const float, kDrawableWaveSamples> waveL = kSilentWave, waveR = kSilentWave;
    // SoundData::specL/specR.
    std::span<const float, kDrawableSpectrumBins> specL = kSilentSpectrum, specR = kSilentSpectrum;
    // The frame's prepared copies of the waveforms (scaled by fWaveScale / 128, smoothed).
    std::span<const float, kDrawableWaveSamples> drawWaveL = kSilentWave, drawWaveR = kSilentWave;
    // SoundData::engineSpec (waveform mode 8).
    std::span<const float, kDrawableSpectrumBins> engineSpec = kSilentSpectrum;
    float trebleImmediate = 0;  // SoundData::bandImm[2] (waveform mode 3)
    int textureWidth = 0, textureHeight = 0;
    float aspectX = 1, aspectY = 1;
    const gfx::Texture* previousImage = nullptr;  // frameTextures[0], for textured shapes
};

// Each instance of each enabled shape: its per-frame program, then a filled polygon
// (optionally textured with previousImage) and an optional outline.
void drawCustomShapes(const DrawableInputs& in);
// Each enabled wave: its per-frame program, then its per-point program once per sample
// of its window, drawn as a smoothed line or as dots.
void drawCustomWaves(const DrawableInputs& in);
// The built-in waveform of the current preset's wave mode.
void drawWaveform(const DrawableInputs& in);

}  // namespace vortelle

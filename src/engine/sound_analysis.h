// The two stages that turn an audio block into what presets react to. The
// shell stage reads the raw bytes into waveforms, takes both channels'
// spectra and keeps per-channel band levels with three speeds of smoothing;
// the engine stage, run after the waveforms are aligned, sums three bands of
// the aligned left waveform's spectrum and relates them to their long-term
// average to give `bass`, `mid`, `treb` and their `_att` forms.
#pragma once

#include <array>
#include <cstdint>

#include "engine/frequency_transform.h"
#include "engine/sound_data.h"

namespace vortelle {

// A spectrum bin range, end exclusive.
struct BinRange {
    int begin = 0;
    int end = 0;
};

// Bands of the shell stage: a third of the log-frequency span each.
std::array<BinRange, kBandCount> shellBandRanges();
// Bands of the engine stage: sixths of the spectrum, the lower half only.
std::array<BinRange, kBandCount> engineBandRanges();

// The kWaveSamples bytes of `block0`/`block1` are read as signed 8-bit samples.
void runShellStage(SoundData& sound, FrequencyTransform& transform, const std::uint8_t* block0,
                   const std::uint8_t* block1, float fps);

// `frameCount` picks the long-average speed: fast for the first 50 frames.
void runEngineStage(SoundData& sound, FrequencyTransform& transform, float fps,
                    std::int32_t frameCount);

}  // namespace vortelle

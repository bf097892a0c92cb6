// The numbers one frame of audio turns into: waveforms, spectra and band
// levels. The shell stage fills the first group every frame before drawing;
// the engine stage fills the second at the start of the frame proper. Presets
// read `bass`, `mid`, `treb` and their `_att` forms.
#pragma once

#include <array>
#include <cstddef>

#include "support/sound_block.h"

namespace vortelle {

inline constexpr int kBandCount = 3;

using WaveBlock = std::array<float, kWaveSamples>;
using Spectrum = std::array<float, kSpectrumBins>;
using BandLevels = std::array<float, kBandCount>;

struct SoundData {
    // Shell stage.
    WaveBlock waveL{};
    WaveBlock waveR{};
    Spectrum specL{};
    Spectrum specR{};
    // Per channel (0 left, 1 right) and band (0 bass, 1 mid, 2 treble).
    std::array<BandLevels, 2> imm{};
    std::array<BandLevels, 2> avg{};
    std::array<BandLevels, 2> medAvg{};
    std::array<BandLevels, 2> longAvg{};

    // Engine stage.
    WaveBlock drawWaveL{};
    WaveBlock drawWaveR{};
    Spectrum engineSpec{};
    BandLevels bandImm{};
    BandLevels bandAvg{};
    BandLevels bandLong{};
    float bass = 1.0f;
    float mid = 1.0f;
    float treb = 1.0f;
    float bass_att = 1.0f;
    float mid_att = 1.0f;
    float treb_att = 1.0f;

    // Every bring-up starts the smoothed shell levels at 1 so that the first
    // frames do not read as a sudden rise from nothing.
    void resetShellStage();
    // The engine-stage levels start at 0; the relative values then read 1
    // until the long average has built up.
    void resetEngineStage();
};

}  // namespace vortelle

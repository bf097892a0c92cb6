// Keeps the drawn waveform from jittering sideways: each frame, each channel
// is shifted by the offset (0 to 95 samples) whose 480 samples best match
// what was shown the frame before. The search runs coarse to fine over a
// pyramid of halved resolutions, so it costs a few hundred comparisons per
// level instead of 96 full-length ones.
#pragma once

#include <array>
#include <vector>

#include "engine/sound_data.h"

namespace vortelle {

class WaveAligner {
  public:
    static constexpr int kLevels = 6;
    static constexpr int kSearchRange = 96;
    static constexpr int kSpan = static_cast<int>(kWaveSamples) - kSearchRange;

    // Forgets the previous blocks and offsets; tables are rebuilt on next use.
    void reset();

    // Aligns both channels in place.
    void align(WaveBlock& left, WaveBlock& right);

    int previousOffset(int channel) const { return prevOffset_[channel]; }

    struct Level {
        int blockLength = 0;
        int range = 0;
        int span = 0;
        std::vector<float> weights;
        int firstWeighted = 0;
        int lastWeighted = -1;
    };
    // The per-level tables (built by the first call to align()).
    const std::array<Level, kLevels>& levels();

  private:
    void buildTables();
    int findOffset(const WaveBlock& wave, int channel);

    std::array<WaveBlock, 2> prevWave_{};
    std::array<int, 2> prevOffset_{};
    bool tablesBuilt_ = false;
    std::array<Level, kLevels> levels_;
    // Pyramids of the current block and the reference, level by level.
    std::array<std::array<float, kWaveSamples>, kLevels> current_{};
    std::array<std::array<float, kWaveSamples>, kLevels> reference_{};
};

}  // namespace vortelle

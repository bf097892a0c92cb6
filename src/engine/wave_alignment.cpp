// Waveform alignment by a coarse-to-fine offset search.
#include "engine/wave_alignment.h"

#include <algorithm>
#include <cmath>

namespace vortelle {

// Finds, for each channel, the shift that best matches the new block to the stretch shown before,
// then moves the samples in place. align() builds the level tables if needed, and findOffset()
// relies on them. Both channels share the two pyramids as scratch space, so they are searched one
// after the other. The raw block and its offset are kept for the next frame; after a reset that
// reference is all zeros.
void WaveAligner::reset() {
    for (WaveBlock& w : prevWave_) w.fill(0.0f);
    prevOffset_ = {0, 0};
    tablesBuilt_ = false;
}

const std::array<WaveAligner::Level, WaveAligner::kLevels>& WaveAligner::levels() {
    if (!tablesBuilt_) buildTables();
    return levels_;
}

void WaveAligner::buildTables() {
    int blockLength = static_cast<int>(kWaveSamples);
    int range = kSearchRange;
    for (Level& level : levels_) {
        level.blockLength = blockLength;
        level.range = range;
        level.span = blockLength - range;
        const int n = level.span;
        level.weights.assign(n, 0.0f);
        level.firstWeighted = n;
        level.lastWeighted = -1;
        // A trapezoid: the ends of the span count for nothing, so samples
        // entering or leaving the window do not sway the choice.
        for (int k = 0; k < n; ++k) {
            // u climbs from 0 to about n and falls back symmetrically. With n = 480, k = 153 gives
            // 306/480 and a weight clamped to 0, while k = 154 gives about 0.008, so the weighted
            // range is 154 to 325.
            const int u = k < n / 2 ? 2 * k : 2 * n - 2 - 2 * k;
            const float w = (static_cast<float>(u) / static_cast<float>(n) - 0.8f) * 5.0f + 0.8f;
            level.weights[k] = std::clamp(w, 0.0f, 1.0f);
            if (level.weights[k] != 0.0f) {
                level.firstWeighted = std::min(level.firstWeighted, k);
                level.lastWeighted = k;
            }
        }
        blockLength /= 2;
        range /= 2;
    }
    tablesBuilt_ = true;
}

int WaveAligner::findOffset(const WaveBlock& wave, int channel) {
    std::copy(wave.begin(), wave.end(), current_[0].begin());
    std::fill(reference_[0].begin(), reference_[0].end(), 0.0f);
    const int shown = prevOffset_[channel];
    // The stored block is unshifted, so reading from its offset recovers what was shown; the
    // largest offset, 95, ends at sample 574.
    std::copy_n(prevWave_[channel].begin() + shown, kSpan, reference_[0].begin());
    for (int L = 1; L < kLevels; ++L) {
        const int length = levels_[L].blockLength;
        for (int j = 0; j < length; ++j) {
            current_[L][j] = 0.5f * (current_[L - 1][2 * j] + current_[L - 1][2 * j + 1]);
            reference_[L][j] = 0.5f * (reference_[L - 1][2 * j] + reference_[L - 1][2 * j + 1]);
        }
    }

    int first = 0;
    int last = levels_[kLevels - 1].range;
    int best = 0;
    for (int L = kLevels - 1; L >= 0; --L) {
        const Level& level = levels_[L];
        const float* cur = current_[L].data();
        const float* ref = reference_[L].data();
        const float* w = level.weights.data();
        float bestError = 0.0f;
        bool haveBest = false;
        for (int t = first; t < last; ++t) {
            float error = 0.0f;
            for (int k = level.firstWeighted; k <= level.lastWeighted; ++k) {
                error += std::fabs((cur[t + k] - ref[k]) * w[k]);
            }
            // Strictly smaller: on a tie the smaller offset stays.
            if (!haveBest || error < bestError) {
                bestError = error;
                best = t;
                haveBest = true;
            }
        }
        if (L > 0) {
            // Offset t here covers 2t and 2t + 1 one level finer, and one neighbour on each side
            // is tried too. A best of 2 at the coarsest level gives 3 to 6, cut to 3 to 5 by the
            // range of 6.
            first = std::max(2 * best - 1, 0);
            last = std::min(2 * best + 3, levels_[L - 1].range);
        }
    }
    return best;
}

void WaveAligner::align(WaveBlock& left, WaveBlock& right) {
    if (!tablesBuilt_) buildTables();
    WaveBlock* waves[2] = {&left, &right};
    int offsets[2];
    for (int c = 0; c < 2; ++c) offsets[c] = findOffset(*waves[c], c);
    for (int c = 0; c < 2; ++c) {
        // Saved before the shift below; storing the shifted samples would make the next frame
        // apply the offset twice.
        prevWave_[c] = *waves[c];
        prevOffset_[c] = offsets[c];
    }
    for (int c = 0; c < 2; ++c) {
        const int d = offsets[c];
        if (d <= 0) continue;
        WaveBlock& wave = *waves[c];
        // Ascending order matters: each source lies ahead of its target and is read before being
        // overwritten.
        for (int k = 0; k < kSpan; ++k) wave[k] = wave[k + d];
        std::fill(wave.begin() + kSpan, wave.end(), 0.0f);
    }
}

}  // namespace vortelle

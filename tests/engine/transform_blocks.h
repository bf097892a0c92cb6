// Input blocks for the sound transform's tests, and the comparison of its
// output with a reference magnitude spectrum.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine/frequency_transform.h"

namespace vortelle::testing {

inline std::vector<float> randomBlock(std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(-128, 127);
    std::vector<float> v(576);
    for (float& x : v) x = static_cast<float>(byte(rng));
    return v;
}

inline std::vector<float> toneBlock(double cyclesPerSample, double amplitude, double phase) {
    std::vector<float> v(576);
    for (int n = 0; n < 576; ++n) {
        v[n] = static_cast<float>(amplitude *
                                  std::sin(2.0 * std::numbers::pi * cyclesPerSample * n + phase));
    }
    return v;
}

// ours[k] = eq[k] * expected[k] to within 1e-5 of the block's peak magnitude.
inline void expectNear(const FrequencyTransform& t, const std::vector<float>& ours,
                       const std::vector<double>& expected, const char* what) {
    double peak = 0.0;
    for (double m : expected) peak = std::max(peak, m);
    const double tolerance = 1e-5 * peak;
    for (int k = 0; k < 512; ++k) {
        const double eq = t.equalisation()[k];
        ASSERT_NEAR(ours[k], eq * expected[k], eq * tolerance + 1e-7) << what << ", bin " << k;
    }
}

inline std::vector<std::vector<float>> randomAndTonalBlocks() {
    std::vector<std::vector<float>> blocks;
    std::mt19937 rng(1234);
    for (int i = 0; i < 20; ++i) blocks.push_back(randomBlock(rng));
    // Whole bins, half bins, the edges, and tones at full scale.
    for (double bin : {1.0, 9.5, 20.0, 87.25, 300.0, 511.0, 511.5}) {
        blocks.push_back(toneBlock(bin / 1024.0, 120.0, 0.3));
    }
    blocks.push_back(toneBlock(3.0 / 1024.0, 127.0, 1.1));
    return blocks;
}

}  // namespace vortelle::testing

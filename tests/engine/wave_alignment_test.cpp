// Waveform alignment: delayed copies are found and shown in place, ties keep
// the smaller offset, and the comparison weights form the trapezoid.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "engine/wave_alignment.h"

namespace vortelle {
namespace {

// A rising ramp with a ripple: the first block against the silent start
// state picks offset 0, and every delay of it has one exact match.
float signal(double x) { return static_cast<float>(x / 576.0 * 100.0 + 10.0 * std::sin(x / 6.0)); }

// Sample j holds signal(j - delay), so signal(0) sits at index delay and shifting the block left
// by delay restores the undelayed picture. For j below delay the signal is evaluated at negative
// positions, so the ramp continues without a gap.
WaveBlock delayed(int delay) {
    WaveBlock b;
    for (int j = 0; j < 576; ++j) b[j] = signal(j - delay);
    return b;
}

TEST(WaveAlignment, DelayedCopiesAreFoundAndShownInPlace) {
    WaveAligner aligner;
    aligner.reset();
    WaveBlock first = delayed(0);
    // align rewrites both blocks in place, so each channel needs its own copy and expected values
    // are built anew with delayed().
    WaveBlock right = first;
    aligner.align(first, right);
    ASSERT_EQ(aligner.previousOffset(0), 0);
    EXPECT_EQ(first, delayed(0)) << "offset 0 leaves the waveform unchanged";

    WaveBlock second = delayed(10);
    right = second;
    aligner.align(second, right);
    EXPECT_EQ(aligner.previousOffset(0), 10);
    EXPECT_EQ(aligner.previousOffset(1), 10);
    EXPECT_FLOAT_EQ(second[0], signal(0));
    // A shifted waveform loses its last 96 samples, 576 - 96 = 480, whatever the offset: after a
    // shift of 10 they are all zero and not just the last ten.
    for (int k = 480; k < 576; ++k) ASSERT_EQ(second[k], 0.0f);

    // The expected offset of 20 shows what the block is compared with. Against the previous raw
    // block, delayed by 10, the match would lie at 10; against the waveform as shown, which starts
    // at signal(0), it lies at 20.
    WaveBlock third = delayed(20);
    right = third;
    aligner.align(third, right);
    EXPECT_EQ(aligner.previousOffset(0), 20);
    EXPECT_FLOAT_EQ(third[0], signal(0)) << "the shown waveform stays in place";
}

TEST(WaveAlignment, IdenticalBlocksKeepThePreviousOffset) {
    WaveAligner aligner;
    aligner.reset();
    WaveBlock a = delayed(0);
    WaveBlock b = a;
    aligner.align(a, b);
    WaveBlock c = delayed(37);
    WaveBlock d = c;
    aligner.align(c, d);
    ASSERT_EQ(aligner.previousOffset(0), 37);
    // Built again because align has already shifted c. The same input must give 37 once more and
    // not 0, since the reference is the shifted waveform.
    WaveBlock e = delayed(37);
    WaveBlock f = e;
    aligner.align(e, f);
    EXPECT_EQ(aligner.previousOffset(0), 37);
}

TEST(WaveAlignment, TiesKeepTheSmallerOffset) {
    WaveAligner aligner;
    aligner.reset();
    // Constant blocks: every offset matches equally well.
    WaveBlock flat;
    flat.fill(12.0f);
    WaveBlock flatR = flat;
    aligner.align(flat, flatR);
    WaveBlock again = flat;
    WaveBlock againR = flat;
    aligner.align(again, againR);
    EXPECT_EQ(aligner.previousOffset(0), 0);
    EXPECT_EQ(again[575], 12.0f) << "offset 0 keeps the last 96 samples";

    // A period-16 signal delayed by 5 matches exactly at 5, 21, 37, ...
    WaveAligner periodic;
    periodic.reset();
    WaveBlock zero{};
    WaveBlock zeroR{};
    periodic.align(zero, zeroR);
    auto wave = [](int delay) {
        WaveBlock b;
        for (int j = 0; j < 576; ++j)
            b[j] = std::round(40.0f * std::sin((j - delay) * std::numbers::pi / 8.0));
        return b;
    };
    WaveBlock p0 = wave(0);
    WaveBlock p0r = p0;
    periodic.align(p0, p0r);
    const int base = periodic.previousOffset(0);
    WaveBlock p1 = wave(5);
    WaveBlock p1r = p1;
    periodic.align(p1, p1r);
    EXPECT_EQ(periodic.previousOffset(0), (base + 5) % 16);
}

TEST(WaveAlignment, OffsetsStayInRangeOnNoise) {
    WaveAligner aligner;
    aligner.reset();
    // A fixed seed makes the generator yield the same sequence on every run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(-128, 127);
    for (int frame = 0; frame < 50; ++frame) {
        WaveBlock l, r;
        for (int j = 0; j < 576; ++j) {
            l[j] = static_cast<float>(sample(rng));
            r[j] = static_cast<float>(sample(rng));
        }
        aligner.align(l, r);
        for (int c = 0; c < 2; ++c) {
            // There are 96 candidate offsets, 0 to 95. At the largest, the 480 compared samples
            // end at index 574, still inside the block.
            ASSERT_GE(aligner.previousOffset(c), 0);
            ASSERT_LE(aligner.previousOffset(c), 95);
        }
    }
}

TEST(WaveAlignment, WeightsFormATrapezoidZeroAtBothEnds) {
    WaveAligner aligner;
    aligner.reset();
    const auto& levels = aligner.levels();
    // Span and range halve from level to level, from 480 and 96 down to 15 and 3. Their sum halves
    // along with them, from the full 576 samples to 18.
    const int spans[] = {480, 240, 120, 60, 30, 15};
    const int ranges[] = {96, 48, 24, 12, 6, 3};
    for (int L = 0; L < WaveAligner::kLevels; ++L) {
        const auto& level = levels[L];
        ASSERT_EQ(level.span, spans[L]);
        ASSERT_EQ(level.range, ranges[L]);
        const auto& w = level.weights;
        EXPECT_EQ(w.front(), 0.0f);
        EXPECT_EQ(w.back(), 0.0f);
        EXPECT_EQ(w[level.span / 2], 1.0f);
        // firstWeighted and lastWeighted are both inclusive: they mark the outermost weights above
        // zero, and their outer neighbours must be zero. As the ends of the array are zero too,
        // those neighbours always exist.
        EXPECT_GT(w[level.firstWeighted], 0.0f);
        EXPECT_EQ(w[level.firstWeighted - 1], 0.0f);
        EXPECT_GT(w[level.lastWeighted], 0.0f);
        EXPECT_EQ(w[level.lastWeighted + 1], 0.0f);
        for (float v : w) {
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
        }
    }
    // The bounds mirror each other in a span of 480: 154 + 325 = 479.
    EXPECT_EQ(levels[0].firstWeighted, 154);
    EXPECT_EQ(levels[0].lastWeighted, 325);
    // The coarsest level, written out.
    const float expected[15] = {0, 0, 0, 0, 0, 2.0f / 15.0f, 0.8f, 1, 0.8f, 2.0f / 15.0f,
                                0, 0, 0, 0, 0};
    // The expected ramp climbs by 2/3 per sample, 2/15 and then 0.8; the next step would reach
    // 1.47 and is capped at 1 in the middle, index 7.
    for (int k = 0; k < 15; ++k) EXPECT_NEAR(levels[5].weights[k], expected[k], 1e-5f) << k;
}

}  // namespace
}  // namespace vortelle

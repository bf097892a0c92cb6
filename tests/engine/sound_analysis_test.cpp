// Band levels of both sound stages: tones land in their bands, silence reads
// as exactly 1, and the smoothing factors keep their per-second behaviour at
// 30 and 60 frames per second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/sound_analysis.h"

namespace vortelle {
namespace {

// A block of signed 8-bit samples of a sine centred on spectrum bin `bin`.
std::vector<std::uint8_t> toneBytes(double bin, double amplitude) {
    std::vector<std::uint8_t> b(576);
    for (int n = 0; n < 576; ++n) {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * bin / 1024.0 * n);
        b[n] = static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(v)));
    }
    return b;
}

// Holds what one analysis run carries from frame to frame. The shell stage must run first:
// runEngineStage gets no samples of its own and works on what the shell stage left in the shared
// SoundData. Each stage has its own transform.
struct Stages {
    SoundData sound;
    FrequencyTransform shell;
    FrequencyTransform engine;
    Stages() {
        shell.setup(1.0f);
        engine.setup(1.0f);
        sound.resetShellStage();
        sound.resetEngineStage();
    }
    // Feeds one block to both channels, so left and right results must be identical.
    void shellFrame(const std::vector<std::uint8_t>& block, float fps) {
        runShellStage(sound, shell, block.data(), block.data(), fps);
    }
};

// max_element returns the first of equal values, so a tie, silence included, counts as band 0. A
// result of 0 means something only when the block holds a tone.
int loudestBand(const BandLevels& levels) {
    return static_cast<int>(std::max_element(levels.begin(), levels.end()) - levels.begin());
}

// The end of one band is the beginning of the next, so no bin is counted twice or left out between
// bands. The engine stage splits 256 bins in three: 256 / 3 is 85.33, which gives widths of 85, 85
// and 86.
TEST(SoundAnalysis, BandEdgesFallOnTheirBins) {
    const auto shell = shellBandRanges();
    EXPECT_EQ(shell[0].begin, 9);
    EXPECT_EQ(shell[0].end, 35);
    EXPECT_EQ(shell[1].begin, 35);
    EXPECT_EQ(shell[1].end, 134);
    EXPECT_EQ(shell[2].begin, 134);
    EXPECT_EQ(shell[2].end, 512);
    const auto engine = engineBandRanges();
    EXPECT_EQ(engine[0].begin, 0);
    EXPECT_EQ(engine[0].end, 85);
    EXPECT_EQ(engine[1].end, 170);
    EXPECT_EQ(engine[2].end, 256);
}

TEST(SoundAnalysis, PureTonesLandInTheirBands) {
    struct Case {
        double bin;
        int shellBand;
    };
    // Bin 20 lies in 9 to 35, bin 80 in 35 to 134 and bin 300 in 134 to 512. Each case gets fresh
    // stages, so no average from an earlier tone is carried along.
    for (const Case& c : {Case{20, 0}, Case{80, 1}, Case{300, 2}}) {
        Stages s;
        s.shellFrame(toneBytes(c.bin, 100.0), 30.0f);
        EXPECT_EQ(loudestBand(s.sound.imm[0]), c.shellBand) << "bin " << c.bin;
        EXPECT_EQ(s.sound.imm[0], s.sound.imm[1]);
    }
    struct EngineCase {
        double bin;
        int band;
    };
    // Other bins are needed here because the engine bands are cut differently: 60 is below 85, 127
    // lies between 85 and 170, and 212 between 170 and 256.
    for (const EngineCase& c : {EngineCase{60, 0}, EngineCase{127, 1}, EngineCase{212, 2}}) {
        Stages s;
        s.shellFrame(toneBytes(c.bin, 100.0), 30.0f);
        runEngineStage(s.sound, s.engine, 30.0f, 0);
        EXPECT_EQ(loudestBand(s.sound.bandImm), c.band) << "bin " << c.bin;
        EXPECT_EQ(s.sound.drawWaveL, s.sound.waveL);
    }
}

TEST(SoundAnalysis, ChannelsAreAnalysedApart) {
    const auto low = toneBytes(20, 100.0);
    const auto high = toneBytes(300, 100.0);
    Stages shared;
    shared.shellFrame(low, 60.0f);
    Stages apart;
    // shellFrame passes the same pointer twice; this passes equal bytes at two addresses. Spectrum
    // and averages must agree, so the result may not depend on whether the two pointers coincide.
    const auto lowCopy = low;
    runShellStage(apart.sound, apart.shell, low.data(), lowCopy.data(), 60.0f);
    EXPECT_EQ(apart.sound.specR, shared.sound.specR);
    EXPECT_EQ(apart.sound.avg, shared.sound.avg);

    Stages mixed;
    runShellStage(mixed.sound, mixed.shell, low.data(), high.data(), 60.0f);
    EXPECT_EQ(loudestBand(mixed.sound.imm[0]), 0);
    EXPECT_EQ(loudestBand(mixed.sound.imm[1]), 2);
    // The left spectrum must equal that of the run with the low tone on both sides, bit for bit:
    // nothing of the right channel may leak into it.
    EXPECT_EQ(mixed.sound.specL, shared.sound.specL);
}

TEST(SoundAnalysis, SilenceGivesZeroSpectraAndRelativeLevelsOfExactlyOne) {
    Stages s;
    const std::vector<std::uint8_t> silence(576, 0);
    // The loop index serves as the frame count, so the run covers both long-average factors,
    // before frame 50 and after it.
    for (int frame = 0; frame < 120; ++frame) {
        s.shellFrame(silence, 60.0f);
        runEngineStage(s.sound, s.engine, 60.0f, frame);
        for (float v : s.sound.specL) ASSERT_EQ(v, 0.0f);
        for (float v : s.sound.bandImm) ASSERT_EQ(v, 0.0f);
        for (float v : {s.sound.bass, s.sound.mid, s.sound.treb, s.sound.bass_att, s.sound.mid_att,
                        s.sound.treb_att}) {
            ASSERT_EQ(v, 1.0f) << "frame " << frame;
        }
    }
}

// One shell frame of silence from the start levels (1.0) shows the falling
// factors directly; one frame of a tone from avg = 0 shows the rising one.
TEST(SoundAnalysis, ShellSmoothingKeepsItsRatePerSecond) {
    // Each factor is the share of the old average kept per frame. The value at 60 frames is the
    // square root of the one at 30, for example 0.851 * 0.851 = 0.724, so two short frames decay
    // as far as one long one.
    struct Case {
        float fps;
        double rising, falling, med, lng;
    };
    for (const Case& c :
         {Case{30.0f, 0.472, 0.724, 0.957, 0.981}, Case{60.0f, 0.687, 0.851, 0.978, 0.991}}) {
        Stages s;
        s.shellFrame(std::vector<std::uint8_t>(576, 0), c.fps);
        // With an input of 0 and a start value of 1, one step gives 1 * factor + 0, so the average
        // itself is the factor.
        EXPECT_NEAR(s.sound.avg[0][1], c.falling, 1e-3) << c.fps;
        EXPECT_NEAR(s.sound.medAvg[0][1], c.med, 1e-3) << c.fps;
        EXPECT_NEAR(s.sound.longAvg[1][2], c.lng, 1e-3) << c.fps;

        Stages r;
        // Has to come after the constructor, whose reset sets the averages to 1. Starting from 0
        // the first step gives imm * (1 - factor), which is why the factor is read back below as 1
        // - avg / imm.
        r.sound.avg[0].fill(0.0f);
        r.shellFrame(toneBytes(80, 100.0), c.fps);
        const float imm = r.sound.imm[0][1];
        // Guards the division in the next check.
        ASSERT_GT(imm, 0.0f);
        EXPECT_NEAR(1.0 - r.sound.avg[0][1] / imm, c.rising, 1e-3) << c.fps;
    }
}

TEST(SoundAnalysis, EngineFactorsAtThirtyFramesAreTheBaseRates) {
    Stages s;
    const auto tone = toneBytes(60, 100.0);
    s.shellFrame(tone, 30.0f);
    runEngineStage(s.sound, s.engine, 30.0f, 0);
    const float imm = s.sound.bandImm[0];
    // From 0, a rising level moves by 1 - 0.2 and the long average by 1 - 0.9.
    EXPECT_NEAR(s.sound.bandAvg[0], 0.8f * imm, 1e-4f * imm);
    EXPECT_NEAR(s.sound.bandLong[0], 0.1f * imm, 1e-4f * imm);
    // Relative levels are measured against the long average: bass is imm / (0.1 * imm) = 10 and
    // bass_att is 0.8 * imm / (0.1 * imm) = 8.
    EXPECT_NEAR(s.sound.bass, 10.0f, 1e-3f);
    EXPECT_NEAR(s.sound.bass_att, 8.0f, 1e-3f);

    // Silence after it: falling average by 0.5, long average by 0.9 until
    // frame 50 and by 0.992 from then on.
    const std::vector<std::uint8_t> silence(576, 0);
    struct Case {
        std::int32_t frameCount;
        float longFactor;
    };
    for (const Case& c : {Case{49, 0.9f}, Case{50, 0.992f}}) {
        // Both cases start from a copy of the state after the tone, so the only difference between
        // them is the frame count.
        Stages t = s;
        const float avgBefore = t.sound.bandAvg[0];
        const float longBefore = t.sound.bandLong[0];
        t.shellFrame(silence, 30.0f);
        runEngineStage(t.sound, t.engine, 30.0f, c.frameCount);
        // Silence adds nothing to the average, so what remains is the old value times the factor.
        // The tolerances are scaled by that old value, since the absolute level depends on the
        // transform.
        EXPECT_NEAR(t.sound.bandAvg[0], 0.5f * avgBefore, 1e-5f * avgBefore);
        EXPECT_NEAR(t.sound.bandLong[0], c.longFactor * longBefore, 1e-5f * longBefore)
            << "frame " << c.frameCount;
    }
}

// Every level both stages give for a fixed run, as bits, written down from a
// Linux run: every platform must give exactly these, or pictures drawn from
// the same sound differ. The blocks come from integer arithmetic alone; the
// odd frame rate makes the smoothing factors go through the math library.
TEST(SoundAnalysis, GivesTheSameBitsOnEveryPlatform) {
    constexpr std::uint64_t kDigest = 0xf926c8faab21446dull;
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xFFu)) * 1099511628211ull;
    };
    Stages s;
    std::uint32_t state = 7;
    std::vector<std::uint8_t> left(576), right(576);
    for (int frame = 0; frame < 40; ++frame) {
        for (int n = 0; n < 576; ++n) {
            state = state * 1664525u + 1013904223u;
            const int t = frame * 576 + n;
            const int wave = (t % 90 < 45 ? t % 90 : 90 - t % 90) * 2 - 45;
            left[n] = static_cast<std::uint8_t>(wave + static_cast<int>(state >> 27) - 16);
            right[n] = static_cast<std::uint8_t>(static_cast<int>(state >> 24) - 128);
        }
        const float fps = frame < 20 ? 60.0f : 43.7f;
        runShellStage(s.sound, s.shell, left.data(), right.data(), fps);
        runEngineStage(s.sound, s.engine, fps, frame);
        for (int c = 0; c < 2; ++c) {
            for (int band = 0; band < 3; ++band) {
                add(s.sound.imm[c][band]);
                add(s.sound.avg[c][band]);
                add(s.sound.medAvg[c][band]);
                add(s.sound.longAvg[c][band]);
            }
        }
        for (float v : {s.sound.bass, s.sound.mid, s.sound.treb, s.sound.bass_att, s.sound.mid_att,
                        s.sound.treb_att}) {
            add(v);
        }
    }
    EXPECT_EQ(hash, kDigest) << std::hex << hash;
}

}  // namespace
}  // namespace vortelle

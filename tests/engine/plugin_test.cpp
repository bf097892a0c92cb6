// The engine object: default settings and their validation, the frame step,
// and a second bring-up starting clock, counters and levels afresh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

#include "engine/clock_source.h"
#include "engine/plugin.h"

namespace vortelle {
namespace {

AudioBlock toneBlock(double bin, double amplitude) {
    AudioBlock b;
    for (int n = 0; n < 576; ++n) {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * bin / 1024.0 * n);
        b[n] = static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(v)));
    }
    return b;
}

// An engine on a virtual clock, brought up as far as analysis needs (no
// device), as the analyse command does.
struct Engine {
    // Declared before the plugin and therefore destroyed after it. The plugin works with this
    // clock from setClockSource on.
    VirtualClock clock{1.0 / 60.0};
    CPlugin plugin;
    char presetName[256] = {};
    Engine() {
        plugin.setClockSource(clock);
        startAnalysis("/data/vortelle/", 640, 360);
    }
    // Kept apart from the constructor so that a test can bring the same plugin up again after
    // shutDown, with another folder and size. The clock source is not set again here, so the one
    // from the constructor has to carry over.
    void startAnalysis(const std::string& folder, std::int32_t width, std::int32_t height) {
        plugin.initShell(folder, presetName);
        plugin.createDisplayRecord(width, height);
        plugin.setupShellTransform(1.0f);
    }
    // The destructor body runs before the members are destroyed, so the clock and the name buffer
    // still exist while the plugin shuts down.
    ~Engine() { plugin.shutDown(); }
};

TEST(EngineSettings, DefaultsAfterShellInitialisation) {
    Engine e;
    const EngineSettings& s = e.plugin.settings;
    EXPECT_FLOAT_EQ(s.autoBlendTime, 2.7f);
    EXPECT_FLOAT_EQ(s.timeBetweenPresets, 16.0f);
    EXPECT_FLOAT_EQ(s.randomExtraTime, 10.0f);
    EXPECT_EQ(s.textureSize, -1);
    EXPECT_EQ(s.shaderLevelLimit, -1);
    EXPECT_EQ(s.gridX, 48);
    // Three quarters of gridX: 48 * 3 / 4 = 36. The validation test checks the same ratio for
    // other widths.
    EXPECT_EQ(s.gridY, 36);
    EXPECT_EQ(s.maxTextureCount, 32);
    EXPECT_EQ(s.maxTextureBytes, 16000000);
    EXPECT_TRUE(s.textureSameAsOutput);
    EXPECT_FALSE(s.texturePowerOfTwo);
    EXPECT_EQ(e.plugin.switcher.currentPresetIndex, -1);
    EXPECT_FLOAT_EQ(e.plugin.switcher.nextPresetTime, -1.0f);
    EXPECT_EQ(e.plugin.switcher.hostPresetName, e.presetName);
    EXPECT_EQ(e.plugin.presetFolder(), "/data/vortelle/presets/");
    EXPECT_EQ(e.plugin.engineDataFolder(), "/data/vortelle/");
    EXPECT_EQ(e.plugin.presetNameBuffer(), e.presetName);
}

// Each case sets only inputs; gridY, the texture dimensions and the two flags have to come out of
// validateSettings. A gridX of 256 is cut to 192 and gives gridY 144, while 40 is kept and gives
// 30.
TEST(EngineSettings, ValidationClampsAndDerives) {
    struct Case {
        std::int32_t gridX, wantX, wantY;
        float between, wantBetween;
        float extra, wantExtra;
        std::int32_t textureSize;
        bool powerOfTwo, sameAsOutput;
    };
    // Every ordered comparison with NaN is false, so a plain "below the minimum" test would let it
    // through. The last case expects the lower limits instead, 0.1 and 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {256, 192, 144, 0.0f, 0.1f, -5.0f, 0.0f, -2, true, false},
        {40, 40, 30, 16.0f, 16.0f, 10.0f, 10.0f, -1, false, true},
        {193, 192, 144, 0.1f, 0.1f, 0.0f, 0.0f, 1024, false, false},
        {48, 48, 36, nan, 0.1f, nan, 0.0f, -1, false, true},
    };
    // One plugin runs through all the cases, so derived values must be recomputed in both
    // directions: the first case leaves texturePowerOfTwo true and textureSameAsOutput false, and
    // the second has to flip both back.
    CPlugin plugin;
    for (const Case& c : cases) {
        plugin.settings.gridX = c.gridX;
        plugin.settings.timeBetweenPresets = c.between;
        plugin.settings.randomExtraTime = c.extra;
        plugin.settings.textureSize = c.textureSize;
        plugin.validateSettings();
        const EngineSettings& s = plugin.settings;
        EXPECT_EQ(s.gridX, c.wantX) << c.gridX;
        EXPECT_EQ(s.gridY, c.wantY) << c.gridX;
        EXPECT_FLOAT_EQ(s.timeBetweenPresets, c.wantBetween);
        EXPECT_FLOAT_EQ(s.randomExtraTime, c.wantExtra);
        // The size is copied to both dimensions even when it is one of the negative settings, -1
        // or -2; validation does not turn those into pixels.
        EXPECT_EQ(s.textureWidth, c.textureSize);
        EXPECT_EQ(s.textureHeight, c.textureSize);
        EXPECT_EQ(s.texturePowerOfTwo, c.powerOfTwo);
        EXPECT_EQ(s.textureSameAsOutput, c.sameAsOutput);
    }
}

// initShell alone is not enough for a frame. Without createDisplayRecord the step returns 0, and
// neither the counters nor the time may move, so a refused frame leaves no trace.
TEST(EngineFrame, FrameStepNeedsADisplayRecord) {
    CPlugin plugin;
    VirtualClock clock;
    plugin.setClockSource(clock);
    plugin.initShell("", nullptr);
    const AudioBlock block = toneBlock(60, 100);
    EXPECT_EQ(plugin.frameStep(block), 0);
    EXPECT_EQ(plugin.clock.frameCount, 0);
    EXPECT_EQ(plugin.renderedFrameCount, 0);
    EXPECT_EQ(plugin.clock.time, 0.0f);
}

// Silence makes the band averages fall to zero, where a plain ratio would be 0/0; the levels must
// read exactly 1 instead. Eighty frames also pass frame 50, from which the long average uses
// another factor.
TEST(EngineFrame, SilenceKeepsEveryRelativeLevelAtOne) {
    Engine e;
    const AudioBlock silence{};
    for (int i = 0; i < 80; ++i) {
        ASSERT_EQ(e.plugin.frameStep(silence), 1);
        const SoundData& s = e.plugin.sound;
        for (float v : {s.bass, s.mid, s.treb, s.bass_att, s.mid_att, s.treb_att}) {
            ASSERT_EQ(v, 1.0f);
        }
    }
    EXPECT_EQ(e.plugin.renderedFrameCount, 80);
    EXPECT_EQ(e.plugin.clock.frameCount, 80);
}

TEST(EngineFrame, ASecondBringUpStartsAfresh) {
    Engine e;
    for (int i = 0; i < 150; ++i) {
        // The bin cycles through 40, 60, ... 160, so the levels keep changing and the averages
        // move well away from their start values. At 1/60 second a frame, 150 frames make about
        // 2.5 seconds.
        e.plugin.frameStep(toneBlock(40 + (i % 7) * 20, 90));
    }
    // These four checks prove that the first run really changed the state. Without them the
    // comparisons with the start values below could pass even if the second bring-up reset
    // nothing.
    ASSERT_GT(e.plugin.clock.time, 2.0f);
    ASSERT_NE(e.plugin.clock.fps, 30.0f);
    ASSERT_NE(e.plugin.sound.bandLong[0], 0.0f);
    ASSERT_NE(e.plugin.sound.avg[0][0], 1.0f);
    // Differs from the default of 16, so the later check shows that settings are restored as well.
    e.plugin.settings.timeBetweenPresets = 3.0f;

    e.plugin.shutDown();
    e.startAnalysis("/other/", 320, 200);
    const CPlugin& p = e.plugin;
    EXPECT_EQ(p.clock.time, 0.0f);
    EXPECT_EQ(p.clock.fps, 30.0f);
    EXPECT_EQ(p.clock.frameCount, 0);
    EXPECT_EQ(p.renderedFrameCount, 0);
    EXPECT_FLOAT_EQ(p.settings.timeBetweenPresets, 16.0f);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 3; ++i) {
            // The start values differ by stage: the shell stage's averages begin at 1 and only its
            // immediate levels at 0, whereas the engine stage's band values further down all begin
            // at 0.
            EXPECT_EQ(p.sound.imm[c][i], 0.0f);
            EXPECT_EQ(p.sound.avg[c][i], 1.0f);
            EXPECT_EQ(p.sound.medAvg[c][i], 1.0f);
            EXPECT_EQ(p.sound.longAvg[c][i], 1.0f);
        }
        EXPECT_EQ(e.plugin.aligner.previousOffset(c), 0);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.sound.bandImm[i], 0.0f);
        EXPECT_EQ(p.sound.bandAvg[i], 0.0f);
        EXPECT_EQ(p.sound.bandLong[i], 0.0f);
    }
    EXPECT_EQ(p.sound.bass, 1.0f);
    EXPECT_EQ(p.sound.treb_att, 1.0f);
    EXPECT_EQ(p.presetFolder(), "/other/presets/");
    // Fatal on failure, because the next line dereferences the record.
    ASSERT_NE(e.plugin.displayRecord(), nullptr);
    EXPECT_EQ(e.plugin.displayRecord()->renderWidth, 320);

    // The clock starts over too: the first frame again lasts a thirtieth.
    e.plugin.frameStep(AudioBlock{});
    // A thirtieth although the virtual clock advances by a sixtieth, in line with the starting fps
    // of 30 checked above.
    EXPECT_FLOAT_EQ(p.clock.time, 1.0f / 30.0f);
}

// Offline rendering above the limiter's rate: the virtual clock keeps every
// frame one period long, so engine time follows the video.
TEST(EngineFrame, VirtualClockKeepsFastFrameRatesOnSchedule) {
    Engine e;
    e.clock.setFramePeriod(1.0 / 120.0);
    // The measured rate starts at 30 and needs many frames to settle near 120. The time is sampled
    // only afterwards, so the settling does not count: 120 frames of 1/120 second must then add up
    // to one second.
    for (int i = 0; i < 400; ++i) e.plugin.frameStep(AudioBlock{});
    EXPECT_NEAR(e.plugin.clock.fps, 120.0f, 0.05f);
    const float before = e.plugin.clock.time;
    for (int i = 0; i < 120; ++i) e.plugin.frameStep(AudioBlock{});
    EXPECT_NEAR(e.plugin.clock.time - before, 1.0f, 1e-3f);
}

// A host that names its data folder without the final '/' still gets the
// presets/ folder inside it, not a sibling "vortellepresets/".
TEST(EngineSettings, ADataFolderWithoutSlashHoldsThePresetFolder) {
    CPlugin plugin;
    char presetName[256] = {};
    plugin.initShell("/data/vortelle", presetName);
    EXPECT_EQ(plugin.presetFolder(), "/data/vortelle/presets/");
}

}  // namespace
}  // namespace vortelle

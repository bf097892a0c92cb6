// The render loop's frame watchdog on the real clock: a preset whose frames
// keep taking longer than the bound is first drawn with the engine's fallback
// shaders, then left for the next preset, which the choice keeps to from
// then on; the frames keep coming all along. Without the watchdog (offline
// renders) nothing is decided on wall time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/slow_preset.h"
#include "engine/clock_source.h"
#include "engine/engine_data_folder.h"
#include "engine/plugin.h"
#include "host/audio_intake.h"
#include "host/frame_watchdog.h"
#include "host/render_loop.h"

namespace vortelle {
namespace {

using testing::presetText;

// With shaders of its own, so that the fallback step shows.
std::string slowPresetText() {
    return presetText(5.0f, 0.98f, "1.0, 0.6, 0.2") + testing::slowProgramLines();
}

class FrameWatchdogTest : public ::testing::Test {
  protected:
    FrameWatchdogTest() {
        folder.writePreset("slow", slowPresetText());
        folder.writePreset("calm", presetText(1.0f, 0.95f, "0.2, 0.4, 1.0"));
    }

    RenderLoopConfig config(bool watchdog) const {
        RenderLoopConfig c{.dataFolder = folder.path(),
                           .renderWidth = 64,
                           .renderHeight = 48,
                           .seed = 1,
                           .waitForWholePresetList = true,
                           .watchdog = watchdog};
        c.options.firstPreset = folder.preset("slow");
        c.options.automaticChanges = false;
        return c;
    }
    std::string current() const { return engine.switcher.currentState->description; }
    bool drawsFallbackWarp() const {
        const PresetShaders& shaders = engine.presetShaders[size_t(engine.switcher.currentShaders)];
        return shaders.warp.pixelShader == engine.resources.engineShaders.warpPs.pixelShader;
    }

    testing::EngineDataFolder folder;
    AudioIntake intake;
    CPlugin engine;
};

// The watch alone, over scripted frame times: three slow frames in a row
// take a step, a quick one starts the count again, a new preset starts with a
// clean record, and when preset after preset is slow with no quick frame in
// between it stops leaving them.
TEST(FrameWatchdogSteps, SlowRunsTakeOneStepEachUntilTheMachineIsToBlame) {
    using Step = FrameWatchdog::Step;
    constexpr double kSlow = kSlowFrameSeconds + 0.01, kQuick = kSlowFrameSeconds;
    const struct {
        double seconds;
        int switchCount;
        Step step;
    } frames[] = {
        {kSlow, 1, Step::none},
        {kSlow, 1, Step::none},
        {kQuick, 1, Step::none},  // the count starts again
        {kSlow, 1, Step::none},
        {kSlow, 1, Step::none},
        {kSlow, 1, Step::fallbackShaders},
        {kSlow, 1, Step::none},
        {kSlow, 1, Step::none},
        {kSlow, 1, Step::nextPreset},
        // The next preset: slow as well, so both steps again.
        {kSlow, 2, Step::none},
        {kSlow, 2, Step::none},
        {kSlow, 2, Step::fallbackShaders},
        {kSlow, 2, Step::none},
        {kSlow, 2, Step::none},
        {kSlow, 2, Step::nextPreset},
        // A third slow one in a row: the machine, not the presets.
        {kSlow, 3, Step::none},
        {kSlow, 3, Step::none},
        {kSlow, 3, Step::fallbackShaders},
        {kSlow, 3, Step::none},
        {kSlow, 3, Step::none},
        {kSlow, 3, Step::none},
        // A quick frame clears it.
        {kQuick, 3, Step::none},
        {kSlow, 3, Step::none},
        {kSlow, 3, Step::none},
        {kSlow, 3, Step::nextPreset},
    };
    FrameWatchdog watchdog;
    int index = 0;
    for (const auto& f : frames) {
        EXPECT_EQ(watchdog.frameDone(f.seconds, f.switchCount), f.step) << "frame " << index;
        ++index;
    }
}

TEST_F(FrameWatchdogTest, ASlowPresetGetsTheFallbackShadersThenIsLeftForGood) {
    RenderLoop loop(engine, monotonicClock(), intake);
    ASSERT_TRUE(loop.start(config(true))) << loop.error();
    ASSERT_EQ(current(), "slow");
    ASSERT_FALSE(drawsFallbackWarp());

    int turns = 0;
    bool sawFallback = false;
    while (current() == "slow" && turns < 4 * kSlowFramesInARow) {
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(loop.turn({.hostReady = true})) << "turn " << turns;
        ASSERT_GT(std::chrono::steady_clock::now() - started,
                  std::chrono::duration<double>(kSlowFrameSeconds))
            << "the slow preset is not slow here";
        ++turns;
        sawFallback = sawFallback || (current() == "slow" && drawsFallbackWarp());
        if (turns < kSlowFramesInARow) {
            EXPECT_FALSE(drawsFallbackWarp()) << "turn " << turns;
        }
    }
    EXPECT_TRUE(sawFallback);
    EXPECT_EQ(current(), "calm") << "after " << turns << " turns";
    EXPECT_EQ(turns, 2 * kSlowFramesInARow);

    // The frames keep coming, and no change goes back to the slow preset.
    const int rendered = engine.renderedFrameCount;
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(loop.turn({.cut = true, .hostReady = true}));
        EXPECT_EQ(current(), "calm");
    }
    EXPECT_EQ(engine.renderedFrameCount, rendered + 6);
    loop.stop();
}

TEST_F(FrameWatchdogTest, WithoutItSlowFramesChangeNothing) {
    RenderLoop loop(engine, monotonicClock(), intake);
    ASSERT_TRUE(loop.start(config(false))) << loop.error();
    for (int i = 0; i < kSlowFramesInARow + 1; ++i) ASSERT_TRUE(loop.turn({.hostReady = true}));
    EXPECT_EQ(current(), "slow");
    EXPECT_FALSE(drawsFallbackWarp());
    loop.stop();
}

}  // namespace
}  // namespace vortelle

// The render loop on a real headless device and a virtual clock: start-up
// with its output surface, turns that render only while the host side is
// ready, the host's cut, fade and speed requests, the tool options and the
// seed, a shut-down that leaves no GL object, and a failed start that says
// why and leaves nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/clock_source.h"
#include "engine/engine_data_folder.h"
#include "engine/plugin.h"
#include "expr/builtins.h"
#include "host/audio_intake.h"
#include "host/render_loop.h"
#include "support/engine_random.h"

namespace vortelle {
namespace {

using testing::presetText;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

class DataFolder : public testing::EngineDataFolder {
  public:
    explicit DataFolder(bool withInclude = true) : EngineDataFolder(withInclude) {
        writePreset("amber drift", presetText(4.0f, 0.98f, "1.0, 0.6, 0.2"));
        writePreset("blue hour", presetText(3.0f, 0.95f, "0.2, 0.4, 1.0"));
        writePreset("cold static", presetText(2.0f, 0.90f, "0.8, 0.9, 1.0"));
    }
};

class RenderLoopTest : public ::testing::Test {
  protected:
    RenderLoopConfig config(const DataFolder& folder) const {
        return {.dataFolder = folder.path(),
                .renderWidth = kWidth,
                .renderHeight = kHeight,
                .seed = 1,
                // Changes switch on their usual frame however fast the worker is.
                .options = {.shaderWorker = ShaderWorkerUse::lockstep},
                .waitForWholePresetList = true};
    }

    VirtualClock clock{1.0 / 60.0};
    AudioIntake intake;
    CPlugin engine;
    RenderLoop loop{engine, clock, intake};
};

TEST_F(RenderLoopTest, StartsRendersOnlyWhileTheHostIsReadyAndAppliesRequests) {
    DataFolder folder;
    char hostName[kHostPresetNameSize] = "left over";
    RenderLoopConfig start = config(folder);
    start.presetName = hostName;
    ASSERT_TRUE(loop.start(start)) << loop.error();
    ASSERT_TRUE(loop.running());

    // The output surface the host opens: RGBA32F of the render size.
    const gfx::Texture& output = loop.output();
    EXPECT_EQ(output.format(), gfx::Format::rgba32f);
    EXPECT_EQ(output.width(), kWidth);
    EXPECT_EQ(output.height(), kHeight);
    EXPECT_TRUE(output.isRenderTarget());
    EXPECT_TRUE(output.sharedHandle());
    EXPECT_EQ(loop.presetName(), static_cast<const char*>(hostName));
    EXPECT_EQ(std::string(hostName), engine.switcher.currentState->description);
    EXPECT_EQ(engine.switcher.presetSwitchCount, 1);

    // Not ready: no frame, but the requests are still taken.
    EXPECT_FALSE(loop.turn({.cut = true}));
    EXPECT_EQ(engine.renderedFrameCount, 0);
    EXPECT_EQ(engine.switcher.presetSwitchCount, 2);
    EXPECT_EQ(std::string(hostName), engine.switcher.currentState->description);
    EXPECT_FALSE(loop.turn({.switchSeconds = 7.0f}));
    EXPECT_FLOAT_EQ(engine.settings.timeBetweenPresets, 7.0f);

    // A stale picture never survives a turn, whatever target was left bound.
    gfx::Context& context = loop.device().context();
    gfx::Texture other = loop.device().makeTexture(
        {.width = 8, .height = 8, .format = gfx::Format::rgba8, .renderTarget = true});
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    context.setRenderTarget(&output);
    context.clearRenderTarget(red);
    context.setRenderTarget(&other);
    ASSERT_TRUE(loop.turn({.hostReady = true}));
    EXPECT_EQ(engine.renderedFrameCount, 1);
    EXPECT_EQ(engine.clock.frameCount, 1);
    const std::vector<float> pixels = context.readRgba32f(output);
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight * 4));
    EXPECT_NE(pixels[0], 1.0f);
    other.reset();

    // A cut and a fade in one turn: the cut first, then the fade's blended
    // load, which switches over on the eighth frame and blends for 2 s.
    loop.turn({.cut = true, .fade = true, .hostReady = true});
    EXPECT_EQ(engine.switcher.presetSwitchCount, 3);
    ASSERT_EQ(engine.switcher.pendingStage, 2);
    const std::string fadingTo = hostName;
    for (int i = 0; i < 7; ++i) loop.turn({.hostReady = true});
    EXPECT_EQ(engine.switcher.pendingStage, 0);
    EXPECT_EQ(engine.switcher.presetSwitchCount, 4);
    EXPECT_EQ(engine.switcher.currentState->description, fadingTo);
    EXPECT_TRUE(engine.switcher.currentState->isBlending);
    EXPECT_FLOAT_EQ(engine.switcher.currentState->blendLength, RenderLoop::kFadeSeconds);
    EXPECT_EQ(engine.renderedFrameCount, 9);

    loop.stop();
    EXPECT_FALSE(loop.running());
    EXPECT_EQ(loop.liveObjectsAtRelease(), 0);
    EXPECT_EQ(engine.renderContext(), nullptr);
    EXPECT_FALSE(engine.library.scanThread.joinable());
    EXPECT_FALSE(loop.turn({.cut = true, .hostReady = true}));
}

TEST_F(RenderLoopTest, AFailedStartSaysWhyAndLeavesNothingAndALaterStartWorks) {
    {
        DataFolder broken(false);
        EXPECT_FALSE(loop.start(config(broken)));
        EXPECT_NE(loop.error().find("include.fx"), std::string::npos) << loop.error();
        EXPECT_FALSE(loop.running());
        EXPECT_EQ(loop.liveObjectsAtRelease(), 0);
        EXPECT_EQ(engine.displayRecord(), nullptr);
        EXPECT_FALSE(engine.library.scanThread.joinable());
        EXPECT_FALSE(loop.turn({.hostReady = true}));
    }
    RenderLoopConfig empty = config(DataFolder());
    empty.renderWidth = 0;
    EXPECT_FALSE(loop.start(empty));
    EXPECT_FALSE(loop.error().empty());

    DataFolder folder;
    ASSERT_TRUE(loop.start(config(folder))) << loop.error();
    EXPECT_TRUE(loop.turn({.hostReady = true}));
}

// What a tool asks for replaces the defaults and is validated like them; a
// first preset file is loaded as a hard cut instead of a pick.
TEST_F(RenderLoopTest, ToolOptionsTakeEffectBeforeTheFirstPreset) {
    DataFolder folder;
    testing::EngineDataFolder other;
    other.writePreset("only here", presetText(5.0f, 0.97f, "1.0, 1.0, 1.0"));
    RenderLoopConfig start = config(folder);
    start.options = {.presetFolder = other.path() + "presets",
                     .firstPreset = folder.preset("cold static"),
                     .timeBetweenPresets = 0.01f,
                     .randomExtraTime = 0.0f,
                     .automaticChanges = false};
    ASSERT_TRUE(loop.start(start)) << loop.error();
    EXPECT_STREQ(loop.presetName(), "cold static");
    EXPECT_EQ(engine.switcher.currentPresetPath, folder.preset("cold static"));
    EXPECT_EQ(engine.switcher.presetSwitchCount, 1);
    EXPECT_FLOAT_EQ(engine.settings.timeBetweenPresets, 0.1f);
    EXPECT_EQ(engine.settings.randomExtraTime, 0.0f);
    EXPECT_FALSE(engine.settings.automaticChanges);
    // Later changes come from the tool's folder, listed in full.
    EXPECT_EQ(engine.presetFolder(), other.path() + "presets/");
    EXPECT_TRUE(engine.library.scanComplete);
    loop.turn({.cut = true});
    EXPECT_EQ(engine.switcher.currentState->description, "only here");
    loop.stop();

    // Without options the next start is the plug-in's again.
    start.options = {};
    ASSERT_TRUE(loop.start(start)) << loop.error();
    EXPECT_FLOAT_EQ(engine.settings.timeBetweenPresets, 16.0f);
    EXPECT_FLOAT_EQ(engine.settings.randomExtraTime, 10.0f);
    EXPECT_TRUE(engine.settings.automaticChanges);
    EXPECT_EQ(engine.presetFolder(), folder.path() + "presets/");
}

// The same seed gives the same preset picks and the same draws of both
// generators afterwards, though noise textures were made in between (from
// the clock, which a new offline run starts afresh).
TEST_F(RenderLoopTest, TheSeedMakesAStartRepeatable) {
    DataFolder folder;
    struct Run {
        std::vector<std::string> presets;
        int cDraw = 0;
        double exprDraw = 0.0;
        bool operator==(const Run&) const = default;
    };
    auto run = [&](std::uint32_t seed) {
        clock = VirtualClock(1.0 / 60.0);
        RenderLoopConfig start = config(folder);
        start.seed = seed;
        EXPECT_TRUE(loop.start(start)) << loop.error();
        Run r;
        for (int i = 0; i < 6; ++i) {
            r.presets.push_back(loop.presetName());
            loop.turn({.cut = true, .hostReady = true});
        }
        r.cDraw = engineRandom();
        r.exprDraw = exprRand(1000.0);
        loop.stop();
        return r;
    };
    const Run first = run(5);
    EXPECT_EQ(run(5), first);
    // Six picks among three presets: another seed is all but sure to differ.
    EXPECT_NE(run(6), first);
}

// Offline renders read frames back on the loop's own device: without a
// sharer the frame is drawn straight into the output and turns do not wait
// for the GPU, and the pictures are the shared loop's, frame for frame.
TEST_F(RenderLoopTest, AnUnsharedOutputGivesTheSameFramesAsTheSharedOne) {
    DataFolder folder;
    auto run = [&](bool share) {
        clock = VirtualClock(1.0 / 60.0);
        RenderLoopConfig start = config(folder);
        start.shareOutput = share;
        bool told = false;
        start.outputReady = [&](gfx::SharedHandle) { told = true; };
        EXPECT_TRUE(loop.start(start)) << loop.error();
        EXPECT_EQ(told, share);
        EXPECT_EQ(bool(loop.output().sharedHandle()), share);
        EXPECT_EQ(loop.output().format(), gfx::Format::rgba32f);
        std::vector<std::vector<float>> frames;
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(loop.turn({.cut = i == 2, .hostReady = true}));
            frames.push_back(loop.device().context().readRgba32f(loop.output()));
        }
        loop.stop();
        EXPECT_EQ(loop.liveObjectsAtRelease(), 0);
        return frames;
    };
    const std::vector<std::vector<float>> shared = run(true);
    const std::vector<std::vector<float>> unshared = run(false);
    ASSERT_EQ(unshared.size(), shared.size());
    for (size_t i = 0; i < shared.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(unshared[i], shared[i]);
    }
    // The frames move: the comparison is not of blank pictures.
    EXPECT_NE(shared[0], shared[3]);
}

}  // namespace
}  // namespace vortelle

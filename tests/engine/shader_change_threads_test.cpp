// A blended change between two presets with shaders, frame by frame on the virtual
// clock, with the shader worker: nothing is compiled on the render thread, the switch
// waits for the worker, and a worker that fails or never answers still leads to the
// change, with the fallback shaders. On a device whose driver needs no warm-up, nothing
// is drawn out of sight and the switch follows the compile at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "engine_data_folder.h"
#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle {
namespace {

using testing::presetText;
using testing::testDevice;

// Compiles of both kinds the calling thread has run.
struct CompileCounts {
    int hlsl = shader_compiler::compilesOnThisThread();
    int gl = gfx::shaderCompilesOnThisThread();
    bool operator==(const CompileCounts&) const = default;
};

class ShaderChange : public ::testing::Test {
  protected:
    // The device the engine is brought up on.
    virtual gfx::Device& device() { return testDevice(); }

    void SetUp() override {
        ASSERT_TRUE(device().valid()) << device().error();
        ASSERT_TRUE(device().makeCurrent());
        folder.writePreset("amber drift", presetText(4.0f, 0.98f, "1.0, 0.6, 0.2"));
        folder.writePreset("blue hour", presetText(3.0f, 0.95f, "0.2, 0.4, 1.0"));
        engine.setClockSource(clock);
        engine.startOptions.automaticChanges = false;
        engine.startOptions.shaderWorker = ShaderWorkerUse::background;
        ASSERT_TRUE(engine.bringUp(device(), folder.path(), presetName, 160, 120))
            << engine.lastError();
        ASSERT_NE(engine.shaderWorker(), nullptr);
        from = sw().currentState->description;
        to = from == "amber drift" ? "blue hour" : "amber drift";
    }
    void TearDown() override { engine.shutDown(); }

    PresetSwitcher& sw() { return engine.switcher; }
    const PresetShaders& current() { return engine.presetShaders.at(sw().currentShaders); }
    const EngineShaders& fallbacks() { return engine.resources.engineShaders; }

    void change() {
        MutexLock hold(engine.engineLock());
        loadPreset(sw(), folder.preset(to), 2.0f, engine.presetFrameInputs());
    }
    // Holds the worker until the change waits on its switch frame, then lets it compile
    // and waits until it has.
    void changeAndLetTheWorkerCompile() {
        engine.shaderWorker()->hold(true);
        change();
        for (int frame = 1; frame <= kPendingSwitch + 2; ++frame) engine.frameStep(AudioBlock{});
        ASSERT_EQ(sw().pendingStage, kPendingSwitch);
        engine.shaderWorker()->hold(false);
        engine.shaderWorker()->waitForFinished(std::chrono::seconds(10));
    }
    // Frames until the pending load has switched, at most limit; the count run.
    int runToSwitch(int limit) {
        int frames = 0;
        while (sw().pendingStage > 0 && frames < limit) {
            engine.frameStep(AudioBlock{});
            ++frames;
        }
        return frames;
    }

    testing::EngineDataFolder folder;
    VirtualClock clock{1.0 / 60.0};
    CPlugin engine;
    char presetName[kHostPresetNameSize] = {};
    std::string from, to;
};

// Frames of the patience at 60 frames a second, and some to spare.
constexpr int kPatienceFrames = int(kPendingShaderPatience * 60.0f) + 60;

// As on a driver that compiles a shader once for every context.
class ShaderChangeWithoutDriverWorkarounds : public ShaderChange {
  protected:
    gfx::Device& device() override { return plainDevice; }
    gfx::Device plainDevice{{.traits = gfx::DriverTraits{}}};
};

// The driver under the test device generates code per context: the frame after the
// compile hands the shaders to the worker's warm-up, and two priming frames follow.
TEST_F(ShaderChange, TheSwitchWaitsForTheWarmUpAndThePrimingAfterTheCompile) {
    ASSERT_TRUE(device().description().traits.generatesCodeAtFirstDraw);
    ASSERT_TRUE(device().description().traits.loadsSharedCodeLate);
    changeAndLetTheWorkerCompile();
    engine.frameStep(AudioBlock{});
    EXPECT_EQ(sw().pendingStage, kPendingSwitch);
    const int drawsBefore = engine.driverWarmUp().drawsMade();
    EXPECT_GT(drawsBefore, 0);  // the engine's own states, on the first frame
    EXPECT_GE(runToSwitch(kPatienceFrames), 3);
    EXPECT_EQ(sw().pendingStage, 0);
    EXPECT_GT(engine.driverWarmUp().drawsMade(), drawsBefore);  // the priming
}

TEST_F(ShaderChangeWithoutDriverWorkarounds,
       SwitchesOnTheFrameAfterTheCompileDrawingNothingOutOfSight) {
    changeAndLetTheWorkerCompile();
    engine.frameStep(AudioBlock{});
    ASSERT_EQ(sw().pendingStage, 0);
    EXPECT_EQ(sw().currentState->description, to);
    ASSERT_TRUE(current().warp.compiled() && current().comp.compiled());
    EXPECT_NE(current().warp.pixelShader, fallbacks().warpPs.pixelShader);
    EXPECT_NE(current().comp.pixelShader, fallbacks().compPs.pixelShader);
    for (int frame = 0; frame < 10; ++frame) engine.frameStep(AudioBlock{});
    EXPECT_EQ(engine.driverWarmUp().drawsMade(), 0);
    EXPECT_EQ(device().context().takeError(), 0u);
}

TEST_F(ShaderChange, CompilesNothingOnTheRenderThreadAndSwitchesOnceTheWorkerIsDone) {
    const CompileCounts before;
    engine.shaderWorker()->hold(true);
    change();
    for (int frame = 1; frame <= 30; ++frame) {
        engine.frameStep(AudioBlock{});
        ASSERT_EQ(sw().currentState->description, from) << frame;
    }
    EXPECT_EQ(sw().pendingStage, kPendingSwitch);

    engine.shaderWorker()->hold(false);
    runToSwitch(kPatienceFrames);
    ASSERT_EQ(sw().pendingStage, 0);
    EXPECT_EQ(sw().currentState->description, to);
    EXPECT_TRUE(sw().currentState->isBlending);
    // The preset's own shaders, not the fallbacks.
    ASSERT_TRUE(current().warp.compiled() && current().comp.compiled());
    EXPECT_NE(current().warp.pixelShader, fallbacks().warpPs.pixelShader);
    EXPECT_NE(current().comp.pixelShader, fallbacks().compPs.pixelShader);

    // The render context linked the new shaders' programs when the worker handed them
    // over, so the blend's first frame, which draws both presets, links none.
    const int objects = testDevice().liveObjectCount();
    engine.frameStep(AudioBlock{});
    EXPECT_EQ(testDevice().liveObjectCount(), objects);

    // The blend draws both presets' shaders; still nothing compiles here.
    for (int frame = 0; frame < 10; ++frame) engine.frameStep(AudioBlock{});
    EXPECT_EQ(CompileCounts{}, before);
    EXPECT_EQ(testDevice().context().takeError(), 0u);
}

TEST_F(ShaderChange, AFailingWorkerStillChangesWithTheFallbackShaders) {
    const CompileCounts before;
    engine.shaderWorker()->failEveryJob(true);
    change();
    const int frames = runToSwitch(kPatienceFrames);
    ASSERT_EQ(sw().pendingStage, 0);
    EXPECT_GE(frames, kPendingSwitch);
    EXPECT_EQ(sw().currentState->description, to);
    EXPECT_EQ(current().warp.pixelShader, fallbacks().warpPs.pixelShader);
    EXPECT_EQ(current().comp.pixelShader, fallbacks().compPs.pixelShader);
    EXPECT_EQ(CompileCounts{}, before);
}

TEST_F(ShaderChange, AWorkerThatNeverAnswersIsGivenUpAfterItsPatience) {
    engine.shaderWorker()->hold(true);
    change();
    const int frames = runToSwitch(kPatienceFrames);
    ASSERT_EQ(sw().pendingStage, 0);
    EXPECT_GE(frames, int(kPendingShaderPatience * 60.0f));
    EXPECT_EQ(sw().currentState->description, to);
    EXPECT_EQ(current().warp.pixelShader, fallbacks().warpPs.pixelShader);
    EXPECT_EQ(current().comp.pixelShader, fallbacks().compPs.pixelShader);

    // What the worker returns late is dropped; the next change uses it again.
    engine.shaderWorker()->hold(false);
    std::swap(from, to);
    change();
    runToSwitch(kPatienceFrames);
    ASSERT_EQ(sw().pendingStage, 0);
    EXPECT_EQ(sw().currentState->description, to);
    EXPECT_NE(current().warp.pixelShader, fallbacks().warpPs.pixelShader);
}

}  // namespace
}  // namespace vortelle

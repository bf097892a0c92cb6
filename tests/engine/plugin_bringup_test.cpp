// The engine brought up on a real device: shader texts, device resources, the
// preset scan and the first preset; frames with a blended preset load that
// compiles its shaders over the frames and switches on the eighth; a
// shut-down that leaves no device object; a failed start; a second start on
// the same engine object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <set>
#include <string>

#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "engine_data_folder.h"

namespace vortelle {
namespace {

using testing::presetText;
using testing::testDevice;

const std::set<std::string> kPresetNames = {"amber drift", "blue hour", "cold static"};

// Three presets of ours beside the engine shader files.
class DataFolder : public testing::EngineDataFolder {
  public:
    explicit DataFolder(bool withInclude = true) : EngineDataFolder(withInclude) {
        writePreset("amber drift", presetText(4.0f, 0.98f, "1.0, 0.6, 0.2"));
        writePreset("blue hour", presetText(3.0f, 0.95f, "0.2, 0.4, 1.0"));
        writePreset("cold static", presetText(2.0f, 0.90f, "0.8, 0.9, 1.0"));
    }
};

AudioBlock toneBlock(double bin, double amplitude) {
    AudioBlock b;
    for (int n = 0; n < 576; ++n) {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * bin / 1024.0 * n);
        b[n] = static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(v)));
    }
    return b;
}

class EngineBringUp : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testDevice().valid()) << testDevice().error();
        objectsBefore = testDevice().liveObjectCount();
        engine.setClockSource(clock);
    }
    void TearDown() override { engine.shutDown(); }

    // Where the switcher keeps the shaders of a role.
    const PresetShaders& shadersOf(int slot) const { return engine.presetShaders.at(slot); }

    VirtualClock clock{1.0 / 60.0};
    CPlugin engine;
    char presetName[kHostPresetNameSize] = {};
    int objectsBefore = 0;
};

TEST_F(EngineBringUp, FirstPresetFramesBlendedLoadAndCleanShutDown) {
    DataFolder folder;
    // The stages of a pending load as the render thread runs them itself; the
    // worker's form is the shader change threads test's.
    engine.startOptions.shaderWorker = ShaderWorkerUse::off;
    ASSERT_TRUE(engine.bringUp(testDevice(), folder.path(), presetName, 1280, 720))
        << engine.lastError();
    EXPECT_TRUE(engine.engineTransform().ready());
    PresetSwitcher& sw = engine.switcher;

    // The first preset: chosen from the finished scan, a hard cut with both
    // shaders compiled, its name in the host's buffer.
    EXPECT_TRUE(engine.library.firstPresetChosen);
    // The parent folder is listed first, as a sub-folder entry.
    EXPECT_EQ(engine.library.presetCount - engine.library.firstPresetIndex, 3);
    ASSERT_EQ(kPresetNames.count(presetName), 1u) << presetName;
    EXPECT_EQ(sw.currentState->description, presetName);
    EXPECT_EQ(sw.currentPresetPath, folder.preset(presetName));
    EXPECT_GE(sw.currentPresetIndex, 0);
    EXPECT_EQ(sw.presetSwitchCount, 1);
    EXPECT_TRUE(shadersOf(sw.currentShaders).warp.compiled());
    EXPECT_TRUE(shadersOf(sw.currentShaders).comp.compiled());
    // Its own shaders, not the engine's fallbacks.
    EXPECT_NE(shadersOf(sw.currentShaders).warp.table, engine.resources.engineShaders.warpPs.table);

    // Device resources for 1280 x 720.
    const DeviceResources& res = engine.resources;
    EXPECT_EQ(res.shaderLevel, 4);
    EXPECT_EQ(res.textureWidth, 1280);
    EXPECT_EQ(res.textureHeight, 720);
    const std::int32_t blurW[] = {640, 320, 160, 160, 80, 80};
    const std::int32_t blurH[] = {360, 180, 92, 92, 48, 48};
    for (int i = 0; i < kBlurTextureCount; ++i) {
        EXPECT_EQ(res.blurWidth[i], blurW[i]) << i;
        EXPECT_EQ(res.blurHeight[i], blurH[i]) << i;
        EXPECT_EQ(res.blurTextures[i].width(), blurW[i]) << i;
    }
    ASSERT_NE(engine.renderContext(), nullptr);
    EXPECT_GT(testDevice().liveObjectCount(), objectsBefore);

    for (int i = 0; i < 3; ++i) ASSERT_EQ(engine.frameStep(toneBlock(60, 80)), 1);
    EXPECT_EQ(engine.renderedFrameCount, 3);

    // A blended load of another preset: shaders compiled on the second and
    // fifth frame, the switch at the end of the eighth.
    const std::string from = presetName;
    const std::string to = from == "blue hour" ? "cold static" : "blue hour";
    {
        std::lock_guard<std::mutex> hold(engine.engineLock());
        loadPreset(sw, folder.preset(to), 2.0f, engine.presetFrameInputs());
    }
    ASSERT_EQ(sw.pendingStage, 1);
    EXPECT_EQ(std::string(presetName), to);  // the name shows what is loading
    const int pending = sw.pendingShaders;
    for (int frame = 1; frame <= 7; ++frame) {
        engine.frameStep(toneBlock(60, 80));
        EXPECT_EQ(sw.currentState->description, from) << frame;
        EXPECT_EQ(shadersOf(pending).warp.compiled(), frame >= 2) << frame;
        EXPECT_EQ(shadersOf(pending).comp.compiled(), frame >= 5) << frame;
    }
    EXPECT_EQ(sw.pendingStage, 8);
    engine.frameStep(toneBlock(60, 80));
    EXPECT_EQ(sw.pendingStage, 0);
    EXPECT_EQ(sw.currentState->description, to);
    EXPECT_EQ(sw.previousState->description, from);
    EXPECT_TRUE(sw.currentState->isBlending);
    EXPECT_FLOAT_EQ(sw.currentState->blendLength, 2.0f);
    EXPECT_EQ(sw.currentShaders, pending);
    EXPECT_TRUE(shadersOf(sw.previousShaders).comp.compiled());
    EXPECT_EQ(sw.presetSwitchCount, 2);
    // The switch drew a blend pattern into the mesh: every pattern's
    // multiplier is (band + 1) / band, above 1.
    const BlendMesh mesh = engine.blendMesh();
    ASSERT_TRUE(mesh.usable());
    EXPECT_GT(mesh.multiplier(0, 0), 1.0f);
    EXPECT_GT(mesh.multiplier(mesh.columns, mesh.rows), 1.0f);
    EXPECT_EQ(engine.renderedFrameCount, 11);

    // A cut the host asks for replaces the preset within the call.
    ASSERT_TRUE(engine.changePreset(0.0f));
    EXPECT_EQ(sw.presetSwitchCount, 3);
    EXPECT_EQ(sw.currentState->description, presetName);

    // A blended load still pending at shut-down is finished, and nothing the
    // engine made on the device stays behind.
    {
        std::lock_guard<std::mutex> hold(engine.engineLock());
        loadPreset(sw, folder.preset(from), 2.0f, engine.presetFrameInputs());
    }
    engine.frameStep(AudioBlock{});
    ASSERT_EQ(sw.pendingStage, 2);
    engine.shutDown();
    EXPECT_EQ(sw.pendingStage, 0);
    EXPECT_EQ(sw.currentState->description, from);
    EXPECT_FALSE(sw.currentState->isBlending);
    EXPECT_EQ(testDevice().liveObjectCount(), objectsBefore);
    EXPECT_EQ(engine.renderContext(), nullptr);
    EXPECT_FALSE(engine.library.scanThread.joinable());
    EXPECT_FALSE(engine.engineTransform().ready());
}

TEST_F(EngineBringUp, MissingIncludeFileFailsCleanlyAndALaterStartWorks) {
    {
        DataFolder broken(false);
        EXPECT_FALSE(engine.bringUp(testDevice(), broken.path(), presetName, 320, 240));
        EXPECT_NE(engine.lastError().find("include.fx"), std::string::npos) << engine.lastError();
        EXPECT_EQ(engine.displayRecord(), nullptr);
        EXPECT_EQ(engine.device(), nullptr);
        EXPECT_FALSE(engine.library.firstPresetChosen);
        EXPECT_FALSE(engine.library.scanThread.joinable());
        EXPECT_STREQ(presetName, "");
        EXPECT_EQ(testDevice().liveObjectCount(), objectsBefore);
    }
    DataFolder folder;
    ASSERT_TRUE(engine.bringUp(testDevice(), folder.path(), presetName, 320, 240))
        << engine.lastError();
    EXPECT_EQ(kPresetNames.count(presetName), 1u) << presetName;
}

TEST_F(EngineBringUp, ASecondStartOnTheSameEngineStartsAfresh) {
    DataFolder folder;
    ASSERT_TRUE(engine.bringUp(testDevice(), folder.path(), presetName, 320, 240))
        << engine.lastError();
    for (int i = 0; i < 150; ++i) engine.frameStep(toneBlock(40 + (i % 7) * 20, 90));
    ASSERT_GT(engine.clock.time, 2.0f);
    ASSERT_NE(engine.clock.fps, 30.0f);
    ASSERT_NE(engine.sound.bandLong[0], 0.0f);
    ASSERT_NE(engine.sound.avg[0][0], 1.0f);
    engine.shutDown();
    ASSERT_EQ(testDevice().liveObjectCount(), objectsBefore);

    presetName[0] = '\0';
    ASSERT_TRUE(engine.bringUp(testDevice(), folder.path(), presetName, 640, 360))
        << engine.lastError();
    const CPlugin& e = engine;
    EXPECT_EQ(e.clock.time, 0.0f);
    EXPECT_EQ(e.clock.fps, 30.0f);
    EXPECT_EQ(e.clock.frameCount, 0);
    EXPECT_EQ(e.renderedFrameCount, 0);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(e.sound.avg[c][i], 1.0f);
            EXPECT_EQ(e.sound.longAvg[c][i], 1.0f);
        }
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.sound.bandLong[i], 0.0f);
    EXPECT_EQ(e.sound.bass, 1.0f);
    // The folder is listed again and a first preset chosen again, for the
    // new output size.
    EXPECT_EQ(e.library.presetCount - e.library.firstPresetIndex, 3);
    EXPECT_EQ(kPresetNames.count(presetName), 1u) << presetName;
    EXPECT_EQ(e.switcher.currentState->description, presetName);
    EXPECT_TRUE(shadersOf(e.switcher.currentShaders).warp.compiled());
    EXPECT_EQ(e.resources.blurWidth[0], 320);
    EXPECT_EQ(e.resources.blurHeight[0], 180);

    engine.frameStep(AudioBlock{});
    EXPECT_FLOAT_EQ(e.clock.time, 1.0f / 30.0f);
    EXPECT_EQ(e.renderedFrameCount, 1);
}

// A preset that brings no shaders gets them made from the engine's own
// warp and composite files, and they compile as its own.
TEST_F(EngineBringUp, PresetsWithoutShadersGetThemFromTheEngineTemplates) {
    DataFolder folder;
    folder.writePreset("plain",
                       "VORTELLE_PRESET_VERSION=201\nPSVERSION=2\nPSVERSION_WARP=2\n"
                       "PSVERSION_COMP=2\n[preset00]\nfRating=3.0\nfDecay=0.930\n");
    ASSERT_TRUE(engine.bringUp(testDevice(), folder.path(), presetName, 160, 120))
        << engine.lastError();
    PresetSwitcher& sw = engine.switcher;
    {
        std::lock_guard<std::mutex> hold(engine.engineLock());
        loadPreset(sw, folder.preset("plain"), 0.0f, engine.presetFrameInputs());
    }
    ASSERT_EQ(sw.currentState->description, "plain");
    EXPECT_NE(sw.currentState->warpShaderText.find("ret *= 0.93"), std::string::npos)
        << sw.currentState->warpShaderText;
    EXPECT_NE(sw.currentState->compShaderText.find("shader_body"), std::string::npos);
    const PresetShaders& shaders = shadersOf(sw.currentShaders);
    ASSERT_TRUE(shaders.warp.compiled());
    ASSERT_TRUE(shaders.comp.compiled());
    EXPECT_NE(shaders.warp.table, engine.resources.engineShaders.warpPs.table);
    EXPECT_NE(shaders.comp.table, engine.resources.engineShaders.compPs.table);
}

// Releasing and allocating the device resources again within one start
// keeps the chosen preset and compiles its shaders again.
TEST_F(EngineBringUp, ASecondAllocationRecompilesTheCurrentPreset) {
    DataFolder folder;
    ASSERT_TRUE(engine.bringUp(testDevice(), folder.path(), presetName, 320, 240))
        << engine.lastError();
    const std::string first = engine.switcher.currentState->description;
    engine.releaseDeviceResources(0);
    EXPECT_FALSE(shadersOf(engine.switcher.currentShaders).warp.compiled());
    ASSERT_TRUE(engine.allocateDeviceResources()) << engine.lastError();
    EXPECT_EQ(engine.switcher.currentState->description, first);
    EXPECT_EQ(engine.switcher.presetSwitchCount, 1);
    EXPECT_TRUE(shadersOf(engine.switcher.currentShaders).warp.compiled());
    EXPECT_TRUE(shadersOf(engine.switcher.currentShaders).comp.compiled());
}

}  // namespace
}  // namespace vortelle

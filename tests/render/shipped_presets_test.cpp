// Every shipped preset draws with its own warp and composite shaders on the device
// built for (the GL one here, Direct3D 11 with the platform compiler on Windows): no
// shader of a shipped preset falls back, and its frames leave no device error. A
// shader the compiler refuses falls back to the engine's and still draws, and the
// check's message names the line of the preset's own text. (That each shipped shader
// compiles, and fits the device, is gpu's shipped_shaders_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_frames.h"

namespace vortelle::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> shippedPresets() {
    std::vector<fs::path> presets;
    for (const auto& entry : fs::directory_iterator(fs::path(VORTELLE_SOURCE_DIR) / "data/presets"))
        if (entry.path().extension() == ".vort") presets.push_back(entry.path());
    std::sort(presets.begin(), presets.end());
    return presets;
}

TEST(ShippedPresets, EachDrawsItsOwnShadersWithoutADeviceError) {
    EngineFrames e({"identity"}, 32, 24);
    ASSERT_TRUE(e.ok()) << e.error();
    const fs::path root = e.folder().path();
    fs::copy(fs::path(VORTELLE_SOURCE_DIR) / "data/textures", root / "textures");
    const std::vector<fs::path> presets = shippedPresets();
    ASSERT_FALSE(presets.empty());
    gfx::Context& context = frameTestDevice().context();
    const EngineShaders& fallbacks = e.engine.resources.engineShaders;
    int withShaders = 0;
    for (const fs::path& preset : presets) {
        const std::string name = preset.stem().string();
        SCOPED_TRACE(name);
        fs::copy_file(preset, e.folder().preset(name));
        context.takeError();
        e.load(name, 0.0f);
        e.run(2);
        EXPECT_EQ(context.takeError(), 0u) << frameTestDevice().error();
        const PresetState& state = e.current();
        const PresetShaders& own = e.engine.presetShaders[size_t(e.engine.switcher.currentShaders)];
        if (state.warpShaderVersion > 0) {
            EXPECT_TRUE(own.warp.compiled());
            EXPECT_NE(own.warp.pixelShader.get(), fallbacks.warpPs.pixelShader.get())
                << "the warp fell back";
        }
        if (state.compShaderVersion > 0) {
            EXPECT_TRUE(own.comp.compiled());
            EXPECT_NE(own.comp.pixelShader.get(), fallbacks.compPs.pixelShader.get())
                << "the composite fell back";
        }
        withShaders += state.warpShaderVersion > 0 || state.compShaderVersion > 0;
    }
    EXPECT_GT(withShaders, 0);
}

TEST(ShippedPresets, ARefusedShaderFallsBackAndItsCheckNamesThePresetsLine) {
    EngineFrames e({"broken_shaders"}, 32, 24);
    ASSERT_TRUE(e.ok()) << e.error();
    gfx::Context& context = frameTestDevice().context();
    context.takeError();
    e.run(2);
    EXPECT_EQ(context.takeError(), 0u) << frameTestDevice().error();
    const EngineShaders& fallbacks = e.engine.resources.engineShaders;
    const PresetShaders& own = e.engine.presetShaders[size_t(e.engine.switcher.currentShaders)];
    EXPECT_EQ(own.warp.pixelShader.get(), fallbacks.warpPs.pixelShader.get());
    EXPECT_EQ(own.comp.pixelShader.get(), fallbacks.compPs.pixelShader.get());

    const PresetState& state = e.current();
    const std::vector<ShaderFailure> failures =
        checkPresetShaders(frameTestDevice(), e.engine.shaderTexts.include,
                           {.warpText = state.warpShaderText,
                            .compText = state.compShaderText,
                            .warpVersion = state.warpShaderVersion,
                            .compVersion = state.compShaderVersion});
    ASSERT_EQ(failures.size(), 2u);
    // "ret = no_such_thing;" is warp_3 of the file, "ret = also_missing;" comp_3.
    EXPECT_EQ(failures[0].message.rfind("line 3: ", 0), 0u) << failures[0].message;
    EXPECT_NE(failures[0].message.find("no_such_thing"), std::string::npos) << failures[0].message;
    EXPECT_EQ(failures[1].message.rfind("line 3: ", 0), 0u) << failures[1].message;
    EXPECT_NE(failures[1].message.find("also_missing"), std::string::npos) << failures[1].message;
}

}  // namespace
}  // namespace vortelle::testing

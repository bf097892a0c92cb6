// The engine's own drawing generates no driver code after its warm-up: frames of presets
// that use every fixed state (echo, gamma, colour effects, textured and additive shapes,
// dots and thick waves, motion vectors, borders, wrap off) and blends between them add
// nothing to a cache folder of this test's own. A draw in a state no frame uses shows
// that the count sees the fixed shaders' code being generated.
//
// Its own program: the driver reads the cache settings when the first device opens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../common/driver_cache.h"
#include "../common/temp_folder.h"
#include "engine_frames.h"
#include "render/fixed_state_warm_up.h"

namespace vortelle::testing {
namespace {

// The cache folder of this program, set before its first device opens and kept to the
// end, as the driver keeps writing there.
const TempFolder& driverCache() {
    static const TempFolder cache;
    static const bool kept = (keepDriverCacheIn(cache.root()), true);
    (void)kept;
    return cache;
}

TEST(FixedStateWarmUp, FramesAfterTheWarmUpGenerateNoCodeForTheEngineDrawing) {
    const TempFolder& cache = driverCache();

    const std::vector<std::string> presets = {"every_fixed_state", "golden_fixed",
                                              "golden_custom_shapes", "golden_custom_waves"};
    EngineFrames e(presets, 48, 32, /*shaderLevelLimit=*/0);
    ASSERT_TRUE(e.ok()) << e.error();
    ASSERT_EQ(e.engine.resources.shaderLevel, 0);
    // What the first frame does before drawing, with the same targets bound.
    e.bindTargets();
    FixedDrawingWarmUp first;
    ASSERT_GT(warmUpFixedDrawing(*e.engine.renderContext(), e.engine.resources, first), 0);
    const int warmed = settledFiles(cache.root());
    ASSERT_GT(warmed, 0) << "the driver's disk cache is not in use";

    for (const std::string& name : presets) {
        e.load(name, 0.5f);  // blended: the fixed warp also under both blend weights
        e.run(3);
    }
    e.load("every_fixed_state", 0.0f);
    e.run(2);
    EXPECT_EQ(settledFiles(cache.root()), warmed);

    // A state no pass uses: the fixed shader 3 under a blend nothing asks for.
    RenderContext& rc = *e.engine.renderContext();
    rc.setPixelShader(&rc.fixedPixelShader(3));
    rc.setBlend(true, gfx::Blend::destColor, gfx::Blend::one);
    const ColorVertex triangle[3] = {
        {-1, -1, 0, 1, 1, 1, 1}, {1, -1, 0, 1, 1, 1, 1}, {0, 1, 0, 1, 1, 1, 1}};
    rc.draw(PrimitiveType::triangleList, 1, triangle, sizeof(ColorVertex));
    rc.context().finish();
    EXPECT_GT(settledFiles(cache.root()), warmed);
}

// A preset whose shaders fail draws the engine's fallbacks, blended in and out: the
// warm-up drew them in those states already.
TEST(FixedStateWarmUp, APresetWhoseShadersFailDrawsItsFallbacksWithoutGeneratingCode) {
    const TempFolder& cache = driverCache();
    EngineFrames e({"every_fixed_state", "broken_shaders"}, 48, 32);
    ASSERT_TRUE(e.ok()) << e.error();
    if (e.engine.resources.shaderLevel <= 0) GTEST_SKIP() << "no shaders on this device";
    e.bindTargets();
    FixedDrawingWarmUp first;
    ASSERT_GT(warmUpFixedDrawing(*e.engine.renderContext(), e.engine.resources, first), 0);
    const int warmed = settledFiles(cache.root());

    e.load("broken_shaders", 0.5f);
    e.run(12);
    ASSERT_EQ(e.engine.switcher.currentState->description, "broken_shaders");
    e.load("every_fixed_state", 0.5f);  // the fallback composite goes out inverse-blended
    e.run(12);
    EXPECT_EQ(settledFiles(cache.root()), warmed);
}

TEST(FixedStateWarmUp, DrawsOncePerKindOfTargetsAndLeavesThemBound) {
    EngineFrames e({"every_fixed_state"}, 32, 32);
    ASSERT_TRUE(e.ok()) << e.error();
    RenderContext& rc = *e.engine.renderContext();
    gfx::Device& device = frameTestDevice();
    gfx::Texture output = device.makeTexture({.width = 8, .height = 4, .renderTarget = true});
    rc.context().setRenderTarget(&output);

    FixedDrawingWarmUp warmed;
    EXPECT_GT(warmUpFixedDrawing(rc, e.engine.resources, warmed), 0);
    EXPECT_EQ(rc.context().renderTarget(), &output);
    EXPECT_EQ(rc.context().viewport().width, 8.0f);
    EXPECT_EQ(warmUpFixedDrawing(rc, e.engine.resources, warmed), 0);
    EXPECT_EQ(rc.context().takeError(), 0u);

    // Out of sight: the output keeps its clear colour.
    const float red[4] = {1, 0, 0, 1};
    rc.context().clearRenderTarget(red);
    warmed.output = gfx::Format::rgba32f;  // as if the last one had been a float output
    EXPECT_GT(warmUpFixedDrawing(rc, e.engine.resources, warmed), 0);
    const std::vector<uint8_t> pixels = rc.context().readRgba8(output);
    for (size_t i = 0; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 255) << i / 4;
}

}  // namespace
}  // namespace vortelle::testing

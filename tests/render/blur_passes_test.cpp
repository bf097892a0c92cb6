// The blur passes: the range arithmetic the passes and the shader constants share,
// and how many levels a frame makes for the shaders that sample them.
#include <gtest/gtest.h>

#include "engine_frames.h"
#include "render/blur_passes.h"

namespace vortelle {
namespace {

using testing::EngineFrames;
using testing::frameTestDevice;
using testing::Rgba;

struct RangeCase {
    double min1, max1, min2, max2, min3, max3;
    float wantMin[3], wantMax[3];
};

TEST(BlurRanges, WidenedAndNestedInsideTheLevelBefore) {
    const RangeCase cases[] = {
        // A zero-width range becomes 0.1 wide about its middle.
        {0.4, 0.4, 0, 1, 0, 1, {0.35f, 0.35f, 0.35f}, {0.45f, 0.45f, 0.45f}},
        // Level 2 above level 1's top is lowered to it, below its bottom raised.
        {0.2, 0.8, 0.1, 0.9, 0.3, 0.7, {0.2f, 0.2f, 0.3f}, {0.8f, 0.8f, 0.7f}},
        {0, 1, 0.5, 0.5, 0, 1, {0, 0.45f, 0.45f}, {1, 0.55f, 0.55f}},
    };
    for (const RangeCase& c : cases) {
        double cells[7] = {c.min1, c.min2, c.min3, c.max1, c.max2, c.max3, 0};
        PerFrameVariables vars;
        vars.blur1_min = &cells[0], vars.blur2_min = &cells[1], vars.blur3_min = &cells[2];
        vars.blur1_max = &cells[3], vars.blur2_max = &cells[4], vars.blur3_max = &cells[5];
        vars.blur1_edge_darken = &cells[6];
        const BlurRanges r = adjustBlurRanges(vars);
        for (int level = 0; level < 3; ++level) {
            EXPECT_NEAR(r.min[level], c.wantMin[level], 1e-6) << "level " << level + 1;
            EXPECT_NEAR(r.max[level], c.wantMax[level], 1e-6) << "level " << level + 1;
        }
    }
}

TEST(BlurRanges, ScaleAndBiasRemapTheRange) {
    BlurRanges r;
    r.min[0] = r.min[1] = r.min[2] = 0.35f;
    r.max[0] = r.max[1] = r.max[2] = 0.45f;
    const BlurScaleBias s = blurScaleBias(r);
    EXPECT_NEAR(s.scale[0], 10.0f, 1e-4);
    EXPECT_NEAR(s.bias[0], -3.5f, 1e-4);
    // Later levels remap within the level before: the same range is the identity.
    EXPECT_NEAR(s.scale[1], 1.0f, 1e-4);
    EXPECT_NEAR(s.bias[1], 0.0f, 1e-4);
}

// Which blur targets a frame drew into, from a white picture.
std::vector<bool> levelsDrawn(const char* preset) {
    EngineFrames e({preset});
    EXPECT_TRUE(e.ok()) << e.error();
    DeviceResources& res = e.engine.resources;
    gfx::Context& ctx = frameTestDevice().context();
    const float black[4] = {0, 0, 0, 1};
    // The warp shader asks for its level during the frame, so the second frame blurs.
    e.run(1);
    for (gfx::Texture& t : res.blurTextures) {
        ctx.setRenderTarget(&t);
        ctx.clearRenderTarget(black);
    }
    e.fillPrevious([](int, int) { return Rgba{255, 255, 255, 255}; });
    e.run(1);
    std::vector<bool> drawn;
    for (gfx::Texture& t : res.blurTextures) {
        const std::vector<uint8_t> p = ctx.readRgba8(t);
        drawn.push_back(p[(p.size() / 8) * 4] > 128);
    }
    return drawn;
}

TEST(BlurPasses, MakeTheLevelsTheShadersAskFor) {
    EXPECT_EQ(levelsDrawn("blur1"), (std::vector<bool>{true, true, false, false, false, false}));
    EXPECT_EQ(levelsDrawn("blur3"), (std::vector<bool>(6, true)));
    EXPECT_EQ(levelsDrawn("identity"), (std::vector<bool>(6, false)));
}

}  // namespace
}  // namespace vortelle

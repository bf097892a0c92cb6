// Device resources: the shader level, the sizes of the frame and blur images and
// their fallbacks, the aspect factors, the mesh arrays, the first-preset steps and a
// release that leaves no device object behind.
#include <gtest/gtest.h>

#include <string>

#include "gpu/device_resources.h"
#include "gpu/noise.h"
#include "shader_test_support.h"

namespace vortelle {
namespace {

using testing::engineTexts;
using testing::testDevice;

// The mapping goes in steps and stops at 4: 0x9200 gives 3, 0x9300 gives 4, and 0xb000 still gives
// 4. No case yields level 1, so callers cannot assume that the levels run on without a gap.
TEST(DeviceResourceSizes, ShaderLevelFollowsTheFeatureLevel) {
    struct Case {
        uint32_t featureLevel;
        int32_t level;
    };
    const Case cases[] = {{0x9000, 0}, {0x9100, 2}, {0x9200, 3}, {0x9300, 4}, {0xb000, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(shaderLevelForFeatureLevel(c.featureLevel), c.level)
            << std::hex << c.featureLevel;
}

TEST(DeviceResourceSizes, NearestPowerOfTwoWeighsTheLargerSide) {
    struct Case {
        int32_t w, h, p;
    };
    // The result may lie below the size. 1280 is 256 above 1024 but 768 below 2048, so it goes
    // down to 1024; 800 is 224 below 1024 and 288 above 512, so it goes up. Swapping the sides
    // changes nothing, as 1920x1080 and 1080x1920 both give 2048.
    const Case cases[] = {{1920, 1080, 2048}, {1280, 720, 1024},  {800, 600, 1024},
                          {640, 480, 512},    {1080, 1920, 2048}, {4096, 2160, 4096},
                          {2600, 1400, 2048}, {1418, 1418, 1024}, {256, 256, 256}};
    for (const Case& c : cases) EXPECT_EQ(nearestPowerOfTwo(c.w, c.h), c.p) << c.w << "x" << c.h;
}

TEST(DeviceResourceSizes, BlurSizesHalveEveryLevel) {
    int32_t w[kBlurTextureCount], h[kBlurTextureCount];
    blurTextureSizes(1280, 720, w, h);
    // The height shows the rounding: 720 halves to 360 and 180, then 90 becomes 92 and 45 becomes
    // 48. Entries 2 and 3 share one size, as do 4 and 5, so after the first two images the size
    // halves only once per pair.
    const int32_t ew[] = {640, 320, 160, 160, 80, 80}, eh[] = {360, 180, 92, 92, 48, 48};
    for (int i = 0; i < kBlurTextureCount; ++i) {
        EXPECT_EQ(w[i], ew[i]) << i;
        EXPECT_EQ(h[i], eh[i]) << i;
    }
    // Small images stop halving at 16 and round up to the blur chain's multiples.
    blurTextureSizes(40, 30, w, h);
    EXPECT_EQ(w[5], 16);
    EXPECT_EQ(h[5], 16);
    // Level n sits at index 2n - 1: the tests below find blur2 at index 3, and blur3 is at 5.
    // Index 0 has a name of its own so that it cannot be taken for a level meant for presets.
    EXPECT_EQ(blurTextureName(0), "blur1doNOTuseME");
    EXPECT_EQ(blurTextureName(5), "blur3");
}

// Each test gets a fresh cache and a fresh set of resources but shares the device, so whatever a
// test leaves alive on it would show up in the object counts of later ones.
class DeviceResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testDevice().valid()) << testDevice().error(); }
    // Runs after failed allocations and after tests that have already released, so releasing must
    // also work on empty or partly filled resources. The empty hooks mean that nothing is pending
    // and no preset shaders need dropping.
    void TearDown() override { releaseDeviceResources(res, cache, {}); }
    // A textureSize of -1 follows the render size, -2 takes the nearest power of two, and a
    // positive value is a fixed side length. The result holds pointers to the fixture's members
    // and callbacks that capture it, so it must not outlive the test.
    DeviceAllocation allocation(int32_t w, int32_t h, int32_t textureSize = -1) {
        return {.device = &testDevice(),
                .texts = &engineTexts(),
                .textureCache = &cache,
                .renderWidth = w,
                .renderHeight = h,
                .textureSize = textureSize,
                .gridX = 48,
                .gridY = 36,
                .firstPresetChosen = &firstPresetChosen,
                .compileCurrentPresetShaders = [this] { ++recompiles; },
                .chooseFirstPreset = [this] { ++firstChoices; },
                .errors = &errors};
    }
    TextureCache cache;
    DeviceResources res;
    // Kept outside the device resources on purpose: it has to survive a release, because it
    // decides whether the next allocation chooses a preset or recompiles the current one.
    bool firstPresetChosen = false;
    int recompiles = 0, firstChoices = 0;
    std::string errors;
};

TEST_F(DeviceResourcesTest, AllocationAt1280x720) {
    ASSERT_TRUE(allocateDeviceResources(allocation(1280, 720), res)) << errors;
    EXPECT_EQ(res.shaderLevel, 4);
    EXPECT_TRUE(res.engineShaders.blur2Ps.compiled());
    EXPECT_EQ(res.textureWidth, 1280);
    EXPECT_EQ(res.textureHeight, 720);
    for (const gfx::Texture& t : res.frameTextures) {
        EXPECT_EQ(t.width(), 1280);
        EXPECT_EQ(t.height(), 720);
        EXPECT_TRUE(t.isRenderTarget());
    }
    const int32_t ew[] = {640, 320, 160, 160, 80, 80}, eh[] = {360, 180, 92, 92, 48, 48};
    for (int i = 0; i < kBlurTextureCount; ++i) {
        EXPECT_EQ(res.blurWidth[i], ew[i]);
        EXPECT_EQ(res.blurHeight[i], eh[i]);
        EXPECT_EQ(res.blurTextures[i].width(), ew[i]);
        TexInfo* entry = cache.find(blurTextureName(i));
        ASSERT_NE(entry, nullptr) << blurTextureName(i);
        // The cache entry points at the texture inside res rather than at a copy, so res must stay
        // in place while the entry exists. The entry is not evictable because res, not the cache,
        // owns the texture.
        EXPECT_EQ(entry->texture, &res.blurTextures[i]);
        EXPECT_FALSE(entry->evictable);
    }
    for (const char* noise :
         {"noise_lq", "noise_lq_lite", "noise_mq", "noise_hq", "noisevol_lq", "noisevol_hq"})
        EXPECT_NE(cache.find(noise), nullptr) << noise;
    EXPECT_FLOAT_EQ(res.aspectX, 1.0f);
    // The shorter side carries the factor: 720 / 1280 = 0.5625 on y, while x stays 1.
    EXPECT_FLOAT_EQ(res.aspectY, 0.5625f);
    EXPECT_FLOAT_EQ(res.invAspectY, 1.0f / 0.5625f);
    // A mesh of 48 x 36 cells has one more vertex than cells in each direction, 49 * 37 = 1813,
    // and two triangles, or six indices, per cell.
    EXPECT_EQ(res.mesh.vertices.size(), size_t(49 * 37 * kMeshVertexFloats));
    EXPECT_EQ(res.mesh.aux.size(), size_t(49 * 37 * kMeshAuxFloats));
    EXPECT_EQ(res.mesh.indices.size(), size_t(48 * 36 * 6));
    EXPECT_EQ(res.mesh.gridVertices.size(), size_t(32 * 24 * kMeshVertexFloats));
    // Not the cell formula used above: 32 x 24 vertices span 31 * 23 cells, which at six indices
    // each would give 4278, so this count has to be kept in step with the index builder by hand.
    EXPECT_EQ(res.mesh.gridIndices.size(), size_t(3960));
}

TEST_F(DeviceResourcesTest, PortraitOutputPutsTheAspectOnX) {
    ASSERT_TRUE(allocateDeviceResources(allocation(360, 640), res)) << errors;
    EXPECT_FLOAT_EQ(res.aspectX, 0.5625f);
    EXPECT_FLOAT_EQ(res.aspectY, 1.0f);
}

TEST_F(DeviceResourcesTest, PowerOfTwoSettingAt1920x1080Gives2048) {
    ASSERT_TRUE(allocateDeviceResources(allocation(1920, 1080, -2), res)) << errors;
    EXPECT_EQ(res.textureWidth, 2048);
    EXPECT_EQ(res.textureHeight, 2048);
    EXPECT_EQ(res.frameTextures[1].width(), 2048);
    // Blur sizes derive from the frame image, not from the output: 2048 / 2 = 1024, where the
    // output width would have given 960.
    EXPECT_EQ(res.blurWidth[0], 1024);
}

TEST_F(DeviceResourcesTest, FrameImagesShrinkUntilTheyCanBeMade) {
    struct Case {
        int32_t textureSize, largest, w, h;  // the device refuses sides above largest
        bool ok;
    };
    // The two failing rows show that halving has a lower limit. With sides up to 200 allowed, 128
    // would have fitted, yet the power-of-two row fails, so the search gives up before it gets
    // there.
    const Case cases[] = {
        {-1, 1024, 960, 544, true},      // halved towards multiples of 16
        {-1, 300, 240, 144, true},       // 960x544, 480x272, 240x144
        {-2, 512, 512, 512, true},       // 2048, 1024, 512
        {1500, 1024, 1024, 1024, true},  // a fixed size falls back to 2048 and halves
        {-1, 100, 0, 0, false},         {-2, 200, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.textureSize << " below " << c.largest);
        DeviceAllocation in = allocation(1920, 1080, c.textureSize);
        in.makeTexture = [&c](const gfx::TextureDesc& d) {
            // An invalid texture is how the hook reports failure, and the allocation answers it by
            // trying a smaller size. The hook refers to the loop's case, so it is valid only
            // within this pass.
            if (d.width > c.largest || d.height > c.largest) return gfx::Texture{};
            return testDevice().makeTexture(d);
        };
        EXPECT_EQ(allocateDeviceResources(in, res), c.ok);
        if (c.ok) {
            EXPECT_EQ(res.frameTextures[0].width(), c.w);
            EXPECT_EQ(res.frameTextures[0].height(), c.h);
        }
        // Each case has to start from empty resources; TearDown only clears up after the last one.
        releaseDeviceResources(res, cache, {});
    }
}

TEST_F(DeviceResourcesTest, AFailedBlurTargetShortensTheChain) {
    DeviceAllocation in = allocation(1280, 720);
    in.makeTexture = [](const gfx::TextureDesc& d) {
        // Refuses the 80-pixel images at indices 4 and 5 but accepts the frame images and the
        // first four blur targets, so the allocation as a whole still succeeds.
        return d.width < 100 ? gfx::Texture{} : testDevice().makeTexture(d);
    };
    ASSERT_TRUE(allocateDeviceResources(in, res)) << errors;
    EXPECT_EQ(res.blurWidth[3], 160);
    // The target that failed is recorded as 1 x 1 and the one after it stays 0, so a zero width
    // marks the end of the chain. blur3 needs index 5 and is therefore missing from the cache,
    // while blur2 at index 3 is complete.
    EXPECT_EQ(res.blurWidth[4], 1);
    EXPECT_EQ(res.blurHeight[4], 1);
    EXPECT_EQ(res.blurWidth[5], 0);
    EXPECT_NE(cache.find("blur2"), nullptr);
    EXPECT_EQ(cache.find("blur3"), nullptr);
}

TEST_F(DeviceResourcesTest, ShaderLevelZeroMakesNoShadersAndNoNoise) {
    DeviceAllocation in = allocation(320, 240);
    // Caps the level below what the device could do. The frame images do not depend on shaders and
    // are still made.
    in.shaderLevelLimit = 0;
    ASSERT_TRUE(allocateDeviceResources(in, res)) << errors;
    EXPECT_EQ(res.shaderLevel, 0);
    EXPECT_FALSE(res.engineShaders.warpPs.compiled());
    EXPECT_EQ(cache.find("noise_lq"), nullptr);
    EXPECT_TRUE(res.frameTextures[0].valid());
}

TEST_F(DeviceResourcesTest, FallbacksFindTheBlurAndNoiseTexturesMadeAfterThem) {
    EngineShaderTexts texts = engineTexts();
    texts.warpPs = testing::presetText(
        "shader_body\n{\n    ret = tex2D(sampler_noise_lq, uv).xyz + GetBlur2(uv);\n}");
    texts.compPs = testing::presetText(
        "shader_body\n{\n    ret = tex3D(sampler_noisevol_hq, float3(uv, 0.5)).xyz;\n}");
    DeviceAllocation in = allocation(320, 240);
    in.texts = &texts;
    // What a preset that falls back sees at the first preset choice.
    CShaderParams seen;
    // Takes a copy at the moment of the call, so the later check proves that the noise texture was
    // resolved before the first preset was chosen and not merely by the end of the allocation. It
    // replaces the fixture's counter.
    in.chooseFirstPreset = [&] { seen = res.engineShaders.warpPs.params; };
    ASSERT_TRUE(allocateDeviceResources(in, res)) << errors;

    auto slotOf = [](const ShaderRecord& record, const char* sampler) {
        const shader_compiler::BoundResource* r = nullptr;
        for (const shader_compiler::BoundResource& b : record.table->resources()) {
            if (b.kind == shader_compiler::ResourceKind::sampler && b.name == sampler) r = &b;
        }
        EXPECT_NE(r, nullptr) << sampler;
        // Falls back to slot 0 after the failed expectation, so that the caller's indexing stays
        // in range.
        return r != nullptr ? int(r->bindPoint) : 0;
    };
    const ShaderRecord& warp = res.engineShaders.warpPs;
    const int noise = slotOf(warp, "sampler_noise_lq"), blur = slotOf(warp, "sampler_blur2");
    EXPECT_EQ(warp.params.slots[size_t(noise)].texture, cache.find("noise_lq")->texture);
    EXPECT_EQ(warp.params.slots[size_t(blur)].texture, &res.blurTextures[3]);
    EXPECT_EQ(seen.slots[size_t(noise)].texture, cache.find("noise_lq")->texture);
    // Resolution no longer stops at the noise sampler, so the constants are found too.
    EXPECT_TRUE(warp.params.constC[5]);
    const ShaderRecord& comp = res.engineShaders.compPs;
    EXPECT_EQ(comp.params.slots[size_t(slotOf(comp, "sampler_noisevol_hq"))].texture,
              cache.find("noisevol_hq")->texture);
}

TEST_F(DeviceResourcesTest, ABrokenEngineShaderFailsTheAllocation) {
    EngineShaderTexts texts = engineTexts();
    // Only the local copy of the texts is broken; the other tests go on using the intact ones.
    texts.blur1Ps = "void PS( this is not hlsl";
    DeviceAllocation in = allocation(320, 240);
    in.texts = &texts;
    EXPECT_FALSE(allocateDeviceResources(in, res));
    EXPECT_NE(errors.find("blur1_ps.fx"), std::string::npos) << errors;
    // The allocation stops before the preset callback, since a preset could not fall back to
    // engine shaders that did not compile.
    EXPECT_EQ(firstChoices, 0);
}

TEST_F(DeviceResourcesTest, FirstAllocationChoosesThePresetLaterOnesRecompileIt) {
    ASSERT_TRUE(allocateDeviceResources(allocation(320, 240), res));
    EXPECT_EQ(firstChoices, 1);
    EXPECT_EQ(recompiles, 0);
    EXPECT_TRUE(firstPresetChosen);
    releaseDeviceResources(res, cache, {});
    ASSERT_TRUE(allocateDeviceResources(allocation(320, 240), res));
    EXPECT_EQ(firstChoices, 1);
    EXPECT_EQ(recompiles, 1);
}

TEST_F(DeviceResourcesTest, ReleaseLeavesNoDeviceObjectBehind) {
    // The device is shared between tests, so the count is compared with its value at the start and
    // not with zero.
    const int before = testDevice().liveObjectCount();
    PresetShaders preset;
    int pendingFinished = 0;
    {
        ASSERT_TRUE(allocateDeviceResources(allocation(640, 360), res)) << errors;
        EXPECT_GT(testDevice().liveObjectCount(), before + 20);
        // A preset shader that samples a blur level and a noise texture, and one that
        // fell back to the engine's shader.
        PresetShaderEnvironment env =
            presetShaderEnvironment(res, testDevice(), engineTexts().include, cache, 0);
        std::string warp = testing::presetText(
            "shader_body { ret = tex2D(sampler_blur2, uv).xyz + tex2D(sampler_noise_hq, uv).xyz; "
            "}");
        compilePresetShaders(
            env, {.warpText = warp, .compText = "x", .warpVersion = 2, .compVersion = 2}, preset,
            false);
        ASSERT_TRUE(preset.warp.compiled());
        // Slot 0 points into res, which is why the release has to clear the slots of preset
        // shaders along with its own textures.
        EXPECT_EQ(preset.warp.params.slots[0].texture, &res.blurTextures[3]);
        EXPECT_EQ(preset.comp.table, res.engineShaders.compPs.table);
    }
    releaseDeviceResources(res, cache,
                           {.finishPendingLoad = [&] { ++pendingFinished; },
                            .releasePresetShaders =
                                [&] {
                                    // The cache is empty by now and the slots cleared.
                                    EXPECT_TRUE(cache.entries().empty());
                                    EXPECT_EQ(preset.warp.params.slots[0].texture, nullptr);
                                    // The preset holds device objects of its own and shares the
                                    // fallback's table. Unless it lets go of them here, the count
                                    // below cannot return to its starting value.
                                    preset.release();
                                }});
    EXPECT_EQ(pendingFinished, 1);
    EXPECT_EQ(testDevice().liveObjectCount(), before);
    EXPECT_FALSE(res.frameTextures[0].valid());
    EXPECT_TRUE(res.mesh.vertices.empty());
    EXPECT_EQ(res.blurWidth[0], 0);
}

}  // namespace
}  // namespace vortelle

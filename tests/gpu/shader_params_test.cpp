// CShaderParams: sampler names resolved against the texture cache and the two
// folders (prefixes, main, blur levels, random textures and their sizes), the
// constants a shader uses, resolution stopping at a missing texture, and the
// applied record probed by drawing: textures in the right slots with the right
// filtering and addressing, every constant with its value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "binding_draw.h"
#include "gpu/shader_params.h"
#include "gpu/shader_sources.h"
#include "support/engine_random.h"
#include "texture_files.h"

namespace vortelle {
namespace {

namespace sc = shader_compiler;

TEST(ShaderParams, SamplerNames) {
    // A known prefix is two letters in either order and either case: p or f for point or linear
    // filtering, c or w for clamp or wrap. Without one, a sampler is linear and wraps. An unknown
    // pair such as ab_ is still cut from the name, but prefixed stays false and the defaults hold.
    struct Case {
        const char* declared;
        const char* name;
        bool linear, wrap, prefixed;
    } cases[] = {
        {"sampler_pc_foo", "foo", false, false, true},
        {"sampler_foo", "foo", true, true, false},
        {"sampler_blur2", "blur2", true, true, false},
        {"sampler_fw_blur2", "blur2", true, true, true},
        {"sampler_ab_cd", "cd", true, true, false},
        {"sampler_CP_x", "x", false, false, true},
        {"sampler_wf_x", "x", true, true, true},
        {"sampler_cf_x", "x", true, false, true},
        {"sampler_Wp_x", "x", false, true, true},
        {"sampler_pw_noise_lq", "noise_lq", false, true, true},
        {"sampler_rand05_smalltiles", "rand05_smalltiles", true, true, false},
        {"sampler_ab_", "ab_", true, true, false},  // not longer than 3 characters
        {"fc_main", "main", true, false, true},     // without sampler_ too
    };
    for (const Case& c : cases) {
        SamplerName got = parseSamplerName(c.declared);
        EXPECT_EQ(got.name, c.name) << c.declared;
        EXPECT_EQ(got.linear, c.linear) << c.declared;
        EXPECT_EQ(got.wrap, c.wrap) << c.declared;
        EXPECT_EQ(got.prefixed, c.prefixed) << c.declared;
    }
    // Exactly two digits must follow "rand", then either the end or an underscore and a file
    // prefix. So rand5 and rand05x give -1. The first call also shows that the prefix comes back
    // empty when the name has none, and the later ones that the pointer may be left out.
    std::string prefix;
    EXPECT_EQ(parseRandomTextureName("rand05", &prefix), 5);
    EXPECT_EQ(prefix, "");
    EXPECT_EQ(parseRandomTextureName("rand05_smalltiles", &prefix), 5);
    EXPECT_EQ(prefix, "smalltiles");
    // The parser itself sets no upper limit at 15; that 16 is past the random range is decided
    // later, when the texture is looked up.
    EXPECT_EQ(parseRandomTextureName("rand16"), 16);
    EXPECT_EQ(parseRandomTextureName("rand5"), -1);
    EXPECT_EQ(parseRandomTextureName("rand05x"), -1);
    EXPECT_EQ(parseRandomTextureName("random"), -1);
}

// A cache over a scratch data folder, with three blur targets of our own.
class Binding : public ::testing::Test {
  protected:
    void SetUp() override {
        gfx::Device& device = test::probeDevice();
        ASSERT_TRUE(device.valid()) << device.error();
        cache.setDevice(&device);
        cache.setFolders(folders.base(), folders.presets());
        for (int i = 0; i < 3; ++i) blur[i] = device.makeTexture({.width = 4 + i, .height = 4});
        context = {.cache = &cache,
                   .presetSwitchCount = 4,
                   .blurTextures = {&blur[0], &blur[1], &blur[2]}};
    }
    // A 2 x 1 image: black on the left, white on the right.
    void makeBlackWhite(const std::string& path) {
        ASSERT_TRUE(test::writeImageFile(path, 2, 1, {0, 0, 0, 255, 255, 255, 255, 255}));
    }
    const sc::BoundResource* resource(const test::TestPixelShader& t, const char* name,
                                      sc::ResourceKind kind) {
        return t.compiled.reflection.findResource(name, kind);
    }
    const ShaderSlot& slotOf(const CShaderParams& p, const test::TestPixelShader& t,
                             const char* sampler) {
        const sc::BoundResource* r = resource(t, sampler, sc::ResourceKind::sampler);
        EXPECT_NE(r, nullptr) << sampler;
        return p.slots[r != nullptr ? r->bindPoint : 0];
    }

    test::TextureFolders folders;
    TextureCache cache;
    gfx::Texture blur[3];
    // Holds plain pointers to the cache and the blur textures above, so it is good only as long as
    // this fixture.
    ShaderParamsContext context;
};

// Besides names that resolve, this declares some that must not: _c5 is never read, _c24 has no
// meaning to the resolver, and texsize_nothere is read but has no texture behind it.
const char* kNamesShader = R"(
sampler sampler_pc_foo;
sampler sampler_main;
sampler sampler_blur2;
sampler sampler_fw_blur3;
sampler sampler_ab_cd;
sampler sampler_rand05_smalltiles;
sampler2D sampler_rand16;
float4 texsize_rand05_smalltiles;
float4 texsize_cd;
float4 texsize_nothere;
float4 _c3;
float4 _c5;
float4 _c24;
float4 _qb;
float4 rand_frame;
float4x3 rot_d2;
float4x3 rot_rand3;
float4 PS(float3 uvw : TEXCOORD0) : COLOR0 {
    float2 uv = uvw.xy;
    float4 s = tex2D(sampler_pc_foo, uv) + tex2D(sampler_main, uv) + tex2D(sampler_blur2, uv)
             + tex2D(sampler_fw_blur3, uv) + tex2D(sampler_ab_cd, uv)
             + tex2D(sampler_rand05_smalltiles, uv) + tex2D(sampler_rand16, uv);
    return s + texsize_rand05_smalltiles + texsize_cd + texsize_nothere + _c3 + _c24 + _qb
         + rand_frame + float4(mul(float4(uv, 0, 1), rot_d2), 0)
         + float4(mul(float4(uv, 0, 1), rot_rand3), 0);
}
)";

TEST_F(Binding, NamesResolveToSlotsTexturesAndHandles) {
    // The images have different sizes, so a size constant shows which file it was taken from.
    // other.png does not start with "smalltiles" and must never be picked, and rand16.png lies in
    // the presets folder so that both folders are searched.
    ASSERT_TRUE(test::makeImage(folders.textures() + "foo.png", 2, 2));
    ASSERT_TRUE(test::makeImage(folders.textures() + "cd.png", 3, 7));
    ASSERT_TRUE(test::makeImage(folders.textures() + "smalltiles_one.png", 3, 5));
    ASSERT_TRUE(test::makeImage(folders.textures() + "SmallTiles_two.jpg", 6, 2));
    ASSERT_TRUE(test::makeImage(folders.textures() + "other.png", 9, 9));
    ASSERT_TRUE(test::makeImage(folders.presets() + "rand16.png", 4, 1));
    test::TestPixelShader t = test::makeTestShader(kNamesShader);
    ASSERT_NE(t.table, nullptr);
    CShaderParams params;
    ASSERT_TRUE(params.cacheParams(*t.table, context));

    const ShaderSlot& foo = slotOf(params, t, "sampler_pc_foo");
    EXPECT_EQ(foo.texture, cache.find("foo")->texture);
    EXPECT_FALSE(foo.linear);
    EXPECT_FALSE(foo.wrap);
    // The slot stores the bind point of the texture half of the declaration, since its own index
    // already gives the sampler half.
    EXPECT_EQ(foo.textureRegister,
              int32_t(resource(t, "sampler_pc_foo", sc::ResourceKind::texture)->bindPoint));
    EXPECT_EQ(cache.find("foo")->age, 4);

    const sc::BoundResource* mainSampler = resource(t, "sampler_main", sc::ResourceKind::sampler);
    // The main image is not known while names are resolved. The slot only remembers the kind, and
    // the texture is supplied with the frame values when the record is applied.
    EXPECT_EQ(params.kinds[mainSampler->bindPoint], TextureKind::main);
    EXPECT_EQ(params.slots[mainSampler->bindPoint].texture, nullptr);

    const ShaderSlot& blur2 = slotOf(params, t, "sampler_blur2");
    EXPECT_EQ(blur2.texture, &blur[1]);
    EXPECT_TRUE(blur2.linear);
    // Blur textures clamp unless a prefix says otherwise, although the name parser reports wrap
    // for an unprefixed name. The fw_ sampler below keeps the wrap it asks for.
    EXPECT_FALSE(blur2.wrap);
    EXPECT_EQ(params.kinds[resource(t, "sampler_blur2", sc::ResourceKind::sampler)->bindPoint],
              TextureKind::blur2);
    const ShaderSlot& blur3 = slotOf(params, t, "sampler_fw_blur3");
    EXPECT_EQ(blur3.texture, &blur[2]);
    EXPECT_TRUE(blur3.linear);
    EXPECT_TRUE(blur3.wrap);

    const ShaderSlot& cd = slotOf(params, t, "sampler_ab_cd");
    // The file is cd.png, not ab_cd.png: the unknown two-letter prefix is dropped from the name
    // and leaves the default filtering and addressing in place.
    EXPECT_EQ(cd.texture, cache.find("cd")->texture);
    EXPECT_TRUE(cd.linear);
    EXPECT_TRUE(cd.wrap);

    // The random pick comes from the files starting with the prefix (any case),
    // and the size constant of the same name gets that file's size.
    const ShaderSlot& random = slotOf(params, t, "sampler_rand05_smalltiles");
    ASSERT_NE(random.texture, nullptr);
    // Which file was picked is up to chance, so the cache entry is found through its texture and
    // the checks that follow are made against that entry.
    const TexInfo* picked = nullptr;
    for (const TexInfo& e : cache.entries()) {
        if (e.texture == random.texture) picked = &e;
    }
    ASSERT_NE(picked, nullptr);
    EXPECT_TRUE(picked->name == "smalltiles_one" || picked->name == "SmallTiles_two")
        << picked->name;
    // rand16 is past the random range: a file of that very name.
    EXPECT_EQ(slotOf(params, t, "sampler_rand16").texture, cache.find("rand16")->texture);

    // Three texsize_ constants are read by the shader, but texsize_nothere names no cached texture
    // and gets no record. The other two keep their order of declaration.
    ASSERT_EQ(params.texSizes.size(), 2u);
    const TexSizeParamInfo& randomSize = params.texSizes[0];
    // The record names the file that was picked, not the rand05_smalltiles of the constant. That
    // way the size belongs to the texture really bound in the slot.
    EXPECT_EQ(randomSize.textureName, picked->name);
    EXPECT_EQ(randomSize.width, picked->width);
    EXPECT_EQ(randomSize.height, picked->height);
    EXPECT_EQ(randomSize.handle, t.table->find("texsize_rand05_smalltiles"));
    EXPECT_EQ(params.texSizes[1].textureName, "cd");
    EXPECT_EQ(params.texSizes[1].width, 3);
    EXPECT_EQ(params.texSizes[1].height, 7);

    EXPECT_EQ(params.constC[3], t.table->find("_c3"));
    EXPECT_FALSE(params.constC[5]) << "declared but unused";
    // _c24 is declared and read, so the table knows it, but it must not land in any of the
    // numbered handles.
    for (const ConstantHandle& h : params.constC) EXPECT_NE(h, t.table->find("_c24"));
    EXPECT_EQ(params.constQ[1], t.table->find("_qb"));
    EXPECT_EQ(params.randFrame, t.table->find("rand_frame"));
    // The shader declares no rand_preset, and its handle stays empty.
    EXPECT_FALSE(params.randPreset);
    // Rotations are numbered in groups of four: rot_s1 to rot_s4 take 0 to 3, the d group begins
    // at 4, so rot_d2 is 5. The random ones have their own array, counted from 0.
    EXPECT_EQ(params.rotations[5], t.table->find("rot_d2"));
    EXPECT_EQ(params.randRotations[2], t.table->find("rot_rand3"));

    // Applying reports the deepest blur level sampled.
    ContextResourceBinder binder(test::probeDevice());
    // Starts at 1 to show that applying raises the caller's value. The shader samples blur2 and
    // blur3, so the result is 3.
    int maxBlurLevel = 1;
    applyShaderParams(params, *t.table, ShaderFrameValues{}, binder, maxBlurLevel);
    EXPECT_EQ(maxBlurLevel, 3);

    // clear() forgets what was resolved.
    params.clear();
    EXPECT_FALSE(params.constC[3]);
    EXPECT_TRUE(params.texSizes.empty());
    // Every slot must be empty and back to the kind named, including the main and blur ones, or a
    // later shader with fewer samplers would inherit them.
    for (size_t i = 0; i < params.slots.size(); ++i) {
        EXPECT_EQ(params.slots[i].texture, nullptr);
        EXPECT_EQ(params.kinds[i], TextureKind::named);
    }
}

TEST_F(Binding, AFailedRandomPickNamesNoFile) {
    const char* shader = R"(
sampler sampler_rand03_nothing;
float4 PS(float3 uvw : TEXCOORD0) : COLOR0 { return tex2D(sampler_rand03_nothing, uvw.xy); }
)";
    test::TestPixelShader t = test::makeTestShader(shader);
    ASSERT_NE(t.table, nullptr);
    CShaderParams params;
    // The scratch folders hold no file beginning with "nothing", so the pick has no candidates and
    // resolution fails.
    EXPECT_FALSE(params.cacheParams(*t.table, context));
    // Not even an entry without a texture may be left behind under the random name.
    EXPECT_TRUE(cache.entries().empty());
}

TEST_F(Binding, AMissingTextureStopsResolution) {
    ASSERT_TRUE(test::makeImage(folders.textures() + "first.png", 1, 1));
    // This file exists, so its absence from the cache below can only come from resolution having
    // stopped at the sampler before it.
    ASSERT_TRUE(test::makeImage(folders.textures() + "after.png", 1, 1));
    const char* shader = R"(
sampler sampler_first;
sampler sampler_missing;
sampler sampler_after;
float4 _c3;
float4 PS(float3 uvw : TEXCOORD0) : COLOR0 {
    return tex2D(sampler_first, uvw.xy) + tex2D(sampler_missing, uvw.xy)
         + tex2D(sampler_after, uvw.xy) + _c3;
}
)";
    test::TestPixelShader t = test::makeTestShader(shader);
    ASSERT_NE(t.table, nullptr);
    CShaderParams params;
    EXPECT_FALSE(params.cacheParams(*t.table, context));
    // What was resolved before the failure stays in the record, so after a false return it is only
    // partly filled.
    EXPECT_NE(slotOf(params, t, "sampler_first").texture, nullptr);
    EXPECT_EQ(slotOf(params, t, "sampler_after").texture, nullptr);
    EXPECT_EQ(cache.find("after"), nullptr);
    // Constants are resolved after the textures. _c3 is declared and read, but its handle stays
    // empty because the missing texture ended the work first.
    EXPECT_FALSE(params.constC[3]);
}

TEST_F(Binding, AppliedSlotsSampleTheRightTextureTheRightWay) {
    makeBlackWhite(folders.textures() + "foo.png");
    makeBlackWhite(folders.textures() + "bar.png");
    // The main image: solid green.
    gfx::Texture main = test::probeDevice().makeTexture({.width = 2, .height = 2});
    std::vector<uint8_t> green = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    ASSERT_TRUE(test::probeDevice().context().updateTexture(main, 0, green.data()));
    const char* shader = R"(
sampler sampler_pc_foo;
sampler sampler_fw_bar;
sampler sampler_main;
float4 PS(float3 uvw : TEXCOORD0) : COLOR0 {
    int i = (int)(uvw.x * 5.0);
    if (i == 0) return tex2D(sampler_pc_foo, float2(0.45, 0.5));
    if (i == 1) return tex2D(sampler_fw_bar, float2(0.45, 0.5));
    if (i == 2) return tex2D(sampler_pc_foo, float2(1.25, 0.5));
    if (i == 3) return tex2D(sampler_fw_bar, float2(1.25, 0.5));
    return tex2D(sampler_main, float2(0.5, 0.5));
}
)";
    test::TestPixelShader t = test::makeTestShader(shader);
    ASSERT_NE(t.table, nullptr);
    CShaderParams params;
    ASSERT_TRUE(params.cacheParams(*t.table, context));
    ContextResourceBinder binder(test::probeDevice());
    ShaderFrameValues values;
    values.mainTexture = &main;
    int maxBlurLevel = 0;
    applyShaderParams(params, *t.table, values, binder, maxBlurLevel);
    // No blur texture is sampled, so the caller's value is left at 0.
    EXPECT_EQ(maxBlurLevel, 0);
    // Five pixels, four floats each, so pixel i begins at drawn[4 * i]. The texel centres of the 2
    // x 1 image lie at 0.25 and 0.75, which puts 0.45 at (0.45 - 0.25) / 0.5 = 0.4 of the way to
    // white. With wrapping, 1.25 becomes 0.25, the centre of the black texel.
    std::vector<float> drawn = test::drawFloats(t, 5, 1);
    EXPECT_NEAR(drawn[0], 0.0f, 1e-3f);       // point: the black texel
    EXPECT_NEAR(drawn[4], 0.4f, 0.02f);       // linear: 40 % of the way
    EXPECT_NEAR(drawn[8], 1.0f, 1e-3f);       // clamp: the right edge
    EXPECT_NEAR(drawn[12], 0.0f, 1e-3f);      // wrap: back to the left
    EXPECT_NEAR(drawn[16 + 1], 1.0f, 1e-3f);  // the main image, green
    EXPECT_NEAR(drawn[16 + 0], 0.0f, 1e-3f);
}

TEST_F(Binding, AVolumeReadThroughAnUntypedSamplerGivesItsTexelAndSize) {
    // A 4 x 2 x 3 volume whose texel (x, y, z) is (40 x, 100 y, 80 z).
    std::vector<uint8_t> texels;
    // Texels are laid out with x running fastest, then y, then z, which is the order the pitches
    // below describe.
    for (int z = 0; z < 3; ++z) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                texels.insert(texels.end(),
                              {uint8_t(40 * x), uint8_t(100 * y), uint8_t(80 * z), 255});
            }
        }
    }
    // A row is 4 texels of 4 bytes, 16 in all, and a slice is 2 such rows, 32 bytes.
    gfx::SubresourceData data{texels.data(), 16, 32};
    gfx::Texture volume = test::probeDevice().makeTexture({.type = gfx::TextureType::texture3d,
                                                           .width = 4,
                                                           .height = 2,
                                                           .depth = 3,
                                                           .initialData = std::span(&data, 1)});
    ASSERT_TRUE(volume.valid()) << test::probeDevice().error();
    // The cache takes the texture over, so validity is checked before this line and the local
    // variable is not used after it.
    cache.addOwned("clouds3d", std::move(volume), 3, false, 4, 0);
    test::TestPixelShader t = test::makeTestShader(R"(
sampler sampler_pc_clouds3d;
float4 texsize_clouds3d;
float4 PS(float3 uvw : TEXCOORD0) : COLOR0 {
    if (uvw.x < 0.5) return tex3D(sampler_pc_clouds3d, float3(2.5 / 4, 1.5 / 2, 2.5 / 3));
    return texsize_clouds3d;
}
)");
    ASSERT_NE(t.table, nullptr);
    const sc::BoundResource* texture =
        resource(t, "sampler_pc_clouds3d", sc::ResourceKind::texture);
    ASSERT_NE(texture, nullptr);
    // The declaration says only "sampler"; it is the tex3D call that makes the reflected texture a
    // volume.
    EXPECT_EQ(texture->dimension, sc::ResourceDimension::texture3d);
    CShaderParams params;
    ASSERT_TRUE(params.cacheParams(*t.table, context));
    ContextResourceBinder binder(test::probeDevice());
    int maxBlurLevel = 0;
    applyShaderParams(params, *t.table, ShaderFrameValues{}, binder, maxBlurLevel);
    // Pixel 0 samples the centre of texel (2, 1, 2), whose colour is 40 * 2, 100 * 1 and 80 * 2,
    // that is 80, 100 and 160.
    std::vector<float> drawn = test::drawFloats(t, 2, 1);
    EXPECT_NEAR(drawn[0], 80 / 255.0f, 1e-3f);  // texel (2, 1, 2)
    EXPECT_NEAR(drawn[1], 100 / 255.0f, 1e-3f);
    EXPECT_NEAR(drawn[2], 160 / 255.0f, 1e-3f);
    // A size constant holds width, height and their inverses, for a volume as well. The depth of 3
    // does not appear in it.
    EXPECT_EQ(test::pixel(drawn, 1), (std::vector<float>{4, 2, 0.25f, 0.5f}));
}

TEST_F(Binding, SixteenSamplersAreAllBound) {
    // Texture i is one texel of red (i + 1) * 15; pixel i reads sampler i.
    std::string declarations, reads;
    for (int i = 0; i < kShaderSlots; ++i) {
        // The reds run from 15 to 240, so they fit a byte and are all different: a texture bound
        // to the wrong slot shows as a wrong value.
        const uint8_t texel[4] = {uint8_t((i + 1) * 15), 0, 0, 255};
        gfx::SubresourceData data{texel};
        cache.addOwned("image" + std::to_string(i),
                       test::probeDevice().makeTexture(
                           {.width = 1, .height = 1, .initialData = std::span(&data, 1)}),
                       1, false, 4, 0);
        const std::string name = "sampler_image" + std::to_string(i);
        declarations += "sampler " + name + ";\n";
        // Each sampler gets a branch of its own that names it, so all of them count as used and
        // each needs a slot.
        reads += "    if (i == " + std::to_string(i) + ") return tex2D(" + name + ", uvw.xy);\n";
    }
    // The factor 16.0 is written into the shader text while the loops run to kShaderSlots. The two
    // must agree, or a pixel would no longer pick the sampler of its own number.
    test::TestPixelShader t = test::makeTestShader(
        declarations +
        "float4 PS(float3 uvw : TEXCOORD0) : COLOR0 {\n    int i = (int)(uvw.x * 16.0);\n" + reads +
        "    return 0;\n}\n");
    ASSERT_NE(t.table, nullptr);
    CShaderParams params;
    ASSERT_TRUE(params.cacheParams(*t.table, context));
    ContextResourceBinder binder(test::probeDevice());
    int maxBlurLevel = 0;
    applyShaderParams(params, *t.table, ShaderFrameValues{}, binder, maxBlurLevel);
    std::vector<float> drawn = test::drawFloats(t, kShaderSlots, 1);
    for (int i = 0; i < kShaderSlots; ++i) {
        EXPECT_NEAR(drawn[size_t(i) * 4], float((i + 1) * 15) / 255.0f, 1e-3f) << "sampler " << i;
    }
}

// --- constants ---------------------------------------------------------------------------

const char* kConstantsShader = R"(
float4 _c0, _c1, _c2, _c3, _c4, _c5, _c6, _c7, _c8, _c9, _c10, _c11, _c12, _c13;
float4 _qa, _qb, _qc, _qd, _qe, _qf, _qg, _qh;
float4 rand_frame, rand_preset;
float4x3 rot_s1, rot_uf4, rot_rand1;
float4 texsize_foo;
float4 PS(float3 uvw : TEXCOORD0) : COLOR0 {
    int i = (int)(uvw.x * 28.0);
    float4 p = float4(0.3, -0.7, 1.1, 1.0);
    float4 c[28] = {_c0, _c1, _c2, _c3, _c4, _c5, _c6, _c7, _c8, _c9, _c10, _c11, _c12, _c13,
                    _qa, _qb, _qc, _qd, _qe, _qf, _qg, _qh, rand_frame, rand_preset,
                    float4(mul(p, rot_s1), 0), float4(mul(p, rot_uf4), 0),
                    float4(mul(p, rot_rand1), 0), texsize_foo};
    return c[i];
}
)";

using Mat = std::array<std::array<double, 4>, 4>;

// Plain row by column product. The result starts from zeros because the inner loop adds to it.
Mat product(const Mat& a, const Mat& b) {
    Mat out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 4; ++k) out[r][c] += a[r][k] * b[k][c];
        }
    }
    return out;
}

// Rx(ax) Tr(t) Rz(az) Ry(ay) for row vectors, written out from its definition.
Mat rotation(double ax, double ay, double az, double tx, double ty, double tz) {
    Mat rx = {{{1, 0, 0, 0}, {0, cos(ax), sin(ax), 0}, {0, -sin(ax), cos(ax), 0}, {0, 0, 0, 1}}};
    Mat ry = {{{cos(ay), 0, -sin(ay), 0}, {0, 1, 0, 0}, {sin(ay), 0, cos(ay), 0}, {0, 0, 0, 1}}};
    Mat rz = {{{cos(az), sin(az), 0, 0}, {-sin(az), cos(az), 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Mat tr = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {tx, ty, tz, 1}}};
    // With row vectors the leftmost matrix acts first: the point turns about x, is moved, then
    // turns about z and y. The move itself is therefore turned by the last two, and another order
    // would give other positions.
    return product(product(product(rx, tr), rz), ry);
}

// (p, 1) . M in M's first three columns: what mul(float4(p, 1), rot) must give.
std::array<double, 4> rowTimes(const double p[4], const Mat& m) {
    std::array<double, 4> out{};
    // Three columns only, as a float4x3 gives. The fourth component stays 0, like the one the
    // shader fills in.
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 4; ++r) out[size_t(c)] += p[r] * m[r][c];
    }
    return out;
}

TEST_F(Binding, EveryConstantIsWrittenWithItsValue) {
    // texsize_ reads the cache only; no sampler of this shader loads foo.
    makeBlackWhite(folders.textures() + "foo.png");
    ASSERT_NE(cache.acquire("foo", 4), nullptr);
    test::TestPixelShader t = test::makeTestShader(kConstantsShader);
    ASSERT_NE(t.table, nullptr);
    CShaderParams params;
    ASSERT_TRUE(params.cacheParams(*t.table, context));

    ShaderFrameValues v;
    v.time = 12345.5f;
    v.timeBase = 12300.0f;
    v.presetLoadTime = 300.0f;
    v.fps = 60;
    v.frameCount = 777;
    v.presetStartTime = 12340.0f;
    v.nextPresetTime = 12350.0f;
    v.bass = 1.1f, v.mid = 0.9f, v.treb = 0.6f;
    v.bassAtt = 1.3f, v.midAtt = 0.7f, v.trebAtt = 0.45f;
    v.blurMin[0] = 0.1f, v.blurMax[0] = 0.9f;
    v.blurMin[1] = 0.2f, v.blurMax[1] = 0.8f;
    v.blurMin[2] = 0.3f, v.blurMax[2] = 0.7f;
    v.outputWidth = 1280, v.outputHeight = 720;
    v.textureWidth = 1024, v.textureHeight = 512;
    for (int i = 0; i < 4; ++i)
        v.randFrame[i] = 0.1f * float(i + 1), v.randPreset[i] = 0.2f * float(i);
    for (int i = 0; i < 32; ++i) v.q[i] = float(i + 1) * 0.5f;
    for (int k = 0; k < 20; ++k) {
        for (int a = 0; a < 3; ++a) {
            v.rotXlate[k][a] = 0.1f * float(a + 1) - 0.02f * float(k);
            v.rotBase[k][a] = 0.3f * float(a + k);
            v.rotSpeed[k][a] = 0.01f * float(k + 1) * float(a + 1);
        }
    }
    ContextResourceBinder binder(test::probeDevice());
    int maxBlurLevel = 0;
    seedEngineRandom(1234);
    applyShaderParams(params, *t.table, v, binder, maxBlurLevel);
    std::vector<float> drawn = test::drawFloats(t, 28, 1);

    const double T = 45.5;
    auto half = [](double x) { return 0.5 + 0.5 * x; };
    const double log2W = std::log2(1280.0), log2H = std::log2(720.0);
    std::vector<std::array<double, 4>> want = {
        {1, 720.0 / 1280.0, 1, 1280.0 / 720.0},
        {0, 0, 0, 0},
        {2045.5, 60, 777, 0.55},
        {1.1, 0.9, 0.6, 0.6 * 0.3333},
        {1.3, 0.7, 0.45, 0.45 * 0.3333},
        {0.8, 0.1, 0.6, 0.2},
        {0.4, 0.3, 0.1, 0.9},
        {1024, 512, 1.0 / 1024, 1.0 / 512},
        {half(cos(0.329 * T + 1.2)), half(cos(1.293 * T + 3.9)), half(cos(5.07 * T + 2.5)),
         half(cos(20.051 * T + 5.4))},
        {half(sin(0.329 * T + 1.2)), half(sin(1.293 * T + 3.9)), half(sin(5.07 * T + 2.5)),
         half(sin(20.051 * T + 5.4))},
        {half(cos(0.005 * T + 2.7)), half(cos(0.0085 * T + 5.3)), half(cos(0.0133 * T + 4.5)),
         half(cos(0.0217 * T + 3.8))},
        {half(sin(0.005 * T + 2.7)), half(sin(0.0085 * T + 5.3)), half(sin(0.0133 * T + 4.5)),
         half(sin(0.0217 * T + 3.8))},
        {log2W, log2H, (log2W + log2H) / 2, 0},
        {0.2, 0.8, 0.3, 0.7},
    };
    for (int k = 0; k < 8; ++k) {
        want.push_back({v.q[4 * k], v.q[4 * k + 1], v.q[4 * k + 2], v.q[4 * k + 3]});
    }
    want.push_back({0.1, 0.2, 0.3, 0.4});
    want.push_back({0, 0.2, 0.4, 0.6});
    const double p[4] = {0.3, -0.7, 1.1, 1.0};
    for (int k : {0, 19}) {
        auto angle = [&](int a) { return T * double(v.rotSpeed[k][a]) + double(v.rotBase[k][a]); };
        want.push_back(rowTimes(p, rotation(angle(0), angle(1), angle(2), v.rotXlate[k][0],
                                            v.rotXlate[k][1], v.rotXlate[k][2])));
    }
    // rot_rand1 from six draws after the same seed.
    seedEngineRandom(1234);
    double d[6];
    for (double& x : d) x = double(engineRandom() % 7381) / 7380.0;
    want.push_back(rowTimes(p, rotation(d[0] * 6.28, d[1] * 6.28, d[2] * 6.28, d[5], d[4], d[3])));
    want.push_back({2, 1, 0.5, 1});

    ASSERT_EQ(want.size(), 28u);
    for (size_t i = 0; i < want.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            double expected = want[i][size_t(c)];
            // Single precision throughout, and large times lose digits.
            double tolerance =
                2e-4 * std::max(1.0, std::fabs(expected)) + (i >= 8 && i <= 9 ? 2e-3 : 0);
            EXPECT_NEAR(drawn[i * 4 + size_t(c)], expected, tolerance)
                << "constant " << i << " component " << c;
        }
    }
}

// The rotations as preset authors use them, declared by the engine's include text:
// mul(float4(p, 1), rot) rotates and moves p by the rows of the 4x4 matrix M, and
// mul(float4(v, 0), rot) only rotates v.
TEST_F(Binding, RotationsRotateAndMoveAPointAsTheirMatrixSays) {
    EngineShaderTexts texts;
    ASSERT_TRUE(readEngineShaderTexts(std::string(VORTELLE_SOURCE_DIR) + "/", texts));
    test::TestPixelShader t = test::makeTestShader(texts.include + R"(
float4 PS(float3 uvw : TEXCOORD0) : COLOR0 {
    int i = (int)(uvw.x * 7.0);
    float3 p = float3(0.3, -0.7, 1.1);
    if (i == 0) return float4(mul(float4(p, 1), rot_s1), 0);
    if (i == 1) return float4(mul(float4(p, 1), rot_s2), 0);
    if (i == 2) return float4(mul(float4(1, 0, 0, 1), rot_s3), 0);
    if (i == 3) return float4(mul(float4(0, 1, 0, 1), rot_s4), 0);
    if (i == 4) return float4(mul(float4(p, 1), rot_uf4), 0);
    if (i == 5) return float4(mul(float4(p, 0), rot_uf4), 0);
    return float4(mul(float4(p, 1), rot_rand2), 0);
}
)");
    ASSERT_NE(t.table, nullptr);
    CShaderParams params;
    ASSERT_TRUE(params.cacheParams(*t.table, context));

    // At T = 0 each rotation's angles are its base angles.
    struct Rotation {
        int k;
        float angles[3];  // about x, y, z
        float xlate[3];
    } const rotations[] = {
        {0, {0, 0, 0}, {0, 0, 0}},                            // rot_s1: nothing moves
        {1, {0, 0, 0}, {0.25f, -0.5f, 0.75f}},                // rot_s2: a move only
        {2, {0, 0, float(std::numbers::pi / 2)}, {0, 0, 0}},  // rot_s3: x turns to y
        {3, {float(std::numbers::pi / 2), 0, 0}, {0, 0, 1}},  // rot_s4: y turns to z, moves
        {19, {0.7f, -1.3f, 2.1f}, {0.2f, -0.4f, 0.6f}},       // rot_uf4
    };
    ShaderFrameValues v;
    for (const Rotation& r : rotations) {
        for (int a = 0; a < 3; ++a) {
            v.rotBase[r.k][a] = r.angles[a];
            v.rotXlate[r.k][a] = r.xlate[a];
        }
    }
    ContextResourceBinder binder(test::probeDevice());
    int maxBlurLevel = 0;
    seedEngineRandom(99);
    applyShaderParams(params, *t.table, v, binder, maxBlurLevel);
    std::vector<float> drawn = test::drawFloats(t, 7, 1);

    const double p[4] = {0.3, -0.7, 1.1, 1.0};
    const double direction[4] = {0.3, -0.7, 1.1, 0.0};
    const Mat general = rotation(0.7, -1.3, 2.1, 0.2, -0.4, 0.6);
    seedEngineRandom(99);
    double d[6];
    for (double& x : d) x = double(engineRandom() % 7381) / 7380.0;
    const std::array<double, 4> want[7] = {
        {0.3, -0.7, 1.1, 0},
        {0.55, -1.2, 1.85, 0},
        {0, 1, 0, 0},
        {0, 0, 2, 0},
        rowTimes(p, general),
        rowTimes(direction, general),
        rowTimes(p, rotation(d[0] * 6.28, d[1] * 6.28, d[2] * 6.28, d[5], d[4], d[3])),
    };
    for (int i = 0; i < 7; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(drawn[size_t(i * 4 + c)], want[i][size_t(c)], 1e-5)
                << "case " << i << " component " << c;
        }
    }
}

TEST_F(Binding, ProgressIsZeroUntilANextPresetIsScheduled) {
    test::TestPixelShader t = test::makeTestShader(R"(
float4 _c2;
float4 PS(float3 uvw : TEXCOORD0) : COLOR0 { return _c2; }
)");
    ASSERT_NE(t.table, nullptr);
    CShaderParams params;
    ASSERT_TRUE(params.cacheParams(*t.table, context));
    ShaderFrameValues v;
    v.time = 5;
    v.presetStartTime = 3;
    // Equal start and next times mean that no change is scheduled. The progress would be (5 - 3) /
    // (3 - 3), so this case has to be caught before the division.
    v.nextPresetTime = 3;
    ContextResourceBinder binder(test::probeDevice());
    int maxBlurLevel = 0;
    applyShaderParams(params, *t.table, v, binder, maxBlurLevel);
    std::vector<float> drawn = test::drawFloats(t, 1, 1);
    // Compared exactly: the value must be a plain 0, neither infinite nor clamped to 1, although
    // the time is already past the start.
    EXPECT_EQ(drawn[3], 0.0f);
    // The first component still runs: with the load time left at its default, it is the time
    // itself.
    EXPECT_EQ(drawn[0], 5.0f);
}

}  // namespace
}  // namespace vortelle

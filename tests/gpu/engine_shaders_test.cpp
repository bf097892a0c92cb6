// The engine shader files compile, the include text gives preset bodies their whole
// vocabulary, bodies draw what they compute, and failing preset shaders fall back to
// the engine's shaders and share their objects.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "shader_test_support.h"

namespace vortelle {
namespace {

using testing::drawQuad;
using testing::engineTexts;
using testing::pixelAt;
using testing::presetText;
using testing::testDevice;

// Compiles the whole set of engine shaders anew for each test. The cache stays empty, so sampler
// names resolve to their kinds here without any blur or noise texture behind them.
class EngineShadersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testDevice().valid()) << testDevice().error();
        std::string errors;
        // A fatal assertion in SetUp keeps the test body from running, so the tests can
        // dereference the engine's shaders and tables without checking them again.
        ASSERT_TRUE(
            compileEngineShaders(testDevice(), engineTexts(), {.cache = &cache}, engine, &errors))
            << errors;
    }
    // The environment points at the fixture's cache and engine shaders, which serve as fallbacks,
    // and so must not be kept beyond the test. Level 4 is the default; level 0 turns preset
    // shaders off.
    PresetShaderEnvironment environment(int shaderLevel = 4) {
        return {.device = &testDevice(),
                .include = engineTexts().include,
                .fallbacks = &engine,
                .params = {.cache = &cache},
                .shaderLevel = shaderLevel};
    }
    // Compiles a pixel body of the given kind on its own.
    bool compileBody(const std::string& body, ShaderKind kind, CompiledShaderObject& out,
                     std::string* errors, const char* profile = "ps_4_0_level_9_3") {
        // Bypasses the fallback logic: a body that does not compile returns false with the
        // compiler's text in errors instead of quietly becoming the engine's shader.
        return compileShader(testDevice(), engineTexts().include, presetText(body), "PS", profile,
                             kind, out, errors);
    }

    TextureCache cache;
    EngineShaders engine;
};

// A record carries the shader object of one stage. Code that binds a record has to pick the
// matching member, because the vertex shader of a pixel record is null.
TEST_F(EngineShadersTest, EveryEngineShaderIsCompiledWithItsStage) {
    const ShaderRecord* pixel[] = {&engine.warpPs, &engine.compPs, &engine.blur1Ps,
                                   &engine.blur2Ps};
    const ShaderRecord* vertex[] = {&engine.warpVs, &engine.compVs, &engine.blur1Vs,
                                    &engine.blur2Vs};
    for (const ShaderRecord* r : pixel) {
        EXPECT_TRUE(r->compiled());
        EXPECT_TRUE(r->pixelShader && r->pixelShader->valid());
        EXPECT_FALSE(r->vertexShader);
    }
    for (const ShaderRecord* r : vertex) {
        EXPECT_TRUE(r->compiled());
        EXPECT_TRUE(r->vertexShader && r->vertexShader->valid());
    }
}

TEST_F(EngineShadersTest, BlurShadersDeclareTheConstantsTheBlurPassesWrite) {
    // constC is indexed by the number in the constant's name: skipping the two characters of "_c"
    // leaves "3" for "_c3", so constC[3] must be set. A flag that is false means that the shader
    // does not have that constant.
    for (const char* name : {"_c0", "_c1", "_c2", "_c3"})
        EXPECT_TRUE(engine.blur1Ps.params.constC[std::stoi(name + 2)]) << name;
    for (const char* name : {"_c0", "_c5", "_c6"})
        EXPECT_TRUE(engine.blur2Ps.params.constC[std::stoi(name + 2)]) << name;
    // The source image is at slot 0, the one the blur passes bind.
    EXPECT_EQ(engine.blur1Ps.params.kinds[0], TextureKind::main);
    EXPECT_EQ(engine.blur2Ps.params.kinds[0], TextureKind::main);
}

TEST_F(EngineShadersTest, FallbackBodiesEndTheirTemplatesWithTheBodysOpeningBrace) {
    // The preset generator keeps a template up to its last "{" and writes its body
    // after it, so the last "{" must open the body.
    for (const std::string* text : {&engineTexts().warpPs, &engineTexts().compPs}) {
        size_t body = text->find("shader_body");
        ASSERT_NE(body, std::string::npos);
        // Stricter than the last brace alone: the template may contain no other "{" at all, not
        // even inside a comment, so helper functions cannot go into these texts.
        EXPECT_EQ(text->find('{'), text->rfind('{'));
        EXPECT_GT(text->rfind('{'), body);
    }
}

// Uses every name preset shaders rely on; the result is bass, mid, treb.
const char* const kWholeVocabulary = R"(shader_body
{
    float3 a = GetMain(uv) + GetPixel(uv_orig) + GetBlur1(uv) + GetBlur2(uv) + GetBlur3(uv);
    a += tex2D(sampler_main, uv).xyz + tex2D(sampler_fw_main, uv).xyz + tex2D(sampler_fc_main, uv).xyz;
    a += tex2d(sampler_pw_main, uv).xyz + tex2D(sampler_pc_main, uv).xyz;
    a += tex2D(sampler_blur1, uv).xyz + tex2D(sampler_blur2, uv).xyz + tex2D(sampler_blur3, uv).xyz;
    a += tex2D(sampler_noise_lq, uv).xyz + tex2D(sampler_noise_lq_lite, uv).xyz;
    a += tex2Dlod(sampler_noise_mq, float4(uv, 0, 0)).xyz + tex2Dbias(sampler_noise_hq, float4(uv, 0, 0)).xyz;
    a += tex3D(sampler_noisevol_lq, float3(uv, 0.5)).xyz + tex3d(sampler_noisevol_hq, float3(uv, 0.5)).xyz;
    a += tex2D(sampler_pw_noise_lq, uv).xyz;
    a += texsize_noise_lq.xyz + texsize_noise_lq_lite.xyz + texsize_noise_mq.xyz + texsize_noise_hq.xyz;
    a += texsize_noisevol_lq.xyz + texsize_noisevol_hq.xyz + texsize.xyz + aspect.xyz;
    float s = time + fps + frame + progress + vol + bass_att + mid_att + treb_att + vol_att;
    s += roam_cos.x + roam_sin.y + slow_roam_cos.z + slow_roam_sin.w + mip_x + mip_y + mip_xy.x + mip_avg;
    s += blur1_min + blur1_max + blur2_min + blur2_max + blur3_min + blur3_max;
    s += q1 + q2 + q3 + q4 + q5 + q6 + q7 + q8 + q9 + q10 + q11 + q12 + q13 + q14 + q15 + q16;
    s += q17 + q18 + q19 + q20 + q21 + q22 + q23 + q24 + q25 + q26 + q27 + q28 + q29 + q30 + q31 + q32;
    s += rand_frame.x + rand_preset.y + M_PI + M_PI_2 + M_INV_PI_2 + rad + ang + lum(a);
    float4 p = float4(a, s);
    float3 r = mul(p, rot_s1) + mul(p, rot_s2) + mul(p, rot_s3) + mul(p, rot_s4);
    r += mul(p, rot_d1) + mul(p, rot_d2) + mul(p, rot_d3) + mul(p, rot_d4);
    r += mul(p, rot_f1) + mul(p, rot_f2) + mul(p, rot_f3) + mul(p, rot_f4);
    r += mul(p, rot_vf1) + mul(p, rot_vf2) + mul(p, rot_vf3) + mul(p, rot_vf4);
    r += mul(p, rot_uf1) + mul(p, rot_uf2) + mul(p, rot_uf3) + mul(p, rot_uf4);
    r += mul(p, rot_rand1) + mul(p, rot_rand2) + mul(p, rot_rand3) + mul(p, rot_rand4);
    ret = float3(bass, mid, treb) + saturate(r) * 0.00001;
}
)";

// The body adds everything it reads into r, which enters the result as saturate(r) * 0.00001. That
// keeps the names in use, yet adds at most 0.00001 per channel, far less than the 1/255 step of
// the target.
TEST_F(EngineShadersTest, WarpBodyUsingTheWholeVocabularyCompilesAndDraws) {
    CompiledShaderObject ps;
    std::string errors;
    ASSERT_TRUE(compileBody(kWholeVocabulary, ShaderKind::warp, ps, &errors)) << errors;
    const float bands[4] = {0.25f, 0.5f, 0.75f, 0.0f};
    // bass, mid and treb are the first three components of _c3. The remaining constants are not
    // written and read as zero.
    ASSERT_TRUE(ps.table->setVector("_c3", bands));

    gfx::Texture target = testDevice().makeTexture({.width = 8, .height = 8, .renderTarget = true});
    // No source image is bound, which does not disturb the result because the samples only reach
    // the tiny last term. The 0.5 is the vertex alpha checked below.
    std::vector<uint8_t> px = drawQuad(*engine.warpVs.vertexShader, engine.warpVs.table.get(),
                                       *ps.pixelShader, ps.table.get(), target, nullptr, 0.5f);
    for (auto [x, y] : {std::pair{0, 0}, {7, 0}, {3, 4}, {7, 7}}) {
        const uint8_t* p = pixelAt(px, 8, x, y);
        // 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25. The tolerance of 1 covers either
        // rounding of 127.5.
        EXPECT_NEAR(p[0], 64, 1);
        EXPECT_NEAR(p[1], 128, 1);
        EXPECT_NEAR(p[2], 191, 1);
        EXPECT_NEAR(p[3], 128, 1) << "the vertex alpha is the output alpha";
    }
}

// The body multiplies by hue_shader, and the expected values are the bare coordinates, so the test
// also requires the hue to arrive as 1 from this quad. It reads uv for x and uv_orig for y to
// cover both names.
TEST_F(EngineShadersTest, CompositeBodySeesScreenCoordinatesAndHue) {
    CompiledShaderObject ps;
    std::string errors;
    const char* body = "shader_body\n{\n    ret = float3(uv.x, uv_orig.y, 0) * hue_shader;\n}\n";
    ASSERT_TRUE(compileBody(body, ShaderKind::composite, ps, &errors)) << errors;
    gfx::Texture target = testDevice().makeTexture({.width = 4, .height = 4, .renderTarget = true});
    std::vector<uint8_t> px = drawQuad(*engine.compVs.vertexShader, engine.compVs.table.get(),
                                       *ps.pixelShader, ps.table.get(), target, nullptr);
    // Pixel centres sit at 1/8, 3/8, ...: uv grows to the right and downwards.
    EXPECT_NEAR(pixelAt(px, 4, 0, 0)[0], 32, 2);
    // The last centre is 3.5 / 4 = 0.875, and 0.875 * 255 = 223.1; the first is 0.125, or 31.9.
    EXPECT_NEAR(pixelAt(px, 4, 3, 0)[0], 223, 2);
    EXPECT_NEAR(pixelAt(px, 4, 0, 0)[1], 32, 2);
    EXPECT_NEAR(pixelAt(px, 4, 0, 3)[1], 223, 2);
}

TEST_F(EngineShadersTest, FallbackWarpCopiesThePreviousImageWithSlightDecay) {
    uint8_t texels[4 * 4 * 4];
    // With the same colour in each texel, neither the filter nor the exact sampling position
    // affects the result, and only the decay is left to measure.
    for (int i = 0; i < 16; ++i) {
        texels[i * 4 + 0] = 200;
        texels[i * 4 + 1] = 100;
        texels[i * 4 + 2] = 50;
        texels[i * 4 + 3] = 255;
    }
    gfx::SubresourceData data{.data = texels};
    gfx::Texture image =
        testDevice().makeTexture({.width = 4, .height = 4, .initialData = std::span(&data, 1)});
    gfx::Texture target = testDevice().makeTexture({.width = 4, .height = 4, .renderTarget = true});
    std::vector<uint8_t> px =
        drawQuad(*engine.warpVs.vertexShader, engine.warpVs.table.get(), *engine.warpPs.pixelShader,
                 engine.warpPs.table.get(), target, &image);
    // A factor of 0.98 per frame: 200 becomes 196, 100 becomes 98 and 50 becomes 49.
    EXPECT_NEAR(pixelAt(px, 4, 1, 2)[0], 196, 1);
    EXPECT_NEAR(pixelAt(px, 4, 1, 2)[1], 98, 1);
    EXPECT_NEAR(pixelAt(px, 4, 1, 2)[2], 49, 1);
}

TEST_F(EngineShadersTest, FailingPresetShadersShareTheFallback) {
    struct Case {
        const char* what;
        PresetShaderSource source;
    };
    const std::string good = presetText("shader_body { ret = 1; }");
    const std::string broken = presetText("shader_body { ret = undeclared_name; }");
    // One sampler more than the device has slots, and a sampler read as a texture and
    // as a volume: both compile on no platform.
    std::string seventeen, sum;
    // Declares sampler_image0 to sampler_image16 and adds a read of each to the sum. Samplers that
    // were declared but not read could be dropped by the compiler, and the limit would not be
    // reached.
    for (int i = 0; i < 17; ++i) {
        seventeen += "sampler sampler_image" + std::to_string(i) + ";\n";
        sum += " + tex2D(sampler_image" + std::to_string(i) + ", uv).xyz";
    }
    seventeen = presetText(seventeen + "shader_body { ret = 0" + sum + "; }");
    const std::string bothWays = presetText(
        "shader_body { ret = tex2D(sampler_noisevol_lq, uv).xyz + tex3D(sampler_noisevol_lq, "
        "uv.xyx).xyz; }");
    // The cases fail at different points: some in the compiler, others because the text has no
    // shader_body or the version is not accepted. The texts of the two version cases would compile
    // by themselves, so only the number can send them to the fallback.
    const Case cases[] = {
        {"17 samplers",
         {.warpText = seventeen, .compText = seventeen, .warpVersion = 2, .compVersion = 2}},
        {"a sampler read both ways",
         {.warpText = bothWays, .compText = bothWays, .warpVersion = 2, .compVersion = 2}},
        {"version 1", {.warpText = good, .compText = good, .warpVersion = 1, .compVersion = 1}},
        {"broken body",
         {.warpText = broken, .compText = broken, .warpVersion = 2, .compVersion = 3}},
        {"no shader_body",
         {.warpText = "{ ret = 1; }", .compText = "ret = 1;", .warpVersion = 2, .compVersion = 2}},
        {"unknown version",
         {.warpText = good, .compText = good, .warpVersion = 6, .compVersion = 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts the owners of the fallback's table. Comparing with this value shows that a preset
        // adds exactly one owner and gives it back on release, so neither a copy nor a leak goes
        // unnoticed.
        long before = engine.warpPs.table.use_count();
        PresetShaders preset;
        // The result is true although both shaders failed: it says that the work is finished, not
        // that the preset's own shaders compiled. Failures are reported by checkPresetShaders.
        EXPECT_TRUE(compilePresetShaders(environment(), c.source, preset, false));
        EXPECT_EQ(preset.warp.pixelShader, engine.warpPs.pixelShader);
        EXPECT_EQ(preset.warp.table, engine.warpPs.table);
        EXPECT_EQ(preset.comp.pixelShader, engine.compPs.pixelShader);
        EXPECT_EQ(preset.comp.table, engine.compPs.table);
        EXPECT_EQ(engine.warpPs.table.use_count(), before + 1);
        // The fallback's parameters come along with its objects. Without them the slots would not
        // match the samplers that the borrowed shader reads.
        EXPECT_EQ(preset.warp.params.kinds[0], engine.warpPs.params.kinds[0]);
        // Drops only the preset's share; the engine's records keep the objects alive for the next
        // case.
        preset.release();
        EXPECT_EQ(engine.warpPs.table.use_count(), before);
    }
}

TEST_F(EngineShadersTest, GoodPresetShadersGetTheirOwnObjects) {
    const std::string warp =
        presetText("shader_body\n{\n    ret = tex2D(sampler_blur2, uv).xyz;\n}");
    const std::string comp = presetText("shader_body\n{\n    ret = GetMain(uv) * q3;\n}");
    PresetShaders preset;
    // Versions 2 and 5 are both accepted, whereas 1, 6 and 9 led to the fallback in the test
    // above. The two shaders of a preset need not have the same version.
    ASSERT_TRUE(compilePresetShaders(
        environment(), {.warpText = warp, .compText = comp, .warpVersion = 2, .compVersion = 5},
        preset, false));
    ASSERT_TRUE(preset.warp.compiled() && preset.comp.compiled());
    EXPECT_NE(preset.warp.table, engine.warpPs.table);
    EXPECT_NE(preset.comp.table, engine.compPs.table);
    // The records were resolved after the compile.
    EXPECT_EQ(preset.warp.params.kinds[0], TextureKind::blur2);
    // Q variables are flagged by group: using q3 alone is enough to set the first flag.
    EXPECT_TRUE(preset.comp.params.constQ[0]);
}

// In incremental mode false means that another call is needed. Progress is kept in the preset
// itself, so the caller has to pass the same object and the same source until it gets true.
TEST_F(EngineShadersTest, IncrementalCompileSpreadsTheTwoShadersOverTwoCalls) {
    const std::string body = presetText("shader_body { ret = 0.5; }");
    PresetShaderSource source{
        .warpText = body, .compText = body, .warpVersion = 2, .compVersion = 2};
    PresetShaders preset;
    EXPECT_FALSE(compilePresetShaders(environment(), source, preset, true));
    EXPECT_TRUE(preset.warp.compiled());
    EXPECT_FALSE(preset.comp.compiled());
    EXPECT_TRUE(compilePresetShaders(environment(), source, preset, true));
    EXPECT_TRUE(preset.comp.compiled());

    // A preset without a warp shader compiles its composite shader in the first call.
    PresetShaders compOnly;
    // Version 0 means that the preset has no such shader. There is then nothing to compile for
    // warp and no fallback takes its place, so the single call finishes the work.
    source.warpVersion = 0;
    EXPECT_TRUE(compilePresetShaders(environment(), source, compOnly, true));
    EXPECT_FALSE(compOnly.warp.compiled());
    EXPECT_TRUE(compOnly.comp.compiled());
}

TEST_F(EngineShadersTest, ShaderLevelZeroCompilesNothing) {
    const std::string body = presetText("shader_body { ret = 0.5; }");
    PresetShaders preset;
    // At level 0 the call reports that it is done and leaves both records empty. Not even the
    // fallbacks are assigned, so callers have to test compiled() before they draw with a record.
    EXPECT_TRUE(compilePresetShaders(
        environment(0), {.warpText = body, .compText = body, .warpVersion = 2, .compVersion = 2},
        preset, false));
    EXPECT_FALSE(preset.warp.compiled());
    EXPECT_FALSE(preset.comp.compiled());
}

TEST_F(EngineShadersTest, CheckReportsTheCompilerMessagePerFailingShader) {
    const std::string good = presetText("shader_body { ret = 1; }");
    const std::string broken = presetText("shader_body\n{\n    ret = no_such_thing;\n}");
    // Takes no fallbacks and no cache: it only compiles, and returns one entry per shader that
    // fails. The good warp shader adds none, so the composite failure is the first entry.
    std::vector<ShaderFailure> failures = checkPresetShaders(
        testDevice(), engineTexts().include,
        {.warpText = good, .compText = broken, .warpVersion = 2, .compVersion = 2});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, ShaderKind::composite);
    EXPECT_NE(failures[0].message.find("no_such_thing"), std::string::npos) << failures[0].message;

    // The warp text is fine, but version 1 is itself a failure and comes with a message. Version 0
    // for the composite means that it is absent, which is not an error.
    failures = checkPresetShaders(
        testDevice(), engineTexts().include,
        {.warpText = good, .compText = good, .warpVersion = 1, .compVersion = 0});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, ShaderKind::warp);
    EXPECT_FALSE(failures[0].message.empty());
}

TEST_F(EngineShadersTest, IncludeDeclaresExactlyTheVocabularySamplersAndSizes) {
    // Every declaration of the include text, by type.
    std::set<std::string> samplers, sizes;
    const std::string& include = engineTexts().include;
    // Cuts the text at semicolons. A declaration is recognised only if its type is the first thing
    // after the previous semicolon and a single space follows it, so the include has to keep its
    // sampler and size declarations in that plain form.
    for (size_t at = 0; at < include.size();) {
        size_t end = include.find(';', at);
        if (end == std::string::npos) break;
        std::string decl = include.substr(at, end - at);
        // Moves on before the tests below, so that an empty piece skipped by continue cannot stall
        // the loop.
        at = end + 1;
        size_t start = decl.find_first_not_of(" \t\r\n");
        if (start == std::string::npos) continue;
        decl = decl.substr(start);
        // rfind with position 0 can match only at the start, which makes it a prefix test. Both
        // sampler prefixes are 10 characters long, so one substr fits the two; "float4 " has 7,
        // which leaves the texsize_ part in the name.
        if (decl.rfind("sampler2D ", 0) == 0 || decl.rfind("sampler3D ", 0) == 0)
            samplers.insert(decl.substr(10));
        if (decl.rfind("float4 texsize_", 0) == 0) sizes.insert(decl.substr(7));
    }
    // The sets must match exactly in both directions, since a preset has to declare any sampler
    // that is not listed. A name added to the include would clash with presets that already
    // declare it themselves.
    EXPECT_EQ(samplers, (std::set<std::string>{
                            "sampler_main", "sampler_fw_main", "sampler_fc_main", "sampler_pw_main",
                            "sampler_pc_main", "sampler_blur1", "sampler_blur2", "sampler_blur3",
                            "sampler_noise_lq", "sampler_noise_lq_lite", "sampler_noise_mq",
                            "sampler_noise_hq", "sampler_noisevol_lq", "sampler_noisevol_hq",
                            "sampler_pw_noise_lq"}));
    EXPECT_EQ(sizes, (std::set<std::string>{"texsize_noise_lq", "texsize_noise_lq_lite",
                                            "texsize_noise_mq", "texsize_noise_hq",
                                            "texsize_noisevol_lq", "texsize_noisevol_hq"}));
}

TEST_F(EngineShadersTest, PresetsDeclareTheirOwnSamplersAndSizesBesideTheInclude) {
    // Covers a filter prefix on a noise texture that the include declares only without it, an
    // image by name, and a random image with a name pattern. Both spellings, sampler and
    // sampler2D, have to be accepted.
    const char* body = R"(sampler sampler_fc_noise_hq;
sampler2D sampler_clouds;
sampler sampler_rand03_smalltiles;
float4 texsize_clouds;
float4 texsize_rand03_smalltiles;
shader_body
{
    ret = tex2D(sampler_fc_noise_hq, uv).xyz + tex2D(sampler_clouds, uv).xyz * texsize_clouds.z;
    ret += tex2D(sampler_rand03_smalltiles, uv).xyz * texsize_rand03_smalltiles.w;
}
)";
    CompiledShaderObject ps;
    std::string errors;
    // Only compiles: the cache holds none of these images, so a missing texture must not make the
    // compile fail.
    EXPECT_TRUE(compileBody(body, ShaderKind::composite, ps, &errors)) << errors;
}

TEST_F(EngineShadersTest, BodiesGeneratedFromTheTemplatesCompile) {
    // What the preset reader writes after the last "{" of each template for presets
    // without shaders of their own: the decay line, and every composite option.
    auto generated = [](const std::string& tmpl, const std::string& body) {
        // The + 1 keeps the opening brace of the template. The appended text brings the closing
        // one, so the bodies below end with "}" but have no "{" of their own.
        return tmpl.substr(0, tmpl.rfind('{') + 1) + presetText(body);
    };
    const std::string warp = generated(engineTexts().warpPs, R"(
    // sample previous frame
    ret = tex2D( sampler_fc_main, uv ).xyz;
    
    // darken (decay) over time
    ret *= 0.98; //or try: ret -= 0.004;
}
)");
    // Stacks the composite options in one body to prove that they compile together; the picture is
    // not checked. The echo line scales by 0.5 about the centre and mirrors x, so uv (0, 0) reads
    // from (0.75, 0.25).
    const std::string comp = generated(engineTexts().compPs, R"(
    float2 uv_echo = (uv - 0.5)*0.500*float2(-1,1) + 0.5;
    ret = lerp( tex2D(sampler_main, uv).xyz, 
                tex2D(sampler_main, uv_echo).xyz, 
                0.50 
              ); //video echo
    ret *= 2.00; //gamma
    ret *= 0.50 + 0.50*hue_shader; //old hue shader effect
    ret = sqrt(ret); //brighten
    ret *= ret; //darken
    ret = ret*(1-ret)*4; //solarize
    ret = 1 - ret; //invert
}
)");
    CompiledShaderObject out;
    std::string errors;
    EXPECT_TRUE(compileShader(testDevice(), engineTexts().include, warp, "PS",
                              presetShaderProfile(2), ShaderKind::warp, out, &errors))
        << errors;
    EXPECT_TRUE(compileShader(testDevice(), engineTexts().include, comp, "PS",
                              presetShaderProfile(2), ShaderKind::composite, out, &errors))
        << errors;
}

// A flat image of one grey level, as the blur passes read their source.
gfx::Texture flatImage(int side, uint8_t level) {
    // The cast comes first so that the product is formed in size_t and not in int. The level also
    // fills the alpha channel.
    std::vector<uint8_t> texels(size_t(side) * side * 4, level);
    gfx::SubresourceData data{.data = texels.data()};
    return testDevice().makeTexture(
        {.width = side, .height = side, .initialData = std::span(&data, 1)});
}

TEST_F(EngineShadersTest, HorizontalBlurKeepsFlatImagesAndRemapsBrightness) {
    struct Case {
        float scale, bias;
        int expected;
    };
    // The shader computes value * scale + bias and the target clamps it. 128 / 255 is 0.502, so
    // scale 2 with bias -0.5 gives 0.504, or 128.5, and scale 10 with bias -3.5 gives 1.52, which
    // ends up as 255.
    const Case cases[] = {{1, 0, 128}, {2, -0.5f, 129}, {10, -3.5f, 255}, {0.5f, 0, 64}};
    gfx::Texture source = flatImage(16, 128);
    gfx::Texture target =
        testDevice().makeTexture({.width = 16, .height = 16, .renderTarget = true});
    ConstantTable& t = *engine.blur1Ps.table;
    const float size[4] = {16, 16, 1 / 16.0f, 1 / 16.0f};
    // The offsets cannot affect a flat image, but the weights can: each one counts for both sides,
    // so together they make 2 * 18.3 = 36.6.
    const float weights[4] = {7.8f, 6.4f, 3.1f, 1.0f};
    const float offsets[4] = {0.974359f, 2.90625f, 4.774194f, 6.6f};
    for (const Case& c : cases) {
        // The third component is 1 / 36.6, the inverse of the doubled weight sum. It has to change
        // with the weights, or a flat image would come out brighter or darker than it went in.
        const float scaleBias[4] = {c.scale, c.bias, 0.027322402f, 0};
        ASSERT_TRUE(t.setVector("_c0", size) && t.setVector("_c1", weights) &&
                    t.setVector("_c2", offsets) && t.setVector("_c3", scaleBias));
        std::vector<uint8_t> px = drawQuad(*engine.blur1Vs.vertexShader, nullptr,
                                           *engine.blur1Ps.pixelShader, &t, target, &source);
        EXPECT_NEAR(pixelAt(px, 16, 8, 8)[0], c.expected, 1) << c.scale << " " << c.bias;
        // A corner has to equal the middle, so taps that fall outside the image must not pull in
        // black.
        EXPECT_NEAR(pixelAt(px, 16, 0, 15)[2], c.expected, 1);
    }
}

TEST_F(EngineShadersTest, VerticalBlurDarkensTheEdgesOnlyWhenAsked) {
    gfx::Texture source = flatImage(16, 128);
    gfx::Texture target =
        testDevice().makeTexture({.width = 16, .height = 16, .renderTarget = true});
    ConstantTable& t = *engine.blur2Ps.table;
    const float size[4] = {16, 16, 1 / 16.0f, 1 / 16.0f};
    // The first two values are the tap weights, and 2 * (14.2 + 4.1) = 36.6 again matches the
    // 0.027322402 below. The other two are offsets, which make no difference on a flat image.
    const float taps[4] = {14.2f, 4.1f, 0.901408f, 2.487805f};
    for (float e : {0.0f, 1.0f}) {
        // The blurred colour is multiplied by y + z * min(1, w * distance to the nearest edge).
        // With e = 0 this is 1 everywhere; with e = 1 it rises from 0 at the edge to 1 at a
        // distance of 1/5.
        const float edge[4] = {0.027322402f, 1 - e, e, 5.0f};
        ASSERT_TRUE(t.setVector("_c0", size) && t.setVector("_c5", taps) &&
                    t.setVector("_c6", edge));
        std::vector<uint8_t> px = drawQuad(*engine.blur2Vs.vertexShader, nullptr,
                                           *engine.blur2Ps.pixelShader, &t, target, &source);
        // The centre of pixel 8 is at 8.5 / 16, which is 0.47 from the nearest edge. Times 5 that
        // exceeds 1 and is clamped, so the middle keeps its full 128.
        EXPECT_NEAR(pixelAt(px, 16, 8, 8)[1], 128, 1) << e;
        // The corner pixel's centre is 1/32 from both edges: 5/32 of full brightness.
        EXPECT_NEAR(pixelAt(px, 16, 0, 0)[1], e == 0 ? 128 : 20, 1) << e;
        // Close to one edge only, yet equal to the corner: 128 * 5/32 = 20. The nearest edge alone
        // counts, as multiplying the factors of both edges would leave the corner at about 3.
        EXPECT_NEAR(pixelAt(px, 16, 15, 8)[1], e == 0 ? 128 : 20, 1) << e;
    }
}

}  // namespace
}  // namespace vortelle

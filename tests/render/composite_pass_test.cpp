// The composite pass drawn on the real device and read back from a float target, so
// that sums above 1 stay visible: the echo layers and their mirrors, gamma as repeated
// additive draws, the 8-bit wrap of the vertex colours, the colour effects, the hue
// corners, the crop to the output, the echo fade around an orientation change, and the
// shader composite's grid colours, blend weights and blends.
#include "render/composite_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "pass_test_support.h"

namespace vortelle {
namespace {

using testing::makeImage;
using testing::presetText;
using testing::testDevice;
using testing::TexelFunction;

constexpr int kSize = 64;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The picture: red on the left half, green on the top half, blue strong in the top
// quarter. Mirroring left-right swaps the reds, top-bottom the greens.
std::array<uint8_t, 4> pictureTexel(int x, int y) {
    return {uint8_t(x < 32 ? 200 : 40), uint8_t(y < 32 ? 200 : 40), uint8_t(y < 16 ? 250 : 100),
            255};
}
constexpr float kHigh = 200.0f / 255.0f;
constexpr float kLow = 40.0f / 255.0f;
constexpr float kBlue = 100.0f / 255.0f;

class CompositeTest : public testing::PassTest {
  protected:
    void SetUp() override {
        PassTest::SetUp();
        if (HasFatalFailure()) return;
        setSizes(kSize, kSize, kSize, kSize);
        resources.frameTextures[0] = makeImage(kSize, kSize, pictureTexel, true);
        resources.frameTextures[1] = makeImage(kSize, kSize, pictureTexel, true);
        frame.engineValues.mainTexture = &resources.frameTextures[0];
        frame.time = 10;
    }

    std::vector<float> fixedComposite(int w = kSize, int h = kSize) {
        gfx::Texture out = makeTarget(w, h);
        drawFixedComposite(frame);
        return read(out);
    }

    // Red and green at a probe inside the top-left quadrant, below the blue band.
    static void expectTopLeft(const std::vector<float>& px, float red, float green) {
        const float* p = at(px, kSize, 16, 24);
        EXPECT_NEAR(p[0], red, 0.01f);
        EXPECT_NEAR(p[1], green, 0.01f);
    }
};

TEST_F(CompositeTest, NeutralPresetShowsThePictureOnceWithWhiteCorners) {
    std::vector<float> px = fixedComposite();
    const int probes[4][2] = {{16, 24}, {48, 24}, {16, 48}, {48, 48}};
    for (const auto& probe : probes) {
        const float* p = at(px, kSize, probe[0], probe[1]);
        const std::array<uint8_t, 4> t = pictureTexel(probe[0], probe[1]);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], t[size_t(c)] / 255.0f, 0.005f);
        EXPECT_FLOAT_EQ(p[3], 1.0f);
    }
    EXPECT_NEAR(at(px, kSize, 40, 4)[2], 250.0f / 255.0f, 0.005f);
}

TEST_F(CompositeTest, FlatAndOnePixelCheckerImagesPassUnchanged) {
    // Texel for texel: a quad reaching past the edges would resample the picture,
    // mixing neighbours of the checker and, through the wrapping sampler, the
    // opposite edge into the edge pixels.
    const TexelFunction flat = [](int, int) { return std::array<uint8_t, 4>{200, 40, 100, 255}; };
    const TexelFunction checker = [](int x, int y) {
        return (x + y) % 2 == 0 ? std::array<uint8_t, 4>{255, 0, 255, 255}
                                : std::array<uint8_t, 4>{0, 255, 0, 255};
    };
    struct Case {
        const char* what;
        const TexelFunction& image;
        int w, h;
    };
    for (const Case& c : {Case{"flat", flat, kSize, kSize}, Case{"checker", checker, kSize, kSize},
                          Case{"wide checker", checker, 40, 24}}) {
        SCOPED_TRACE(c.what);
        setSizes(c.w, c.h, c.w, c.h);
        resources.frameTextures[1] = makeImage(c.w, c.h, c.image, true);
        const std::vector<float> px = fixedComposite(c.w, c.h);
        int wrong = 0;
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                const std::array<uint8_t, 4> want = c.image(x, y);
                const float* got = at(px, c.w, x, y);
                bool same = true;
                for (int k = 0; k < 3; ++k) same = same && std::abs(got[k] * 255 - want[k]) < 0.5f;
                if (!same && wrong++ < 3) {
                    ADD_FAILURE() << x << "," << y << ": " << got[0] * 255 << "/" << got[1] * 255
                                  << "/" << got[2] * 255;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(CompositeTest, GammaIsRepeatedAdditiveDrawsOfQuantisedWeights) {
    struct Case {
        float gamma;
        float echoAlpha;  // with zoom 1 and orientation 0 both layers show the picture
        float factor;
    };
    const float half = 127.0f / 255.0f;    // 0.5 in eight bits
    const float quarter = 63.0f / 255.0f;  // 0.25
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f},
        {2.5f, 0.0f, 2.0f + half},  // three draws: 1, 1, 0.5
        {2.0f, 0.0f, 2.0f},
        {0.5f, 0.0f, half},  // without echo a gamma below 1 darkens
        {0.0f, 0.0f, 0.0f},
        {0.5f, 0.5f, 2 * half},  // with echo it adds nothing: weights 0.5 and 0.5
        {2.5f, 0.5f, 2 * (half + half + quarter)},
        // Above the per-frame limit of 8 (and for infinity) the draws stop at eight.
        {1e30f, 0.0f, 8.0f},
        {kInf, 0.0f, 8.0f},
        {kNaN, 0.0f, 0.0f},
        {-kInf, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gamma " << c.gamma << " echo " << c.echoAlpha);
        setVar(&PerFrameVariables::gamma, c.gamma);
        setVar(&PerFrameVariables::echo_alpha, c.echoAlpha);
        std::vector<float> px = fixedComposite();
        EXPECT_NEAR(at(px, kSize, 16, 24)[0], kHigh * c.factor, 0.01f);
        EXPECT_NEAR(at(px, kSize, 16, 24)[2], kBlue * c.factor, 0.01f);
    }
}

TEST_F(CompositeTest, EchoOrientationMirrorsTheSecondLayer) {
    struct Case {
        double orientation;
        float red, green;  // at the top-left probe, with only the echo layer showing
    };
    const Case cases[] = {
        {0, kHigh, kHigh},    {1, kLow, kHigh},     {2, kHigh, kLow},      {3, kLow, kLow},
        {-1, kLow, kHigh},    {5.7, kLow, kHigh},   {6, kHigh, kLow},      {-2, kHigh, kHigh},
        {1e30, kHigh, kHigh}, {kNaN, kHigh, kHigh}, {-kInf, kHigh, kHigh},
    };
    setVar(&PerFrameVariables::echo_alpha, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        setVar(&PerFrameVariables::echo_orient, c.orientation);
        expectTopLeft(fixedComposite(), c.red, c.green);
    }
}

TEST_F(CompositeTest, EchoZoomMagnifiesTheCentreAndTheOutputCropsToTheImageAspect) {
    // Zoom 2 shows the middle half: the blue band of the top quarter leaves the top.
    setVar(&PerFrameVariables::echo_alpha, 1.0);
    setVar(&PerFrameVariables::echo_zoom, 2.0);
    EXPECT_NEAR(at(fixedComposite(), kSize, 40, 4)[2], kBlue, 0.01f);

    // An output twice as wide as the square image shows its middle rows only.
    setVar(&PerFrameVariables::echo_alpha, 0.0);
    setSizes(kSize, kSize / 2, kSize, kSize);
    std::vector<float> px = fixedComposite(kSize, kSize / 2);
    EXPECT_NEAR(at(px, kSize, 40, 2)[2], kBlue, 0.01f);
    EXPECT_NEAR(at(px, kSize, 16, 8)[1], kHigh, 0.01f);
    EXPECT_NEAR(at(px, kSize, 16, 24)[1], kLow, 0.01f);
}

TEST_F(CompositeTest, WeightsAboveOneWrapInEightBits) {
    // Echo alpha 1.5: layer weights -0.5 and 1.5 become 129/255 and (382 AND 255)/255.
    setVar(&PerFrameVariables::echo_alpha, 1.5);
    setVar(&PerFrameVariables::echo_orient, 1.0);
    const float layer0 = 129.0f / 255.0f;
    const float layer1 = 126.0f / 255.0f;
    expectTopLeft(fixedComposite(), layer0 * kHigh + layer1 * kLow, (layer0 + layer1) * kHigh);
}

TEST_F(CompositeTest, ColourEffectsApplyInTheirOrder) {
    using Effect = double* PerFrameVariables::*;
    const Effect brighten = &PerFrameVariables::brighten;
    const Effect darken = &PerFrameVariables::darken;
    const Effect solarize = &PerFrameVariables::solarize;
    const Effect invert = &PerFrameVariables::invert;
    auto bright = [](float d) { return 1 - (1 - d) * (1 - d); };
    auto dark = [](float d) { return d * d; };
    auto solar = [](float d) { return d * (1 - d); };
    auto inv = [](float d) { return 1 - d; };
    struct Case {
        const char* what;
        std::vector<std::pair<Effect, double>> on;
        std::function<float(float)> result;
    };
    const Case cases[] = {
        {"brighten", {{brighten, 1}}, bright},
        {"darken", {{darken, 1}}, dark},
        {"solarize", {{solarize, 1}}, solar},
        {"invert", {{invert, 1}}, inv},
        {"NaN is on", {{invert, kNaN}}, inv},
        {"negative is on", {{darken, -0.5}}, dark},
        {"brighten, then invert",
         {{invert, 1}, {brighten, 1}},
         [&](float d) { return inv(bright(d)); }},
        {"darken, then solarize",
         {{solarize, 1}, {darken, 1}},
         [&](float d) { return solar(dark(d)); }},
        {"all four",
         {{invert, 1}, {solarize, 1}, {darken, 1}, {brighten, 1}},
         [&](float d) { return inv(solar(dark(bright(d)))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (Effect e : {brighten, darken, solarize, invert}) setVar(e, 0.0);
        for (const auto& [effect, value] : c.on) setVar(effect, value);
        std::vector<float> px = fixedComposite();
        EXPECT_NEAR(at(px, kSize, 16, 24)[0], c.result(kHigh), 0.01f);
        EXPECT_NEAR(at(px, kSize, 16, 24)[2], c.result(kBlue), 0.01f);
        EXPECT_NEAR(at(px, kSize, 48, 48)[1], c.result(kLow), 0.01f);
    }
}

TEST_F(CompositeTest, ShaderAmountTintsTheCornersWithTheHueColours) {
    resources.frameTextures[1] = makeImage(
        kSize, kSize,
        [](int, int) {
            return std::array<uint8_t, 4>{255, 255, 255, 255};
        },
        true);
    const HueCorners hue = hueCornerColors(frame.time);
    for (int k = 0; k < 4; ++k) {
        const float m = std::max({hue.rgb[k][0], hue.rgb[k][1], hue.rgb[k][2]});
        EXPECT_FLOAT_EQ(m, 1.0f);
        for (float c : hue.rgb[k]) EXPECT_GE(c, 0.5f);
    }
    EXPECT_NE(hue.rgb[0][0], hue.rgb[1][0]);

    // Vertex 0 is the bottom-left corner, 1 bottom-right, 2 top-left, 3 top-right.
    const int corners[4][2] = {{0, kSize - 1}, {kSize - 1, kSize - 1}, {0, 0}, {kSize - 1, 0}};
    for (float amount : {1.0f, 0.5f, 0.0005f}) {
        SCOPED_TRACE(amount);
        state->fShader.set(amount);
        std::vector<float> px = fixedComposite();
        for (int k = 0; k < 4; ++k) {
            const float* p = at(px, kSize, corners[k][0], corners[k][1]);
            for (int c = 0; c < 3; ++c) {
                const float tint = amount > 0.001f ? hue.rgb[k][c] * amount + (1 - amount) : 1.0f;
                EXPECT_NEAR(p[c], quantizeColor(tint), 0.015f) << "corner " << k;
            }
        }
    }
}

TEST_F(CompositeTest, EchoFadesOutAndInAroundAnOrientationChangeDuringABlend) {
    struct Case {
        const char* what;
        bool blending;
        float progress, snapPoint;
        int current, old;  // nVideoEchoOrientation of the current preset, the old one
        float currentAlpha, oldAlpha;
        int orientation;  // the result
        float alpha;
    };
    const float faded = std::numbers::sqrt2_v<float> / 2;  // 1 - 2 (0.5 - cos(pi/4) / 2)
    const Case cases[] = {
        {"first half: old orientation", true, 0.25f, 0.5f, 1, 2, 0.5f, 0.5f, 2, faded},
        {"second half: own orientation", true, 0.75f, 0.5f, 1, 2, 0.5f, 0.5f, 1, faded},
        {"the middle: gone", true, 0.5f, 0.5f, 1, 2, 0.5f, 0.5f, 1, 0.0f},
        {"late snap point", true, 0.75f, 1.01f, 1, 2, 0.5f, 0.5f, 2, -faded},
        {"equal orientations", true, 0.25f, 0.5f, 1, 1, 0.5f, 0.5f, 1, 1.0f},
        {"old echo off", true, 0.25f, 0.5f, 1, 2, 0.5f, 0.005f, 1, 1.0f},
        {"own echo off", true, 0.25f, 0.5f, 1, 2, 0.005f, 0.5f, 1, 1.0f},
        {"not blending", false, 0.25f, 0.5f, 1, 2, 0.5f, 0.5f, 1, 1.0f},
        {"old orientation taken modulo 4", true, 0.25f, 0.5f, 1, 6, 0.5f, 0.5f, 2, faded},
    };
    setVar(&PerFrameVariables::echo_alpha, 1.0);
    setVar(&PerFrameVariables::echo_orient, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state->isBlending = c.blending;
        state->blendProgress = c.progress;
        frame.snapPoint = c.snapPoint;
        state->nVideoEchoOrientation = c.current;
        state->oldEchoOrientation = c.old;
        state->fVideoEchoAlpha.set(c.currentAlpha);
        state->oldEchoAlpha = c.oldAlpha;
        const EchoSettings echo = echoSettings(frame);
        EXPECT_EQ(echo.orientation, c.orientation);
        EXPECT_NEAR(echo.alpha, c.alpha, 1e-5f);
    }
}

TEST_F(CompositeTest, EchoAndGammaValuesAreLimitedLikeThePerFrameClamp) {
    struct Case {
        double zoom, gamma;
        float expectedZoom, expectedGamma;
    };
    const Case cases[] = {
        {2, 2.5, 2, 2.5},        {0, 9, 0.001f, 8},     {5000, -1, 1000, 0},
        {kNaN, kNaN, 0.001f, 0}, {kInf, kInf, 1000, 8}, {-kInf, 1e30, 0.001f, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.zoom << " " << c.gamma);
        setVar(&PerFrameVariables::echo_zoom, c.zoom);
        setVar(&PerFrameVariables::gamma, c.gamma);
        const EchoSettings echo = echoSettings(frame);
        EXPECT_FLOAT_EQ(echo.zoom, c.expectedZoom);
        EXPECT_FLOAT_EQ(echo.gamma, c.expectedGamma);
    }
}

TEST_F(CompositeTest, BadValuesStillDrawAFrame) {
    using Cell = double* PerFrameVariables::*;
    const Cell cells[] = {&PerFrameVariables::echo_zoom,   &PerFrameVariables::echo_alpha,
                          &PerFrameVariables::echo_orient, &PerFrameVariables::gamma,
                          &PerFrameVariables::brighten,    &PerFrameVariables::darken,
                          &PerFrameVariables::solarize,    &PerFrameVariables::invert};
    const double values[] = {std::nan(""), kInf, -kInf, 1e30, -1e30};
    for (double value : values) {
        for (Cell cell : cells) setVar(cell, value);
        std::vector<float> px = fixedComposite();
        EXPECT_EQ(px.size(), size_t(kSize * kSize * 4));
    }
    // The state left behind does not spoil the next, neutral frame.
    state->loadFrameVariables(inputs);
    EXPECT_NEAR(at(fixedComposite(), kSize, 48, 48)[0], kLow, 0.005f);
}

// The shader composite with the engine's composite vertex shader and preset shaders
// compiled as a load compiles them.
class ShaderCompositeTest : public CompositeTest {
  protected:
    void SetUp() override {
        CompositeTest::SetUp();
        if (HasFatalFailure()) return;
        std::string errors;
        ASSERT_TRUE(compileEngineShaders(testDevice(), testing::engineTexts(), {.cache = &cache},
                                         resources.engineShaders, &errors))
            << errors;
        resources.shaderLevel = 4;
    }
    void TearDown() override {
        currentShaders.release();
        previousShaders.release();
        resources.engineShaders.release();
        CompositeTest::TearDown();
    }

    void compile(const std::string& body, PresetShaders& out) {
        const std::string text = presetText("shader_body\n{\n" + body + "\n}\n");
        PresetShaderEnvironment env = presetShaderEnvironment(
            resources, testDevice(), testing::engineTexts().include, cache, 0);
        ASSERT_TRUE(compilePresetShaders(env, {.compText = text, .compVersion = 2}, out, false));
        ASSERT_TRUE(out.comp.compiled());
    }

    std::vector<float> shaderComposite(bool previous, DrawBlend blend, TriangleFilter filter,
                                       std::array<float, 4> background = {0, 0, 1, 1}) {
        gfx::Texture out = makeTarget(kSize, kSize, background);
        drawShaderComposite(frame, previous, blend, filter);
        return read(out);
    }

    TextureCache cache;
    PresetShaders currentShaders;
    PresetShaders previousShaders;
};

TEST_F(ShaderCompositeTest, PresetShaderSamplesTheMainImage) {
    compile("ret = GetMain(uv);", currentShaders);
    frame.current.shaders = &currentShaders;
    std::vector<float> px = shaderComposite(false, DrawBlend::opaque, TriangleFilter::all);
    expectTopLeft(px, kHigh, kHigh);
    EXPECT_NEAR(at(px, kSize, 48, 48)[0], kLow, 0.01f);
    EXPECT_NEAR(at(px, kSize, 48, 48)[1], kLow, 0.01f);
    EXPECT_NEAR(at(px, kSize, 40, 4)[2], 250.0f / 255.0f, 0.01f);
}

TEST_F(ShaderCompositeTest, GridColoursBlendTheHueCornersAcrossTheOutput) {
    compile("ret = hue_shader;", currentShaders);
    frame.current.shaders = &currentShaders;
    std::vector<float> px = shaderComposite(false, DrawBlend::opaque, TriangleFilter::all);
    const HueCorners hue = hueCornerColors(frame.time);
    // At a pixel centre u grows to the right and v upwards, both from 0 to 1: C0 is the
    // top-right colour, C1 top-left, C2 bottom-right, C3 bottom-left. The grid's last
    // column and row end on the centres of the output's last pixels, which it leaves
    // out, so the probes stay one pixel inside.
    const int probes[][2] = {
        {0, 0},  {kSize - 2, 0}, {0, kSize - 2}, {kSize - 2, kSize - 2}, {kSize / 2, kSize / 2},
        {10, 40}};
    for (const auto& probe : probes) {
        const float u = (float(probe[0]) + 0.5f) / kSize;
        const float v = 1 - (float(probe[1]) + 0.5f) / kSize;
        const float weights[4] = {u * v, (1 - u) * v, u * (1 - v), (1 - u) * (1 - v)};
        for (int c = 0; c < 3; ++c) {
            float expected = 0;
            for (int k = 0; k < 4; ++k) expected += weights[k] * hue.rgb[k][c];
            EXPECT_NEAR(at(px, kSize, probe[0], probe[1])[c], expected, 0.01f)
                << probe[0] << ", " << probe[1];
        }
    }
    EXPECT_FLOAT_EQ(at(px, kSize, 5, 40)[3], 1.0f) << "not blending: alpha 1";
}

TEST_F(ShaderCompositeTest, BlendWeightsFromTheWarpMeshChooseAndWeighTheTriangles) {
    compile("ret = float3(1, 0.5, 0.25);", currentShaders);
    frame.current.shaders = &currentShaders;
    // The right half of the warp mesh is fully on the current preset, the left half not
    // at all.
    for (int r = 0; r <= kGridY; ++r) {
        for (int c = 0; c <= kGridX; ++c) {
            testing::meshOf(resources.mesh)[size_t(r * (kGridX + 1) + c)].a = c >= kGridX / 2;
        }
    }
    const std::array<float, 3> shader = {1, 0.5f, 0.25f};
    const std::array<float, 3> background = {0, 0, 1};
    struct Case {
        const char* what;
        bool blending;
        DrawBlend blend;
        TriangleFilter filter;
        std::array<float, 3> left, right;
    };
    const Case cases[] = {
        {"opaque, t below 1", true, DrawBlend::opaque, TriangleFilter::belowOne, shader,
         background},
        {"blended, t above 0", true, DrawBlend::alpha, TriangleFilter::aboveZero, background,
         shader},
        {"inverse-blended, t below 1", true, DrawBlend::inverseAlpha, TriangleFilter::belowOne,
         shader, background},
        {"blended, all", true, DrawBlend::alpha, TriangleFilter::all, background, shader},
        {"not blending: alpha 1 everywhere", false, DrawBlend::alpha, TriangleFilter::belowOne,
         background, background},
        {"not blending, opaque", false, DrawBlend::opaque, TriangleFilter::all, shader, shader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state->isBlending = c.blending;
        std::vector<float> px = shaderComposite(false, c.blend, c.filter);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(at(px, kSize, 8, 32)[ch], c.left[size_t(ch)], 0.01f);
            EXPECT_NEAR(at(px, kSize, 56, 32)[ch], c.right[size_t(ch)], 0.01f);
        }
    }

    // Between the two halves the weight is sampled from the mesh at u * (gridX + 1),
    // ramping from 0 at u = 3/9 to 1 at u = 4/9; blended, red shows the weight.
    state->isBlending = true;
    std::vector<float> ramp = shaderComposite(false, DrawBlend::alpha, TriangleFilter::all);
    for (int x : {22, 26}) {
        const float u = (float(x) + 0.5f) / kSize;
        EXPECT_NEAR(at(ramp, kSize, x, 32)[0], 9 * u - 3, 0.02f) << x;
    }

    // Opaque over all triangles covers the output (but for the last column and row,
    // on whose pixel centres the grid ends): the 1320 grid triangles take two batches.
    state->isBlending = false;
    std::vector<float> px = shaderComposite(false, DrawBlend::opaque, TriangleFilter::all);
    int covered = 0;
    for (int y = 0; y < kSize - 1; ++y) {
        for (int x = 0; x < kSize - 1; ++x) covered += at(px, kSize, x, y)[2] < 0.5f;
    }
    EXPECT_EQ(covered, (kSize - 1) * (kSize - 1));
}

TEST_F(ShaderCompositeTest, EachPresetDrawsItsOwnShaderAndNoShaderDrawsNothing) {
    compile("ret = float3(1, 0, 0);", currentShaders);
    compile("ret = float3(0, 1, 0);", previousShaders);
    auto previousState = std::make_unique<PresetState>();
    previousState->resetToDefaults();
    frame.current.shaders = &currentShaders;
    frame.previous = {previousState.get(), &previousShaders};

    EXPECT_NEAR(
        at(shaderComposite(false, DrawBlend::opaque, TriangleFilter::all), kSize, 20, 20)[0], 1.0f,
        0.01f);
    EXPECT_NEAR(at(shaderComposite(true, DrawBlend::opaque, TriangleFilter::all), kSize, 20, 20)[1],
                1.0f, 0.01f);

    // A preset without a compiled composite shader leaves the output alone.
    frame.current.shaders = nullptr;
    EXPECT_NEAR(
        at(shaderComposite(false, DrawBlend::opaque, TriangleFilter::all), kSize, 20, 20)[2], 1.0f,
        0.01f);
    PresetShaders none;
    frame.current.shaders = &none;
    EXPECT_NEAR(
        at(shaderComposite(false, DrawBlend::opaque, TriangleFilter::all), kSize, 20, 20)[2], 1.0f,
        0.01f);
}

}  // namespace
}  // namespace vortelle

// The HLSL compiler layer: preset-style shaders compile, reflect the names and layout a
// constant writer needs, and draw the expected colours on the GL device; stages link by
// semantic; bad profiles and bad input fail with a message.
#include "platform/shader_compiler/shader_compiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vortelle::shader_compiler {
namespace {

// The vertex stage the engine's passes use: position, colour and two texture
// coordinates straight through.
const char* kPassThroughVs = R"(
struct VSIn { float4 pos : POSITION; float4 col : COLOR; float4 uv : TEXCOORD0; float2 ra : TEXCOORD1; };
struct VSOut { float4 col : COLOR; float4 uv : TEXCOORD0; float2 ra : TEXCOORD1; float4 pos : SV_POSITION; };
VSOut VS(VSIn i) { VSOut o; o.pos = float4(i.pos.xyz, 1); o.col = i.col; o.uv = i.uv; o.ra = i.ra; return o; }
)";

// A warp-style preset shader: DX9 samplers of three kinds, the tex2D family, float4
// constants, a float4x3 rotation and a constant the body never reads.
const char* kPresetPs = R"(
sampler sampler_main;
sampler2D sampler_noise_lq;
sampler3D sampler_noisevol_lq;
sampler sampler_never_sampled;
float4 _c0;
float4 _c_unused;
float4x3 rot_s1;
float4 texsize_noise_lq;
void PS(float4 _vDiffuse : COLOR, float4 _uv : TEXCOORD0, float2 _rad_ang : TEXCOORD1,
        out float4 _return_value : COLOR0)
{
    float3 ret = 0;
    ret = tex2D(sampler_main, _uv.xy).xyz;
    ret += tex2Dlod(sampler_noise_lq, float4(_uv.xy, 0, 0)).xyz * _c0.x;
    ret += tex3D(sampler_noisevol_lq, float3(_uv.xy, 0.5)).xyz;
    ret += tex2Dbias(sampler_main, float4(_uv.xy, 0, 1)).xyz * _c0.y;
    ret = mul(float4(ret, 1), rot_s1) + texsize_noise_lq.y;
    _return_value = float4(ret.xyz, _vDiffuse.w);
}
)";

// Thirteen floats in the order the input layout lists them: 3 for position, 4 for colour, 4 for
// the first coordinates, 2 for the second. The layout gives component counts and no offsets, and
// drawQuad passes sizeof(Vertex) as the stride, so a field added or moved here needs the same
// change in kLayout.
struct Vertex {
    float x, y, z, r, g, b, a, u, v, u2, v2, rad, ang;
};

// A device, a 4x4 float target and the one input layout, for drawing a full quad through
// a compiled pair of shaders.
class CompiledDraw : public ::testing::Test {
  protected:
    // The fatal assertions matter here: a failed ASSERT in SetUp keeps GoogleTest from running the
    // test body, so the tests can use the device and its objects without checking them again.
    void SetUp() override {
        ASSERT_TRUE(device.valid()) << device.error();
        // A float format keeps the shader's output unclamped and unrounded. The preset test
        // expects channels above 1, and others compare to within 1e-5.
        target = device.makeTexture(
            {.width = 4, .height = 4, .format = gfx::Format::rgba32f, .renderTarget = true});
        // Semantics and indices must match VSIn in kPassThroughVs. Position supplies three
        // components for a float4 input, which is enough because the vertex shader reads only xyz
        // and sets w to 1 itself.
        static const gfx::VertexElement kLayout[] = {
            {.semantic = "POSITION", .components = 3},
            {.semantic = "COLOR", .components = 4},
            {.semantic = "TEXCOORD", .semanticIndex = 0, .components = 4},
            {.semantic = "TEXCOORD", .semanticIndex = 1, .components = 2},
        };
        layout = device.makeInputLayout({.elements = kLayout});
        // Created without contents; drawQuad fills all four vertices through map before each draw.
        vertices = device.makeBuffer({.type = gfx::BufferType::vertex, .size = 4 * sizeof(Vertex)});
        ASSERT_TRUE(target && layout && vertices);
    }

    // The pass-through vertex stage and a pixel shader looping as `body` says.
    float drawLoop(const std::string& body);

    // Draws the quad with every vertex carrying colour col and coordinates tex and ra;
    // returns the RGBA of the top-left pixel.
    std::vector<float> drawQuad(const gfx::VertexShader& vs, const gfx::PixelShader& ps,
                                const float col[4], const float tex[4], const float ra[2]) {
        gfx::Context& ctx = device.context();
        Vertex quad[4];
        // Strip order: the first three corners make one triangle and the last three the other,
        // together covering clip space from -1 to 1 in x and y.
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            // With the same attributes at all four corners, interpolation gives every pixel the
            // same inputs, so reading a single pixel is enough.
            quad[i] = {corners[i][0], corners[i][1], 0,      col[0], col[1], col[2], col[3],
                       tex[0],        tex[1],        tex[2], tex[3], ra[0],  ra[1]};
        }
        std::memcpy(ctx.map(vertices), quad, sizeof quad);
        ctx.unmap(vertices);
        ctx.setRenderTarget(&target);
        ctx.setInputLayout(&layout);
        ctx.setVertexBuffer(&vertices, sizeof(Vertex));
        ctx.setVertexShader(&vs);
        ctx.setPixelShader(&ps);
        // Depth testing and culling are switched off so that neither the depth state nor the
        // winding of the strip can drop the quad and leave the target without the shader's output.
        ctx.setDepthStencil({.depthEnable = false});
        ctx.setRasterizer({.cull = gfx::Cull::none});
        ctx.draw(gfx::Primitive::triangleStrip, 4);
        std::vector<float> p = ctx.readRgba32f(target);
        // The readback holds four floats per pixel, and the first four are the pixel returned.
        // Constant buffers, textures and samplers are not touched in this method, so whatever the
        // test bound before the call is what the shader sees.
        return {p.begin(), p.begin() + 4};
    }

    // Makes a 1x1 texture, or a 1x1x1 volume, so a lookup at any coordinate inside it gives the
    // same colour. Channels must lie in 0 to 1, because they are scaled to a byte and truncated:
    // 0.2 becomes 51. No format is passed, so the four bytes rely on the description's default.
    gfx::Texture solid(float r, float g, float b, bool volume = false) {
        const uint8_t texel[4] = {uint8_t(r * 255), uint8_t(g * 255), uint8_t(b * 255), 255};
        gfx::SubresourceData data{texel};
        return device.makeTexture(
            {.type = volume ? gfx::TextureType::texture3d : gfx::TextureType::texture2d,
             .width = 1,
             .height = 1,
             .depth = 1,
             .initialData = std::span(&data, 1)});
    }

    // Declared first so that it is destroyed last: C++ destroys members in reverse order, and the
    // texture, layout and buffer below were made by this device.
    gfx::Device device;
    gfx::Texture target;
    gfx::InputLayout layout;
    gfx::Buffer vertices;
};

TEST_F(CompiledDraw, PresetPixelShaderReflectsItsNamesAndDrawsTheExpectedColour) {
    CompiledShader vs =
        compile({.source = kPassThroughVs, .entry = "VS", .profile = "vs_4_0_level_9_1"});
    CompiledShader ps =
        compile({.source = kPresetPs, .entry = "PS", .profile = "ps_4_0_level_9_3"});
    ASSERT_TRUE(vs.ok) << vs.errors;
    ASSERT_TRUE(ps.ok) << ps.errors;
    EXPECT_EQ(ps.code.stage, gfx::ShaderStage::pixel);

    // Constant buffer layout.
    ASSERT_EQ(ps.reflection.constantBuffers.size(), 1u);
    const ConstantBuffer& cb = ps.reflection.constantBuffers[0];
    EXPECT_EQ(cb.name, "$Globals");
    EXPECT_EQ(cb.slot, 0u);
    const Variable* c0 = ps.reflection.findVariable("_c0");
    const Variable* unused = ps.reflection.findVariable("_c_unused");
    const Variable* rot = ps.reflection.findVariable("rot_s1");
    const Variable* texsize = ps.reflection.findVariable("texsize_noise_lq");
    ASSERT_TRUE(c0 && unused && rot && texsize);
    EXPECT_EQ(c0->offset, 0u);
    EXPECT_EQ(c0->size, 16u);
    EXPECT_EQ(c0->varClass, VariableClass::vector);
    EXPECT_EQ(c0->type, VariableType::floatType);
    EXPECT_EQ(c0->columns, 4u);
    EXPECT_TRUE(c0->used);
    // A constant the body never reads still keeps its place. _c_unused occupies bytes 16 to 31, so
    // rot_s1 starts at 32; dropping it from the layout would shift everything after it.
    EXPECT_EQ(unused->offset, 16u);
    EXPECT_FALSE(unused->used);
    EXPECT_EQ(rot->offset, 32u);
    EXPECT_EQ(rot->rows, 4u);
    EXPECT_EQ(rot->columns, 3u);
    EXPECT_EQ(rot->matrixStride, 16u);
    // Either storage order is accepted here, since the upload loop below asks rowMajor which one
    // applies. For the same reason the next constant's offset is checked against the reported size
    // of the matrix and not a fixed number.
    EXPECT_TRUE(rot->varClass == VariableClass::matrixColumns ||
                rot->varClass == VariableClass::matrixRows);
    EXPECT_EQ(texsize->offset, rot->offset + rot->size);
    EXPECT_GE(cb.size, texsize->offset + 16);

    // Bound resources: a texture and a sampler per DX9 sampler, in declaration order; the
    // sampler the body never reads is not bound.
    struct Expect {
        const char* name;
        uint32_t point;
        ResourceDimension dim;
    };
    // Slots count only the samplers that are sampled, and texture and sampler share the same
    // number, so the draw below can bind both by one index.
    for (const Expect& e : {Expect{"sampler_main", 0, ResourceDimension::texture2d},
                            Expect{"sampler_noise_lq", 1, ResourceDimension::texture2d},
                            Expect{"sampler_noisevol_lq", 2, ResourceDimension::texture3d}}) {
        // One DX9 sampler is reflected twice under the same name, so the kind is what tells the
        // two entries apart.
        const BoundResource* t = ps.reflection.findResource(e.name, ResourceKind::texture);
        const BoundResource* s = ps.reflection.findResource(e.name, ResourceKind::sampler);
        ASSERT_TRUE(t && s) << e.name;
        EXPECT_EQ(t->bindPoint, e.point) << e.name;
        EXPECT_EQ(s->bindPoint, e.point) << e.name;
        EXPECT_EQ(t->dimension, e.dim) << e.name;
    }
    EXPECT_EQ(ps.reflection.findResource("sampler_never_sampled", ResourceKind::texture), nullptr);
    EXPECT_NE(ps.reflection.findResource("$Globals", ResourceKind::constantBuffer), nullptr);

    // Draw with the constants written through the reflected layout.
    gfx::VertexShader vso = device.makeVertexShader(vs.code);
    gfx::PixelShader pso = device.makePixelShader(ps.code);
    ASSERT_TRUE(vso && pso) << device.error();
    gfx::Texture main = solid(0.2f, 0.4f, 0.6f);
    gfx::Texture noise = solid(1.0f, 0.0f, 0.2f);
    gfx::Texture volume = solid(0.0f, 0.2f, 0.0f, true);
    // With one texel and a single mip level, the bias of 1 passed to tex2Dbias cannot change the
    // colour, so both reads of sampler_main return the same value.
    gfx::Sampler sampler = device.makeSampler({.filter = gfx::Filter::point});
    gfx::Context& ctx = device.context();
    ctx.setTexture(0, &main);
    ctx.setTexture(1, &noise);
    ctx.setTexture(2, &volume);
    for (int i = 0; i < 3; ++i) ctx.setSampler(i, &sampler);

    // The platform's 12-float image of a column-major float4x3: element (r, c) is F[c*4+r].
    const float F[12] = {1, 0, 0, 0.1f, 0, 0, 1, 0.2f, 0, 1, 0, 0.3f};
    // Starts at zero, so _c_unused and any padding have a known value in the upload.
    std::vector<uint8_t> bytes(cb.size, 0);
    const float c0Value[4] = {0.5f, 0.5f, 0, 0};
    const float texsizeValue[4] = {0, 0.05f, 0, 0};
    std::memcpy(bytes.data() + c0->offset, c0Value, 16);
    std::memcpy(bytes.data() + texsize->offset, texsizeValue, 16);
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 3; ++c) {
            // matrixStride is the distance between stored rows or stored columns, depending on
            // rowMajor. For element (3, 0) with the matrix at 32 and a stride of 16, column
            // storage gives 32 + 0 + 12 = 44 and row storage gives 32 + 48 = 80.
            uint32_t at = rot->offset + (rot->rowMajor ? r * rot->matrixStride + c * 4
                                                       : c * rot->matrixStride + r * 4);
            std::memcpy(bytes.data() + at, &F[c * 4 + r], 4);
        }
    }
    gfx::Buffer constants = device.makeBuffer(
        {.type = gfx::BufferType::constant, .size = cb.size, .data = bytes.data()});
    ctx.setConstantBuffer(gfx::ShaderStage::pixel, int(cb.slot), &constants);

    const float col[4] = {1, 1, 1, 0.75f}, tex[4] = {0.5f, 0.5f, 0, 0}, ra[2] = {0, 0};
    std::vector<float> p = drawQuad(vso, pso, col, tex, ra);
    // ret before mul: main * 1.5 + noise * 0.5 + volume.
    float v[4] = {0.3f + 0.5f, 0.6f + 0.0f + 0.2f, 0.9f + 0.1f, 1.0f};
    for (int c = 0; c < 3; ++c) {
        // Starts from texsize_noise_lq.y, which the shader adds to each channel after the
        // rotation. The expected colour is (0.95, 1.25, 1.15).
        float expected = 0.05f;
        for (int r = 0; r < 4; ++r) expected += v[r] * F[c * 4 + r];
        EXPECT_NEAR(p[c], expected, 0.01f) << "channel " << c;
    }
    // Alpha comes straight from the vertex colour and passes through no texture or constant, hence
    // the tighter tolerance.
    EXPECT_NEAR(p[3], 0.75f, 1e-4f);
}

TEST_F(CompiledDraw, StagesLinkBySemanticWhateverThePixelShaderLeavesUnused) {
    CompiledShader vs = compile({.source = kPassThroughVs, .entry = "VS", .profile = "vs_4_0"});
    ASSERT_TRUE(vs.ok) << vs.errors;
    gfx::VertexShader vso = device.makeVertexShader(vs.code);
    // All ten values differ, so an input linked to the wrong output, or to the wrong component of
    // the right one, changes the pixel. In the first case, COLOR landing in ra would give 0.1, 0.2
    // in place of 0.25, 0.75.
    const float col[4] = {0.1f, 0.2f, 0.3f, 0.4f}, tex[4] = {0.5f, 0.6f, 0.7f, 0.8f},
                ra[2] = {0.25f, 0.75f};
    struct Case {
        const char* source;
        float expected[4];
    };
    const Case cases[] = {
        // Only TEXCOORD1 read, declared last: it must not take COLOR's place.
        {"float4 PS(float4 c : COLOR, float4 uv : TEXCOORD0, float2 ra : TEXCOORD1) : SV_Target"
         " { return float4(ra, 0, 1); }",
         {0.25f, 0.75f, 0, 1}},
        // Declared in another order than the vertex stage writes them, narrower than it.
        {"float4 PS(float2 ra : TEXCOORD1, float4 c : COLOR, float2 uv : TEXCOORD0) : SV_Target"
         " { return float4(uv.y, c.x, ra.x, 1); }",
         {0.6f, 0.1f, 0.25f, 1}},
        // COLOR0 and COLOR are one semantic.
        {"float4 PS(float4 c : COLOR0) : COLOR0 { return c; }", {0.1f, 0.2f, 0.3f, 0.4f}},
    };
    // One vertex shader serves all the cases, so each pixel shader has to be matched to the same
    // set of outputs when it is paired with it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        CompiledShader ps = compile({.source = c.source, .entry = "PS", .profile = "ps_4_0"});
        ASSERT_TRUE(ps.ok) << ps.errors;
        gfx::PixelShader pso = device.makePixelShader(ps.code);
        ASSERT_TRUE(pso) << device.error();
        std::vector<float> p = drawQuad(vso, pso, col, tex, ra);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i], c.expected[i], 1e-4f) << i;
    }
}

// Scalars and short vectors packed the HLSL way (a float2 right after a float) do not fit a
// std140 block; the values written at the reflected offsets must still arrive.
TEST_F(CompiledDraw, PackedScalarsReachTheShaderAtTheirReflectedOffsets) {
    // Each output channel isolates one stored value. Multiplying the row vector (0, 1, 0, 0) by m
    // picks row 1, and .z then picks column 2 of it.
    const char* source = R"(
float4x3 m;
float a;
float2 b;
float c;
float4 PS(float4 col : COLOR) : SV_Target { return float4(a, b.y, mul(float4(0, 1, 0, 0), m).z, c); }
)";
    CompiledShader vs = compile({.source = kPassThroughVs, .entry = "VS", .profile = "vs_4_0"});
    CompiledShader ps = compile({.source = source, .entry = "PS", .profile = "ps_4_0"});
    ASSERT_TRUE(vs.ok && ps.ok) << vs.errors << ps.errors;
    const Variable* m = ps.reflection.findVariable("m");
    const Variable* a = ps.reflection.findVariable("a");
    const Variable* b = ps.reflection.findVariable("b");
    const Variable* c = ps.reflection.findVariable("c");
    ASSERT_TRUE(m && a && b && c);
    // The matrix takes three columns of 16 bytes, so a follows at 48. For b and c only the order
    // is fixed, and the upload uses whatever offsets are reported.
    EXPECT_EQ(a->offset, 48u);
    EXPECT_GT(b->offset, a->offset);
    EXPECT_GT(c->offset, b->offset);
    uint32_t size = ps.reflection.constantBuffers[0].size;
    std::vector<uint8_t> bytes(size, 0);
    // Writes into bytes by reference, so the vector stays a full image of the buffer and can be
    // changed and uploaded again further down.
    auto put = [&](uint32_t offset, float v) { std::memcpy(bytes.data() + offset, &v, 4); };
    put(a->offset, 0.125f);
    // Four bytes past the start of b is its y component, the one the shader reads.
    put(b->offset + 4, 0.25f);
    put(c->offset, 0.875f);
    // Element (1, 2) of the HLSL matrix, through the documented rule.
    put(m->offset + (m->rowMajor ? 1 * m->matrixStride + 2 * 4 : 2 * m->matrixStride + 1 * 4),
        0.5f);
    gfx::Buffer constants =
        device.makeBuffer({.type = gfx::BufferType::constant, .size = size, .data = bytes.data()});
    gfx::VertexShader vso = device.makeVertexShader(vs.code);
    gfx::PixelShader pso = device.makePixelShader(ps.code);
    ASSERT_TRUE(vso && pso) << device.error();
    device.context().setConstantBuffer(gfx::ShaderStage::pixel, 0, &constants);
    const float col[4] = {1, 1, 1, 1}, tex[4] = {0, 0, 0, 0}, ra[2] = {0, 0};
    std::vector<float> p = drawQuad(vso, pso, col, tex, ra);
    EXPECT_NEAR(p[0], 0.125f, 1e-5f);
    EXPECT_NEAR(p[1], 0.25f, 1e-5f);
    EXPECT_NEAR(p[2], 0.5f, 1e-5f);
    EXPECT_NEAR(p[3], 0.875f, 1e-5f);

    // A new upload through map reaches the next draw.
    void* data = device.context().map(constants);
    ASSERT_NE(data, nullptr);
    put(a->offset, 0.75f);
    std::memcpy(data, bytes.data(), size);
    device.context().unmap(constants);
    p = drawQuad(vso, pso, col, tex, ra);
    EXPECT_NEAR(p[0], 0.75f, 1e-5f);
}

constexpr float kLoopStep = 1.0f / 4096;  // kMaxLoopTrips steps make exactly 1

// The red of a quad drawn by a pixel shader that runs `body`, which adds to s; n is
// 100,000,000 from the vertex colour. NaN when the shader does not compile.
float CompiledDraw::drawLoop(const std::string& body) {
    CompiledShader vs = compile({.source = kPassThroughVs, .entry = "VS", .profile = "vs_4_0"});
    EXPECT_TRUE(vs.ok) << vs.errors;
    gfx::VertexShader vso = device.makeVertexShader(vs.code);
    const std::string source =
        "#define STEP (1.0 / 4096)\n"
        "float4 PS(float4 col : COLOR) : SV_Target {\n"
        "    int n = int(col.x * 1000000000);\n    float s = 0;\n    " +
        body + "\n    return float4(s, 0, 0, 1);\n}\n";
    CompiledShader ps = compile({.source = source, .entry = "PS", .profile = "ps_4_0"});
    EXPECT_TRUE(ps.ok) << ps.errors;
    if (!ps.ok) return std::nanf("");
    gfx::PixelShader pso = device.makePixelShader(ps.code);
    EXPECT_TRUE(pso) << device.error();
    const float col[4] = {0.1f, 0, 0, 1}, tex[4] = {}, ra[2] = {};
    return drawQuad(vso, pso, col, tex, ra)[0];
}

// Every loop form stops at the trip cap, counted over the whole invocation: a loop
// of a few trips computes what it always did, a loop of 100,000,000 trips (31 s for
// two frames at 1280 x 720 before the cap) ends after kMaxLoopTrips.
TEST_F(CompiledDraw, LoopsStopAtTheTripCapWhateverTheirForm) {
    struct Case {
        const char* name;
        const char* body;  // adds to s; n is 100,000,000 from the vertex colour
        float expected;
    } cases[] = {
        {"a short for", "for (int i = 0; i < 10; i++) s += 0.125;", 1.25f},
        {"a long for", "for (int i = 0; i < n; i++) s += STEP;", 1.0f},
        {"a long while", "int i = 0; while (i < n) { s += STEP; i++; }", 1.0f},
        {"a long do", "int i = 0; do { s += STEP; } while (++i < n);", 1.0f},
        // (A loop with no way out at all is dropped whole by the SPIR-V optimiser.)
        {"a for that never ends by itself", "for (;;) { s += STEP; if (s < 0) break; }", 1.0f},
        // The outer loop's first trip counts, the inner one takes the rest of the cap,
        // and the outer loop's second trip finds it spent.
        {"nested", "for (int i = 0; i < n; i++) for (int j = 0; j < n; j++) s += STEP;",
         1.0f - 1.0f / 4096},
        {"two loops in a row",
         "for (int i = 0; i < 96; i++) s += STEP;\n"
         "for (int j = 0; j < n; j++) s += STEP;",
         1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(drawLoop(c.body), c.expected, kLoopStep / 2);
    }
}

// glslang compiles an [unroll] it cannot honour as a plain loop, which the cap stops.
// (The platform compiler refuses to unroll it, and the shader falls back there.)
TEST_F(CompiledDraw, AnUnrollOfAHundredMillionTripsStopsAtTheTripCap) {
    EXPECT_NEAR(drawLoop("[unroll] for (int i = 0; i < 100000000; i++) s += STEP;"), 1.0f,
                kLoopStep / 2);
}

TEST(ShaderCompilerProfiles, OnlyThePlatformProfilesAreAccepted) {
    const char* ps = "float4 PS() : SV_Target { return 1; }";
    const char* vs = "float4 VS(float4 p : POSITION) : SV_POSITION { return p; }";
    struct Case {
        const char* profile;
        bool pixel;
        bool ok;
    };
    // The sources are valid for their stage, so a refusal can only come from the profile. The
    // pixel flag selects the source and entry point together, because a vs_ profile needs the
    // vertex function.
    for (const Case& c :
         {Case{"ps_4_0_level_9_1", true, true}, Case{"ps_4_0_level_9_3", true, true},
          Case{"ps_4_0", true, true}, Case{"vs_4_0_level_9_1", false, true},
          Case{"vs_4_0", false, true}, Case{"ps_0_0", true, false}, Case{"ps_5_0", true, false},
          Case{"", true, false}}) {
        SCOPED_TRACE(c.profile);
        CompiledShader s = compile(
            {.source = c.pixel ? ps : vs, .entry = c.pixel ? "PS" : "VS", .profile = c.profile});
        EXPECT_EQ(s.ok, c.ok) << s.errors;
        if (!c.ok) {
            // The message must mention the profile, which shows the compile was refused for that
            // and not for some other error.
            EXPECT_NE(s.errors.find("profile"), std::string::npos) << s.errors;
        }
    }
}

// Long enough to exhaust the stack of glslang's recursive passes, which the screening
// before it refuses.
TEST(ShaderCompilerFailures, AnExpressionTooLongForTheCompilersStackFailsWithAMessage) {
    std::string chain = "float4 PS(float4 c : COLOR) : SV_Target { return c";
    for (int i = 0; i < 30000; ++i) chain += "+c";
    chain += "; }";
    CompiledShader s = compile({.source = chain, .entry = "PS", .profile = "ps_4_0"});
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(s.errors.empty());
    EXPECT_TRUE(s.code.glsl.empty());
}

TEST(ShaderCompilerFailures, BadInputFailsWithAMessage) {
    std::string huge = "float4 PS() : SV_Target { return 1; }\n" + std::string(1u << 20, ' ');
    std::string deep = "float4 PS() : SV_Target { return " + std::string(20000, '(') + "1" +
                       std::string(20000, ')') + "; }";
    std::string braces = "float4 PS() : SV_Target { " + std::string(5000, '{') + " return 1; " +
                         std::string(5000, '}') + " }";
    // Each else nests the generated code one level deeper.
    std::string elses =
        "float4 PS(float4 c : COLOR) : SV_Target { float x = 0; if (c.x > 0) x = 1;";
    for (int i = 0; i < 5000; ++i) elses += " else if (c.y > 0) x = 2;";
    elses += " return x; }";
    struct Case {
        const char* what;
        std::string source;
        const char* entry;
    };
    const Case cases[] = {
        {"garbage", "this is { not ; HLSL )(", "PS"},
        {"binary", std::string("\x01\xff\x00\x7f float4", 12), "PS"},
        {"empty", "", "PS"},
        {"missing entry", "float4 PS() : SV_Target { return 1; }", "main"},
        {"type error", "float4 PS() : SV_Target { return undefined_name; }", "PS"},
        {"huge", huge, "PS"},
        {"deep parentheses", deep, "PS"},
        {"deep braces", braces, "PS"},
        {"long else chain", elses, "PS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompiledShader s = compile({.source = c.source, .entry = c.entry, .profile = "ps_4_0"});
        EXPECT_FALSE(s.ok);
        EXPECT_FALSE(s.errors.empty());
        EXPECT_TRUE(s.code.glsl.empty());
        EXPECT_TRUE(s.reflection.constantBuffers.empty());
    }
    // Comments do not count towards the limits, and a long real shader is fine.
    std::string commented = "// " + std::string(20000, 'x') + "\n/* " + std::string(20000, '+') +
                            " */ float4 PS(float4 c : COLOR) : SV_Target { float4 x = c;";
    for (int i = 0; i < 400; ++i) commented += " x = x * c + 0.5;";
    commented += " return x; }";
    EXPECT_TRUE(compile({.source = commented, .entry = "PS", .profile = "ps_4_0"}).ok);

    // The message names the problem the way the compiler saw it.
    CompiledShader s =
        compile({.source = cases[4].source, .entry = "PS", .profile = "ps_4_0_level_9_1"});
    EXPECT_NE(s.errors.find("undefined_name"), std::string::npos) << s.errors;
}

TEST(ShaderCompilerLayout, MatricesAndScalarsReportTheirStorage) {
    // The members mix both matrix orders, a scalar, a short vector and an array, and the body
    // reads every one of them.
    const char* source = R"(
cbuffer cbTransforms { row_major float4x4 g_world; float4x4 g_plain; float4x3 g_rot; float g_s; float2 g_v2; float4 g_arr[3]; };
float4 VS(float4 p : POSITION) : SV_POSITION { return mul(p, g_world) + mul(p, g_plain) + float4(mul(p, g_rot), g_s) + g_v2.xyxy + g_arr[2]; }
)";
    CompiledShader s = compile({.source = source, .entry = "VS", .profile = "vs_4_0_level_9_1"});
    ASSERT_TRUE(s.ok) << s.errors;
    ASSERT_EQ(s.reflection.constantBuffers.size(), 1u);
    EXPECT_EQ(s.reflection.constantBuffers[0].name, "cbTransforms");
    const Variable* world = s.reflection.findVariable("g_world");
    const Variable* plain = s.reflection.findVariable("g_plain");
    const Variable* rot = s.reflection.findVariable("g_rot");
    const Variable* scalar = s.reflection.findVariable("g_s");
    const Variable* arr = s.reflection.findVariable("g_arr");
    ASSERT_TRUE(world && plain && rot && scalar && arr);
    EXPECT_TRUE(world->rowMajor);
    EXPECT_EQ(world->varClass, VariableClass::matrixRows);
    EXPECT_EQ(world->size, 64u);
    EXPECT_FALSE(plain->rowMajor);
    EXPECT_EQ(plain->varClass, VariableClass::matrixColumns);
    // Offsets add up from the sizes before them: two 4x4 matrices of 64 bytes put g_rot at 128,
    // and its 48 bytes put g_s at 176.
    EXPECT_EQ(plain->offset, 64u);
    EXPECT_EQ(rot->offset, 128u);
    EXPECT_EQ(rot->size, 48u);  // three stored columns of 16 bytes, as on the platform
    EXPECT_EQ(scalar->varClass, VariableClass::scalar);
    EXPECT_EQ(scalar->offset, 176u);
    EXPECT_EQ(arr->elements, 3u);
    EXPECT_EQ(arr->arrayStride, 16u);
    // An array starts on a 16-byte boundary even though g_s and g_v2 before it do not fill a whole
    // register.
    EXPECT_EQ(arr->offset % 16, 0u);
}

}  // namespace
}  // namespace vortelle::shader_compiler

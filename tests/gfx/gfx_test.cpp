// The device layer on Mesa (and, from the same source, on Direct3D 11): creation and its
// errors, texture formats and uploads, depth, the object count, the state cache reset and
// the shareable output texture.
#include "platform/gfx/gfx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef VORTELLE_GFX_D3D11
#include <d3d11.h>
#include <wrl/client.h>

#include "platform/shader_compiler/shader_compiler.h"
#else
#include <epoxy/gl.h>
#endif

namespace vortelle::gfx {
namespace {

#ifdef VORTELLE_GFX_D3D11
// The same shaders in HLSL, made by the platform compiler as the engine's are. The
// position comes last: the pixel stage takes its inputs by register, in the vertex
// stage's output order.
ShaderCode compiled(const char* hlsl, const char* profile) {
    shader_compiler::CompiledShader cs =
        shader_compiler::compile({.source = hlsl, .profile = profile});
    EXPECT_TRUE(cs.ok) << cs.errors;
    return cs.code;
}

ShaderCode vertexCode() {
    return compiled(
        "struct Out { float4 tc : TEXCOORD0; float4 pos : SV_POSITION; };\n"
        "Out main(float3 p : POSITION, float4 tc : TEXCOORD0) {\n"
        "    Out o; o.tc = tc; o.pos = float4(p, 1); return o;\n"
        "}\n",
        "vs_4_0");
}

ShaderCode samplingCode(bool volume) {
    return compiled(volume ? "Texture3D t : register(t0); SamplerState s : register(s0);\n"
                             "float4 main(float4 tc : TEXCOORD0) : SV_Target {\n"
                             "    return t.Sample(s, tc.xyw);\n}\n"
                           : "Texture2D t : register(t0); SamplerState s : register(s0);\n"
                             "float4 main(float4 tc : TEXCOORD0) : SV_Target {\n"
                             "    return t.SampleLevel(s, tc.xy, tc.z);\n}\n",
                    "ps_4_0");
}

ShaderCode colourCode() {
    return compiled(
        "cbuffer cb0 : register(b0) { float4 colour; };\n"
        "float4 main(float4 tc : TEXCOORD0) : SV_Target { return colour; }\n",
        "ps_4_0");
}

// Writes (TEXCOORD0.xy, 0, 1).
ShaderCode coordinateCode() {
    return compiled(
        "float4 main(float4 tc : TEXCOORD0) : SV_Target {\n"
        "    return float4(tc.xy, 0, 1);\n}\n",
        "ps_4_0");
}

// What a bad shader's error names; objects a first draw of a new pair makes (none: the
// platform links nothing), and those a draw from a new vertex buffer makes (none: an
// input layout belongs to the layout and the vertex shader).
constexpr const char* kShaderCodeName = "DXBC";
constexpr int kObjectsPerPair = 0;
constexpr int kObjectsPerVertexBuffer = 0;
#else
// Shaders as the shader compiler would emit them: y flipped into memory order and depth
// moved from 0..1 to GL's range in the vertex stage.
ShaderCode vertexCode() {
    // The attribute list ties each GLSL input to a semantic and index, and the semantics must
    // match those in the fixture's input layout. For depth, z = 0.5 becomes 2 * 0.5 - 1 = 0, the
    // middle of GL's range.
    return {.stage = ShaderStage::vertex,
            .glsl =
                "#version 330\n"
                "in vec4 a_POSITION0;\nin vec4 a_TEXCOORD0;\nout vec4 v_TEXCOORD0;\n"
                "void main() {\n"
                "    v_TEXCOORD0 = a_TEXCOORD0;\n"
                "    gl_Position = vec4(a_POSITION0.xy, 2.0 * a_POSITION0.z - 1.0, 1.0);\n"
                "    gl_Position.y = -gl_Position.y;\n"
                "}\n",
            .attributes = {{"a_POSITION0", "POSITION", 0}, {"a_TEXCOORD0", "TEXCOORD", 0}}};
}

// Samples texture slot 0 (2-D, at level TEXCOORD0.z) or, with volume, the 3-D texture.
ShaderCode samplingCode(bool volume) {
    // The volume lookup uses .xyw because z of the coordinate carries the mip level; the slice
    // coordinate travels in w.
    std::string glsl = "#version 330\nin vec4 v_TEXCOORD0;\nlayout(location = 0) out vec4 o;\n";
    glsl += volume ? "uniform sampler3D t;\nvoid main() { o = texture(t, v_TEXCOORD0.xyw); }\n"
                   : "uniform sampler2D t;\n"
                     "void main() { o = textureLod(t, v_TEXCOORD0.xy, v_TEXCOORD0.z); }\n";
    // Both variants call their sampler t, so the same sampler entry fits either source.
    return {.stage = ShaderStage::pixel, .glsl = glsl, .samplers = {{"t", 0, 0}}};
}

// Writes the colour of constant buffer slot 0.
ShaderCode colourCode() {
    // The block size of 16 bytes is one vec4, the same size as the fixture's constant buffer.
    return {.stage = ShaderStage::pixel,
            .glsl =
                "#version 330\nlayout(std140) uniform ps_cb0 { vec4 colour; } cb;\n"
                "layout(location = 0) out vec4 o;\nvoid main() { o = cb.colour; }\n",
            .blocks = {{"ps_cb0", 0, 16}}};
}

// Writes (v_TEXCOORD0.xy, 0, 1).
ShaderCode coordinateCode() {
    return {.stage = ShaderStage::pixel,
            .glsl =
                "#version 330\nin vec4 v_TEXCOORD0;\nlayout(location = 0) out vec4 o;\n"
                "void main() { o = vec4(v_TEXCOORD0.xy, 0.0, 1.0); }\n"};
}

// What a bad shader's error names; objects a first draw of a new pair makes (its
// program), and those a draw from a new vertex buffer makes (its vertex array, where the
// driver remaps respecified ones, as llvmpipe does).
constexpr const char* kShaderCodeName = "GLSL";
constexpr int kObjectsPerPair = 1;
constexpr int kObjectsPerVertexBuffer = 1;
#endif

// The field order is the vertex layout: three floats for POSITION, then four for TEXCOORD, 28
// bytes in all. Reordering fields without changing the layout and the shaders would feed values to
// the wrong inputs.
struct QuadVertex {
    float x, y, z, u, v, lod, w;
};

// Holds one small pipeline for the drawing tests. A test binds a render target, plus a texture or
// depth state where it needs them, calls drawQuad and reads the result back. setColour has to come
// before the draw that uses its colour.
class Drawing : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // members without checking them again.
        ASSERT_TRUE(device.valid()) << device.error();
        static const VertexElement kLayout[] = {
            {.semantic = "POSITION", .components = 3},
            {.semantic = "TEXCOORD", .components = 4},
        };
        layout = device.makeInputLayout({.elements = kLayout});
        quad = device.makeBuffer({.size = 4 * sizeof(QuadVertex)});
        vs = device.makeVertexShader(vertexCode());
        sample2d = device.makePixelShader(samplingCode(false));
        sample3d = device.makePixelShader(samplingCode(true));
        colour = device.makePixelShader(colourCode());
        constants = device.makeBuffer({.type = BufferType::constant, .size = 16});
        // Point filtering returns a texel unblended, so the tests can expect exact colours from a
        // volume slice or a mip level.
        point = device.makeSampler({.filter = Filter::point,
                                    .addressU = Address::clamp,
                                    .addressV = Address::clamp,
                                    .addressW = Address::clamp});
        // Sixteen RGBA8 texels, so a full read-back is 64 bytes.
        target = device.makeTexture({.width = 4, .height = 4, .renderTarget = true});
        ASSERT_TRUE(layout && quad && vs && sample2d && sample3d && colour && constants && point &&
                    target)
            << device.error();
    }

    // A full-target quad at depth z whose texture coordinates are all (u, v, lod, w).
    void drawQuad(const PixelShader& ps, float z = 0.5f, float u = 0.5f, float v = 0.5f,
                  float lod = 0, float w = 0) {
        Context& ctx = device.context();
        QuadVertex q[4] = {{-1, -1, z, u, v, lod, w},
                           {1, -1, z, u, v, lod, w},
                           {-1, 1, z, u, v, lod, w},
                           {1, 1, z, u, v, lod, w}};
        // The whole buffer is rewritten for each draw, and it must be unmapped before the draw
        // reads it.
        std::memcpy(ctx.map(quad), q, sizeof q);
        ctx.unmap(quad);
        // Everything the quad needs is bound here except the render target, the textures and the
        // depth state. Those stay as the caller left them, which lets a test vary them between
        // draws.
        ctx.setInputLayout(&layout);
        ctx.setVertexBuffer(&quad, sizeof(QuadVertex));
        ctx.setVertexShader(&vs);
        ctx.setPixelShader(&ps);
        ctx.setSampler(0, &point);
        ctx.setConstantBuffer(ShaderStage::pixel, 0, &constants);
        // The vertex shader's y flip reverses the winding of the triangles, so culling is off to
        // draw the quad whichever side counts as the front.
        ctx.setRasterizer({.cull = Cull::none});
        // In strip order the four corners form two triangles that together cover the target.
        ctx.draw(Primitive::triangleStrip, 4);
    }

    // Fills the constant buffer read by the colour shader. drawQuad binds that buffer but leaves
    // its contents alone.
    void setColour(float r, float g, float b, float a) {
        const float c[4] = {r, g, b, a};
        std::memcpy(device.context().map(constants), c, sizeof c);
        device.context().unmap(constants);
    }

    // Reads the whole target and keeps its first texel. One texel is enough where the quad has a
    // single colour. It reads the member target, so a test that draws elsewhere or has moved the
    // target must read back by itself.
    std::vector<uint8_t> topLeft() {
        std::vector<uint8_t> p = device.context().readRgba8(target);
        return {p.begin(), p.begin() + 4};
    }

    // Declared first so that it is destroyed last: members go in reverse order, and the objects
    // below were made by this device.
    Device device;
    InputLayout layout;
    Buffer quad, constants;
    VertexShader vs;
    PixelShader sample2d, sample3d, colour;
    Sampler point;
    Texture target;
};

TEST(DeviceCreation, HeadlessDeviceOffersGl33AndAMissingDisplayIsExplained) {
    Device device;
    ASSERT_TRUE(device.valid()) << device.error();
    EXPECT_FALSE(device.description().renderer.empty());
    EXPECT_GE(device.featureLevel(), 0x9300u);

    Device missing({.platform = EglPlatform::device, .deviceIndex = 99});
    EXPECT_FALSE(missing.valid());
    EXPECT_NE(missing.error().find("no EGL display"), std::string::npos) << missing.error();
    EXPECT_NE(missing.error().find("99"), std::string::npos) << missing.error();
    // Objects of a failed device are failed objects, not crashes.
    EXPECT_FALSE(missing.makeTexture({.width = 4, .height = 4}).valid());
    EXPECT_FALSE(missing.makeBuffer({.size = 16}).valid());
    EXPECT_TRUE(missing.context().readRgba8(Texture{}).empty());
}

TEST(DeviceCreation, BadDescriptionsGiveFailedObjectsWithAReason) {
    Device device;
    ASSERT_TRUE(device.valid()) << device.error();
    EXPECT_FALSE(device.makeTexture({.width = 0, .height = 4}).valid());
    EXPECT_NE(device.error().find("size"), std::string::npos) << device.error();
    EXPECT_FALSE(device.makeTexture({.width = 1 << 20, .height = 4}).valid());
    EXPECT_FALSE(
        device.makeBuffer({.type = BufferType::index, .usage = Usage::immutable, .size = 8})
            .valid());
    EXPECT_FALSE(
        device.makeVertexShader({.stage = ShaderStage::vertex, .glsl = "not glsl"}).valid());
    EXPECT_NE(device.error().find(kShaderCodeName), std::string::npos) << device.error();
    EXPECT_FALSE(device.makePixelShader(vertexCode()).valid());  // wrong stage
    // GL's S3TC formats are 2-D only: a compressed volume is refused (decode it first).
    std::vector<uint8_t> blocks(8 * 2, 0);
    SubresourceData data{blocks.data()};
    EXPECT_FALSE(device
                     .makeTexture({.type = TextureType::texture3d,
                                   .width = 4,
                                   .height = 4,
                                   .depth = 2,
                                   .format = Format::bc1,
                                   .initialData = std::span(&data, 1)})
                     .valid());
    EXPECT_NE(device.error().find("2-D"), std::string::npos) << device.error();
}

struct UploadCase {
    const char* what;
    Format format;
    uint32_t rowPitch;  // 0: packed
};

TEST(TextureUpload, FormatsReadBackTopDownInRgbaOrder) {
    Device device;
    ASSERT_TRUE(device.valid()) << device.error();
    const UploadCase cases[] = {
        {"rgba8", Format::rgba8, 0},
        {"rgba8 padded rows", Format::rgba8, 16},
        {"bgra8", Format::bgra8, 0},
        {"rgba32f", Format::rgba32f, 0},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // 2 x 2: top row red then green, bottom row blue then white.
        const uint8_t rgba[4][4] = {
            {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
        std::vector<uint8_t> bytes;
        // Four floats take 16 bytes, four 8-bit channels take 4.
        uint32_t texel = c.format == Format::rgba32f ? 16 : 4;
        uint32_t pitch = c.rowPitch ? c.rowPitch : 2 * texel;
        // The filler marks the row padding. In the padded case a row has 8 bytes of texels and 8
        // of filler, so an upload that ignored the pitch would take its second row from 0xcd
        // bytes.
        bytes.assign(pitch * 2, 0xcd);
        for (int i = 0; i < 4; ++i) {
            // i / 2 is the row and i % 2 the column. With a pitch of 16, texel 3 starts at 16 + 4
            // = 20.
            uint8_t* at = bytes.data() + (i / 2) * pitch + (i % 2) * texel;
            if (c.format == Format::rgba32f) {
                for (int ch = 0; ch < 4; ++ch) {
                    float f = rgba[i][ch] / 255.0f * 2.0f;  // beyond 1 survives in floats
                    std::memcpy(at + 4 * ch, &f, 4);
                }
            } else if (c.format == Format::bgra8) {
                // The bytes go in with blue first, and the read-back below still expects red
                // first, so the channel order has to be converted on the way.
                const uint8_t bgra[4] = {rgba[i][2], rgba[i][1], rgba[i][0], rgba[i][3]};
                std::memcpy(at, bgra, 4);
            } else {
                std::memcpy(at, rgba[i], 4);
            }
        }
        // The case's own pitch is passed on, not the computed one, so that 0 is tested as the
        // request for packed rows.
        SubresourceData data{bytes.data(), c.rowPitch};
        Texture t = device.makeTexture(
            {.width = 2, .height = 2, .format = c.format, .initialData = std::span(&data, 1)});
        ASSERT_TRUE(t.valid()) << device.error();
        if (c.format == Format::rgba32f) {
            std::vector<float> p = device.context().readRgba32f(t);
            ASSERT_EQ(p.size(), 16u);
            // The values read back are packed: i / 4 is the texel and i % 4 the channel. A full
            // channel must come back as 2.0, unclamped.
            for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(p[i], rgba[i / 4][i % 4] / 255.0f * 2.0f);
        } else {
            std::vector<uint8_t> p = device.context().readRgba8(t);
            ASSERT_EQ(p.size(), 16u);
            for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], rgba[i / 4][i % 4]) << i;
        }
    }
}

TEST_F(Drawing, CompressedVolumeAndMipTexturesSampleTheirTexels) {
    // One 4x4 block each: BC1 in red, BC2 and BC3 in green and blue, fully opaque.
    auto bc1Block = [](uint16_t c0, uint16_t c1) {
        // A BC1 block is two 16-bit colours followed by 32 bits of indices, two for each texel.
        // Copying the colours with memcpy puts them in the format's byte order on a little-endian
        // host.
        std::vector<uint8_t> b(8, 0);
        std::memcpy(b.data(), &c0, 2);
        std::memcpy(b.data() + 2, &c1, 2);
        return b;  // indices 0: every texel is c0
    };
    // The colours are packed as 5, 6 and 5 bits: 0xF800 is full red, 0x07E0 full green and 0x001F
    // full blue. The second colour differs from the first, so a wrongly decoded index would show.
    std::vector<uint8_t> bc1 = bc1Block(0xF800, 0x001F);
    // BC2 starts with 8 bytes of explicit alpha, 4 bits for each texel; all ones is opaque.
    std::vector<uint8_t> bc2(8, 0xff);
    std::vector<uint8_t> green = bc1Block(0x07E0, 0x001F);
    bc2.insert(bc2.end(), green.begin(), green.end());
    // BC3 starts with two alpha endpoints, here 255 and 0, then the indices. Index 0 selects the
    // first endpoint, so all texels are opaque.
    std::vector<uint8_t> bc3 = {255, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> blue = bc1Block(0x001F, 0x0000);
    bc3.insert(bc3.end(), blue.begin(), blue.end());
    struct Case {
        Format format;
        const std::vector<uint8_t>* block;
        uint8_t rgb[3];
    };
    for (const Case& c :
         {Case{Format::bc1, &bc1, {255, 0, 0}}, Case{Format::bc2, &bc2, {0, 255, 0}},
          Case{Format::bc3, &bc3, {0, 0, 255}}}) {
        SCOPED_TRACE(int(c.format));
        SubresourceData data{c.block->data()};
        Texture t = device.makeTexture(
            {.width = 4, .height = 4, .format = c.format, .initialData = std::span(&data, 1)});
        ASSERT_TRUE(t.valid()) << device.error();
        device.context().setRenderTarget(&target);
        device.context().setTexture(0, &t);
        drawQuad(sample2d);
        std::vector<uint8_t> p = topLeft();
        // Decoders may round the expanded colours differently, so the channels get a small
        // tolerance. Alpha is expected exactly.
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[ch], c.rgb[ch], 4) << ch;
        EXPECT_EQ(p[3], 255);
    }

    // A volume of two slices: z below the middle is slice 0 (red), above it slice 1.
    const uint8_t slices[2][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}};
    SubresourceData volumeData{slices};
    Texture volume = device.makeTexture({.type = TextureType::texture3d,
                                         .width = 1,
                                         .height = 1,
                                         .depth = 2,
                                         .initialData = std::span(&volumeData, 1)});
    ASSERT_TRUE(volume.valid()) << device.error();
    device.context().setTexture(0, &volume);
    // With two slices, 0.25 and 0.75 are the centres of the first and second, well away from the
    // boundary at 0.5.
    drawQuad(sample3d, 0.5f, 0.5f, 0.5f, 0, 0.25f);
    EXPECT_EQ(topLeft()[0], 255);
    drawQuad(sample3d, 0.5f, 0.5f, 0.5f, 0, 0.75f);
    EXPECT_EQ(topLeft()[1], 255);
    EXPECT_EQ(topLeft()[0], 0);

    // Mip levels take their own initial data.
    const uint8_t mip0[4][4] = {
        {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}};
    const uint8_t mip1[4] = {0, 0, 255, 255};
    // One entry for each level, largest first: 2 x 2 red texels, then a single blue one.
    SubresourceData mips[2] = {{mip0}, {mip1}};
    Texture mipped =
        device.makeTexture({.width = 2, .height = 2, .mipLevels = 2, .initialData = mips});
    ASSERT_EQ(mipped.mipLevels(), 2);
    device.context().setTexture(0, &mipped);
    // The level is chosen by the lod argument, not by the size of the quad. Level 1 must give
    // blue, and level 0 below must give red.
    drawQuad(sample2d, 0.5f, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(topLeft()[2], 255);
    drawQuad(sample2d, 0.5f, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ(topLeft()[0], 255);
}

TEST_F(Drawing, DynamicTexturesAreWrittenThroughMap) {
    Texture t = device.makeTexture({.width = 3, .height = 2, .dynamic = true});
    MappedTexture m = device.context().mapTexture(t);
    ASSERT_NE(m.data, nullptr);
    // Three texels of 4 bytes with no padding. The loop below relies on this when it walks both
    // rows as one run of six texels.
    ASSERT_EQ(m.rowPitch, 12u);
    for (uint32_t i = 0; i < 6; ++i) {
        uint8_t* texel = static_cast<uint8_t*>(m.data) + i * 4;
        // The largest value is 5 * 40 = 200, so each texel gets a distinct red that fits in a
        // byte.
        texel[0] = uint8_t(i * 40), texel[1] = 1, texel[2] = 2, texel[3] = 255;
    }
    // The texels are read back after the unmap, which ends the write.
    device.context().unmapTexture(t);
    std::vector<uint8_t> p = device.context().readRgba8(t);
    ASSERT_EQ(p.size(), 24u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i * 4], i * 40);
    // A texture not made dynamic cannot be mapped.
    Texture fixed = device.makeTexture({.width = 1, .height = 1});
    EXPECT_EQ(device.context().mapTexture(fixed).data, nullptr);
}

// The render loop's copy of each whole frame to its shared output: same size and format.
TEST_F(Drawing, BlitCopiesAWholeFloatTarget) {
    const TextureDesc surface = {
        .width = 4, .height = 4, .format = Format::rgba32f, .renderTarget = true};
    Texture frame = device.makeTexture(surface);
    Texture output = device.makeTexture(surface);
    ASSERT_TRUE(frame && output) << device.error();
    const float colour[4] = {0.25f, 2.0f, -1.0f, 1.0f};
    device.context().setRenderTarget(&frame);
    device.context().clearRenderTarget(colour);
    device.context().blit(frame, output);
    const std::vector<float> p = device.context().readRgba32f(output);
    ASSERT_EQ(p.size(), 64u);
    for (int i = 0; i < 16; ++i) {
        for (int ch = 0; ch < 4; ++ch) EXPECT_FLOAT_EQ(p[i * 4 + ch], colour[ch]) << i;
    }
    EXPECT_EQ(device.context().takeError(), 0u);
}

// Other sizes are scaled with linear filtering, the top row staying on top, and the draws
// after it find their own state.
TEST_F(Drawing, BlitScalesWithLinearFilteringTopRowFirst) {
    // Black, white over red, blue.
    const uint8_t texels[] = {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255};
    const SubresourceData data[] = {{texels}};
    Texture source = device.makeTexture({.width = 2, .height = 2, .initialData = data});
    Texture larger = device.makeTexture({.width = 4, .height = 4, .renderTarget = true});
    Texture smaller = device.makeTexture({.width = 1, .height = 1, .renderTarget = true});
    ASSERT_TRUE(source && larger && smaller) << device.error();
    Context& ctx = device.context();
    ctx.blit(source, larger);
    ctx.blit(source, smaller);
    EXPECT_EQ(ctx.takeError(), 0u);

    struct Case {
        const Texture* texture;
        int x, y;
        uint8_t rgb[3];
    };
    const Case cases[] = {
        {&larger, 0, 0, {0, 0, 0}},        // the corners keep their texels
        {&larger, 3, 0, {255, 255, 255}},  //
        {&larger, 0, 3, {255, 0, 0}},      //
        {&larger, 3, 3, {0, 0, 255}},      //
        {&larger, 1, 0, {64, 64, 64}},     // a quarter of the way from black to white
        {&smaller, 0, 0, {128, 64, 128}},  // the mean of all four
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> p = ctx.readRgba8(*c.texture);
        const size_t at = (size_t(c.y) * size_t(c.texture->width()) + size_t(c.x)) * 4;
        ASSERT_LT(at + 3, p.size());
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(p[at + size_t(ch)], c.rgb[ch], 2)
                << c.texture->width() << " wide, (" << c.x << ", " << c.y << ") channel " << ch;
        }
    }

    ctx.setDepthStencil({.depthEnable = false});
    ctx.setRenderTarget(&target);
    setColour(0, 1, 0, 1);
    drawQuad(colour);
    const std::vector<uint8_t> after = ctx.readRgba8(target);
    ASSERT_EQ(after.size(), 64u);
    EXPECT_EQ(after[60], 0);
    EXPECT_EQ(after[61], 255);
    EXPECT_EQ(ctx.takeError(), 0u);
}

TEST_F(Drawing, DepthTestKeepsTheNearerSurface) {
    Texture depth = device.makeTexture(
        {.width = 4, .height = 4, .format = Format::depth24Stencil8, .renderTarget = true});
    ASSERT_TRUE(depth.valid()) << device.error();
    Context& ctx = device.context();
    ctx.setRenderTarget(&target, &depth);
    // 1.0 is the far end, so the first quad at 0.2 passes. The second, at 0.6, is farther than the
    // stored 0.2 and must be rejected, which leaves the target red.
    ctx.clearDepth(1.0f);
    ctx.setDepthStencil({.depthEnable = true, .depthWrite = true, .depthFunc = Compare::lessEqual});
    setColour(1, 0, 0, 1);
    drawQuad(colour, 0.2f);
    setColour(0, 1, 0, 1);
    drawQuad(colour, 0.6f);
    EXPECT_EQ(topLeft()[0], 255);
    EXPECT_EQ(topLeft()[1], 0);
    // The same quad with the test off must now cover the red one. This shows that depth was what
    // rejected it before, not a failed draw.
    ctx.setDepthStencil({.depthEnable = false});
    drawQuad(colour, 0.6f);
    EXPECT_EQ(topLeft()[1], 255);
}

TEST_F(Drawing, StateChangedBehindTheCacheIsRestoredAfterAReset) {
    Context& ctx = device.context();
    ctx.setRenderTarget(&target);
    ctx.setDepthStencil({.depthEnable = false});
    setColour(0, 1, 0, 1);
    drawQuad(colour);
    ASSERT_EQ(topLeft()[1], 255);

    // A host draws in between and leaves its own state behind.
#ifdef VORTELLE_GFX_D3D11
    auto* native = static_cast<ID3D11DeviceContext*>(device.native().context);
    native->ClearState();
    const D3D11_VIEWPORT tiny = {0, 0, 1, 1, 0, 1};
    native->RSSetViewports(1, &tiny);
#else
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_ZERO);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glViewport(0, 0, 1, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindSampler(0, 0);
#endif

    const float black[4] = {0, 0, 0, 0};
    ctx.resetStateCache();
    EXPECT_EQ(ctx.readRgba8(target).size(), 64u);  // read-back needs no known state
    ctx.clearRenderTarget(black);
    setColour(1, 0, 1, 1);
    drawQuad(colour);
    std::vector<uint8_t> p = ctx.readRgba8(target);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(p[i * 4], 255) << i;
        EXPECT_EQ(p[i * 4 + 2], 255) << i;
    }
}

TEST_F(Drawing, ReleasingObjectsLeavesNoGlObjectsBehind) {
    Texture first = device.makeTexture({.width = 2, .height = 2, .renderTarget = true});
    device.context().setRenderTarget(&first);
    drawQuad(colour);  // the fixture's layout and quad get their vertex array
    int before = device.liveObjectCount();
    {
        Texture t = device.makeTexture({.width = 2, .height = 2});
        Texture rt = device.makeTexture({.width = 2, .height = 2, .renderTarget = true});
        Sampler s = device.makeSampler({});
        Buffer b = device.makeBuffer({.size = 64});
        PixelShader ps = device.makePixelShader(colourCode());
        EXPECT_EQ(device.liveObjectCount(), before + 5);
        device.context().setRenderTarget(&rt);
        drawQuad(ps);  // links one program on GL
        EXPECT_EQ(device.liveObjectCount(), before + 5 + kObjectsPerPair);
        Texture moved = std::move(t);
        EXPECT_EQ(device.liveObjectCount(), before + 5 + kObjectsPerPair);
        ps.reset();  // the shader and its program go
        EXPECT_EQ(device.liveObjectCount(), before + 4);
    }
    EXPECT_EQ(device.liveObjectCount(), before);
    // A vertex array goes with its vertex buffer.
    {
        Buffer other = device.makeBuffer({.size = 4 * sizeof(QuadVertex)});
        std::swap(other, quad);
        device.context().setRenderTarget(&first);
        drawQuad(colour);
        // The buffer and its vertex array.
        EXPECT_EQ(device.liveObjectCount(), before + 1 + kObjectsPerVertexBuffer);
        std::swap(other, quad);
    }
    EXPECT_EQ(device.liveObjectCount(), before);
}

// The vertex array keys are a workaround for one driver's trait: without it the layout's
// own vertex array is specified again at each change of vertex buffer. Either way each
// draw reads the buffer bound for it, also after more rebinds than Mesa remaps after; a
// vertex array is made per buffer only with the trait. A device sharing with this one
// has its traits.
TEST(VertexArrays, ALayoutReboundBetweenBuffersDrawsEachBuffersVertices) {
    for (bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "a vertex array per buffer" : "the layout's own vertex array");
        const DriverTraits traits{.remapsRespecifiedVertexArrays = keyed};
        Device device({.traits = traits});
        ASSERT_TRUE(device.valid()) << device.error();
        EXPECT_EQ(device.description().traits, traits);
        EXPECT_EQ(Device({.shareWith = &device}).description().traits, traits);
        device.makeCurrent();

        static const VertexElement kLayout[] = {
            {.semantic = "POSITION", .components = 3},
            {.semantic = "TEXCOORD", .components = 4},
        };
        InputLayout layout = device.makeInputLayout({.elements = kLayout});
        Buffer buffers[2];
        for (int b = 0; b < 2; ++b) {
            const float red = b == 0 ? 1.0f : 0.0f;
            const QuadVertex q[4] = {{-1, -1, 0, red, 1 - red, 0, 1},
                                     {1, -1, 0, red, 1 - red, 0, 1},
                                     {-1, 1, 0, red, 1 - red, 0, 1},
                                     {1, 1, 0, red, 1 - red, 0, 1}};
            buffers[b] =
                device.makeBuffer({.usage = Usage::immutable, .size = sizeof q, .data = q});
        }
        VertexShader vs = device.makeVertexShader(vertexCode());
        PixelShader ps = device.makePixelShader(coordinateCode());
        Texture target = device.makeTexture({.width = 2, .height = 2, .renderTarget = true});
        ASSERT_TRUE(layout && buffers[0] && buffers[1] && vs && ps && target) << device.error();
        Context& ctx = device.context();
        ctx.setRenderTarget(&target);
        ctx.setInputLayout(&layout);
        ctx.setVertexShader(&vs);
        ctx.setPixelShader(&ps);
        ctx.setDepthStencil({.depthEnable = false});
        ctx.setRasterizer({.cull = Cull::none});

        const int before = device.liveObjectCount();
        int afterFirstRound = 0;
        for (int round = 0; round < 6; ++round) {
            for (int b = 0; b < 2; ++b) {
                ctx.setVertexBuffer(&buffers[b], sizeof(QuadVertex));
                ctx.draw(Primitive::triangleStrip, 4);
                const std::vector<uint8_t> p = ctx.readRgba8(target);
                ASSERT_EQ(p[0], b == 0 ? 255 : 0) << "round " << round << ", buffer " << b;
                ASSERT_EQ(p[1], b == 0 ? 0 : 255) << "round " << round << ", buffer " << b;
            }
            if (round == 0) afterFirstRound = device.liveObjectCount();
        }
        // The program (on Direct3D 11 the input layout), and with the trait a vertex array
        // per buffer.
        EXPECT_EQ(afterFirstRound - before, 1 + (keyed ? 2 * kObjectsPerVertexBuffer : 0));
        EXPECT_EQ(device.liveObjectCount(), afterFirstRound);
        EXPECT_EQ(ctx.takeError(), 0u);
    }
}

// The context and the share table refer to textures by address; a move must carry the
// binding and the share along, or the next draw goes to a dead object.
TEST_F(Drawing, MovedRenderTargetsAndSharedTexturesKeepWorking) {
    Context& ctx = device.context();
    ctx.setDepthStencil({.depthEnable = false});
    ctx.setRenderTarget(&target);
    setColour(1, 0, 0, 1);
    drawQuad(colour);
    Texture moved = std::move(target);
    ctx.resetStateCache();  // the targets are attached again from what is bound
    setColour(0, 1, 0, 1);
    drawQuad(colour);  // still bound, now through its new owner
    std::vector<uint8_t> p = ctx.readRgba8(moved);
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255);
    EXPECT_FALSE(target.valid());

    Texture output =
        device.makeTexture({.width = 4, .height = 4, .renderTarget = true, .shareable = true});
    ASSERT_TRUE(output.valid()) << device.error();
    const SharedHandle handle = output.sharedHandle();
    ASSERT_TRUE(handle) << device.error();
    Device host({.platform = EglPlatform::device});
    if (!host.valid()) GTEST_SKIP() << host.error();
    Texture opened = host.openSharedTexture(handle);  // a copy opener
    ASSERT_TRUE(opened.valid()) << host.error();
    Texture outputMoved = std::move(output);
    EXPECT_EQ(outputMoved.sharedHandle().value, handle.value);
    ctx.setRenderTarget(&outputMoved);
    setColour(0, 0, 1, 1);
    drawQuad(colour);
    ctx.flush();  // publishes the moved texture's texels to the copy
    host.refreshShared(opened);
    p = host.context().readRgba8(opened);
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[0], 0);
}

TEST(SharedTexture, WrittenOnOneDeviceReadOnAnotherByHandle) {
    Device producer;
    ASSERT_TRUE(producer.valid()) << producer.error();
    Texture output = producer.makeTexture({.width = 4,
                                           .height = 4,
                                           .format = Format::rgba32f,
                                           .renderTarget = true,
                                           .shareable = true});
    ASSERT_TRUE(output.valid()) << producer.error();
    ASSERT_TRUE(output.sharedHandle());

    struct Case {
        const char* what;
        DeviceDesc desc;
        bool copies;
    };
    // The same EGL display shares the texels themselves; another display gets copies,
    // refreshed after the producer's flush.
    for (const Case& c : {Case{"same display", {}, false},
                          Case{"other display", {.platform = EglPlatform::device}, true}}) {
        SCOPED_TRACE(c.what);
        Device host(c.desc);
        if (!host.valid()) GTEST_SKIP() << host.error();
        // The host opens the surface once; the producer then renders and flushes frames.
        Texture opened = host.openSharedTexture(output.sharedHandle());
        ASSERT_TRUE(opened.valid()) << host.error();
#ifdef VORTELLE_GFX_D3D11
        // Under Wine the platform refuses to share: both get copies through the channel.
        EXPECT_EQ(opened.shareKind(), output.shareKind());
#else
        EXPECT_EQ(opened.shareKind(), c.copies ? ShareKind::copy : ShareKind::platform);
#endif
        const bool copies = opened.shareKind() == ShareKind::copy;
        float colour[4] = {0.25f, 0.5f, 2.0f, 1.0f};
        producer.context().setRenderTarget(&output);
        producer.context().clearRenderTarget(colour);
        producer.context().finish();

        EXPECT_EQ(opened.width(), 4);
        EXPECT_EQ(opened.format(), Format::rgba32f);
        if (copies) host.refreshShared(opened);
        std::vector<float> p = host.context().readRgba32f(opened);
        ASSERT_EQ(p.size(), 64u);
        EXPECT_FLOAT_EQ(p[60], 0.25f);
        EXPECT_FLOAT_EQ(p[62], 2.0f);

        // A later frame shows through the same opened texture.
        colour[0] = 0.75f;
        producer.context().clearRenderTarget(colour);
        producer.context().flush();
        if (copies) host.refreshShared(opened);
        p = host.context().readRgba32f(opened);
        ASSERT_EQ(p.size(), 64u);
        EXPECT_FLOAT_EQ(p[0], 0.75f);
    }

    Device host;
    EXPECT_FALSE(host.openSharedTexture(SharedHandle{12345}).valid());
    EXPECT_FALSE(host.error().empty());
}

#ifdef VORTELLE_GFX_D3D11
// In place of the EGL display cases: the device is made as the render thread makes its
// own (hardware driver, the default feature levels), reports none of the GL driver's
// traits, and borrowing a host's device that is not there fails with the reason.
TEST(DeviceCreation, Direct3D11DeviceNamesItsLevelAndNeedsNoWorkarounds) {
    Device device;
    ASSERT_TRUE(device.valid()) << device.error();
    EXPECT_NE(device.description().renderer.find("feature level 1"), std::string::npos)
        << device.description().renderer;
    EXPECT_EQ(device.description().traits, DriverTraits{});
    EXPECT_NE(device.native().context, nullptr);

    Device borrowed(NativeContext{});
    EXPECT_FALSE(borrowed.valid());
    EXPECT_NE(borrowed.error().find("no host device"), std::string::npos) << borrowed.error();
    EXPECT_FALSE(borrowed.makeTexture({.width = 4, .height = 4}).valid());
    EXPECT_FALSE(borrowed.makeBuffer({.size = 16}).valid());
    EXPECT_TRUE(borrowed.context().readRgba8(Texture{}).empty());
}

// In place of gfx.host_context_test: a device borrowed from the host's own device and
// immediate context draws, between beginHost() and endHost(), into the host's target
// through the host's viewport, and leaves the host's pipeline state as the host set it.
TEST(HostContext, ABorrowedDeviceDrawsWhereTheHostSaysAndPutsItsStateBack) {
    Device hostSide;  // the host's own device
    ASSERT_TRUE(hostSide.valid()) << hostSide.error();
    Texture frame = hostSide.makeTexture({.width = 8, .height = 8, .renderTarget = true});
    ASSERT_TRUE(frame.valid()) << hostSide.error();
    hostSide.context().setRenderTarget(&frame);
    const float red[4] = {1, 0, 0, 1};
    hostSide.context().clearRenderTarget(red);
    // The host's own state: the left half of its frame, points, a sampler in slot 2.
    auto* hostDevice = static_cast<ID3D11Device*>(hostSide.native().display);
    auto* dc = static_cast<ID3D11DeviceContext*>(hostSide.native().context);
    const D3D11_VIEWPORT half = {0, 0, 4, 8, 0, 1};
    dc->RSSetViewports(1, &half);
    dc->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    D3D11_SAMPLER_DESC samplerDesc = {};
    samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW =
        D3D11_TEXTURE_ADDRESS_CLAMP;
    samplerDesc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    samplerDesc.MaxLOD = D3D11_FLOAT32_MAX;
    Microsoft::WRL::ComPtr<ID3D11SamplerState> hostSampler;
    ASSERT_EQ(hostDevice->CreateSamplerState(&samplerDesc, &hostSampler), S_OK);
    dc->PSSetSamplers(2, 1, hostSampler.GetAddressOf());

    {
        Device borrowed(hostSide.native());
        ASSERT_TRUE(borrowed.valid()) << borrowed.error();
        Context& ctx = borrowed.context();
        HostScope scope(ctx);
        static const VertexElement kLayout[] = {
            {.semantic = "POSITION", .components = 3},
            {.semantic = "TEXCOORD", .components = 4},
        };
        InputLayout layout = borrowed.makeInputLayout({.elements = kLayout});
        Buffer quad = borrowed.makeBuffer({.size = 4 * sizeof(QuadVertex)});
        Buffer constants = borrowed.makeBuffer({.type = BufferType::constant, .size = 16});
        VertexShader vs = borrowed.makeVertexShader(vertexCode());
        PixelShader ps = borrowed.makePixelShader(colourCode());
        Sampler sampler = borrowed.makeSampler({});
        ASSERT_TRUE(layout && quad && constants && vs && ps && sampler) << borrowed.error();
        // Clockwise, as the host's default rasterizer state keeps.
        const QuadVertex q[4] = {{-1, 1, 0.5f, 0, 0, 0, 0},
                                 {1, 1, 0.5f, 0, 0, 0, 0},
                                 {-1, -1, 0.5f, 0, 0, 0, 0},
                                 {1, -1, 0.5f, 0, 0, 0, 0}};
        std::memcpy(ctx.map(quad), q, sizeof q);
        ctx.unmap(quad);
        const float green[4] = {0, 1, 0, 1};
        std::memcpy(ctx.map(constants), green, sizeof green);
        ctx.unmap(constants);
        ctx.setInputLayout(&layout);
        ctx.setVertexBuffer(&quad, sizeof(QuadVertex));
        ctx.setConstantBuffer(ShaderStage::pixel, 0, &constants);
        ctx.setVertexShader(&vs);
        ctx.setPixelShader(&ps);
        ctx.setSampler(2, &sampler);
        ctx.draw(Primitive::triangleStrip, 4);
        ctx.clearState();  // the layer's bindings only, not the host's
        EXPECT_EQ(ctx.takeError(), 0u);
    }

    D3D11_VIEWPORT viewport = {};
    UINT viewports = 1;
    dc->RSGetViewports(&viewports, &viewport);
    EXPECT_EQ(viewport.Width, 4.0f);
    D3D11_PRIMITIVE_TOPOLOGY topology = {};
    dc->IAGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    Microsoft::WRL::ComPtr<ID3D11SamplerState> slot2;
    dc->PSGetSamplers(2, 1, &slot2);
    EXPECT_EQ(slot2.Get(), hostSampler.Get());
    Microsoft::WRL::ComPtr<ID3D11VertexShader> vertexShader;
    dc->VSGetShader(&vertexShader, nullptr, nullptr);
    EXPECT_EQ(vertexShader.Get(), nullptr);
    Microsoft::WRL::ComPtr<ID3D11Buffer> constantBuffer;
    dc->PSGetConstantBuffers(0, 1, &constantBuffer);
    EXPECT_EQ(constantBuffer.Get(), nullptr);
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> target;
    dc->OMGetRenderTargets(1, &target, nullptr);
    EXPECT_NE(target.Get(), nullptr);

    // Green over the host's half, the host's red beside it.
    const std::vector<uint8_t> p = hostSide.context().readRgba8(frame);
    ASSERT_EQ(p.size(), 8u * 8u * 4u);
    const auto at = [&](int x, int y) {
        const size_t i = (size_t(y) * 8 + size_t(x)) * 4;
        return std::vector<uint8_t>(p.begin() + long(i), p.begin() + long(i) + 4);
    };
    EXPECT_EQ(at(1, 4), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(at(6, 4), (std::vector<uint8_t>{255, 0, 0, 255}));
}

// Where the platform gives no share handle (Wine), the output is shared through a copy
// channel of this process: the same handle field names it, an opener starts black and
// then has each whole frame the producer flushed, and it keeps the last one when the
// producer goes, while the handle then opens nothing. Real Windows shares the texture
// itself (ShareKind::platform), which no test here can show.
TEST(SharedTexture, WhereThePlatformCannotShareACopyChannelCarriesTheFrames) {
    Device producer;
    ASSERT_TRUE(producer.valid()) << producer.error();
    auto output = std::make_unique<Texture>(producer.makeTexture({.width = 4,
                                                                  .height = 4,
                                                                  .format = Format::rgba32f,
                                                                  .renderTarget = true,
                                                                  .shareable = true}));
    ASSERT_TRUE(output->valid()) << producer.error();
    ASSERT_TRUE(output->sharedHandle()) << producer.error();
    if (output->shareKind() == ShareKind::platform) GTEST_SKIP() << "the platform shares";
    EXPECT_EQ(output->shareKind(), ShareKind::copy);
    const SharedHandle handle = output->sharedHandle();

    Device host;
    ASSERT_TRUE(host.valid()) << host.error();
    Texture opened = host.openSharedTexture(handle);
    ASSERT_TRUE(opened.valid()) << host.error();
    EXPECT_EQ(opened.shareKind(), ShareKind::copy);
    EXPECT_EQ(opened.sharedHandle().value, handle.value);
    host.refreshShared(opened);  // nothing flushed yet
    std::vector<float> p = host.context().readRgba32f(opened);
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[63], 0.0f);

    Context& ctx = producer.context();
    ctx.setRenderTarget(output.get());
    for (float red : {0.25f, 3.0f}) {
        const float colour[4] = {red, 0.5f, -2.0f, 1.0f};
        ctx.clearRenderTarget(colour);
        ctx.flush();
    }
    host.refreshShared(opened);
    p = host.context().readRgba32f(opened);
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(p[0], 3.0f);  // the newest of the two, unclamped
    EXPECT_EQ(p[62], -2.0f);

    // Without a flush the opener keeps what it has.
    const float later[4] = {7.0f, 0, 0, 1};
    ctx.clearRenderTarget(later);
    host.refreshShared(opened);
    EXPECT_EQ(host.context().readRgba32f(opened)[0], 3.0f);

    // The producer's texture goes: the opener keeps the last frame flushed, nothing
    // more opens, and a handle that never named a texture opens nothing either.
    ctx.flush();
    output.reset();
    host.refreshShared(opened);
    EXPECT_EQ(host.context().readRgba32f(opened)[0], 7.0f);
    EXPECT_FALSE(host.openSharedTexture(handle).valid());
    EXPECT_FALSE(host.openSharedTexture(SharedHandle{12345}).valid());
    EXPECT_FALSE(host.error().empty());
    EXPECT_EQ(ctx.takeError(), 0u);
    EXPECT_EQ(host.context().takeError(), 0u);
}
#endif

}  // namespace
}  // namespace vortelle::gfx

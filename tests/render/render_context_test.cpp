// RenderContext drawn on the real GL device (Mesa) and read back: primitive types, the
// fan and vertex caps, the y convention, blend factors, samplers and render targets.
#include "render/render_context.h"

#include <gtest/gtest.h>

#include "gpu/constant_table.h"
#include "platform/shader_compiler/shader_compiler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

namespace vortelle {
namespace {

constexpr int kSize = 16;

// Pixel centre of column or row i in the engine's -1..1 coordinates (y = -1 at the top
// after resetState).
float centre(int i, int size = kSize) { return (2.0f * (i + 0.5f)) / size - 1.0f; }

ColorVertex colorVertex(float x, float y) { return {x, y, 0, 1, 1, 1, 1}; }

class RenderContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(device.valid()) << device.error();
        rc = std::make_unique<RenderContext>(device, device.context());
        ASSERT_TRUE(rc->create()) << device.error();
        target = device.makeTexture({.width = kSize, .height = kSize, .renderTarget = true});
        ASSERT_TRUE(target.valid());
        rc->resetState();
        rc->setRenderTarget(&target);
        clear(0, 0, 0, 0);
    }

    void clear(float r, float g, float b, float a) {
        const float rgba[4] = {r, g, b, a};
        device.context().clearRenderTarget(rgba);
    }

    void useColourShader() {
        rc->fixedPixelShaderIndex = 2;
        rc->setPixelShader(nullptr);
    }

    std::vector<uint8_t> pixels() { return device.context().readRgba8(target); }

    // One character per pixel, '#' where red is set, row by row from the top.
    std::string coverage() {
        std::vector<uint8_t> p = pixels();
        std::string s;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) s += p[(y * kSize + x) * 4] > 127 ? '#' : '.';
            s += '\n';
        }
        return s;
    }

    int litCount() {
        std::vector<uint8_t> p = pixels();
        int n = 0;
        for (size_t i = 0; i < p.size(); i += 4) n += p[i] > 127;
        return n;
    }

    bool lit(int x, int y) { return pixels()[(y * kSize + x) * 4] > 127; }

    gfx::Device device;
    std::unique_ptr<RenderContext> rc;
    gfx::Texture target;
};

TEST_F(RenderContextTest, PointListLightsOnePixelPerPoint) {
    useColourShader();
    ColorVertex v[2] = {colorVertex(centre(3), centre(5)), colorVertex(centre(12), centre(0))};
    rc->draw(PrimitiveType::pointList, 2, v, sizeof(ColorVertex));
    EXPECT_EQ(litCount(), 2);
    EXPECT_TRUE(lit(3, 5));
    EXPECT_TRUE(lit(12, 0));
}

TEST_F(RenderContextTest, LinePrimitivesFollowTheirVertexCounts) {
    useColourShader();
    // Line list of one line along row 2; a line strip of two lines adds column 13.
    ColorVertex line[2] = {colorVertex(-1, centre(2)), colorVertex(1, centre(2))};
    rc->draw(PrimitiveType::lineList, 1, line, sizeof(ColorVertex));
    EXPECT_EQ(litCount(), kSize);
    for (int x = 0; x < kSize; ++x) EXPECT_TRUE(lit(x, 2)) << x;

    clear(0, 0, 0, 0);
    ColorVertex strip[3] = {colorVertex(-1, centre(2)), colorVertex(centre(13), centre(2)),
                            colorVertex(centre(13), 1)};
    rc->draw(PrimitiveType::lineStrip, 2, strip, sizeof(ColorVertex));
    EXPECT_TRUE(lit(0, 2));
    EXPECT_TRUE(lit(13, 9));
    EXPECT_TRUE(lit(13, 15));
    EXPECT_FALSE(lit(14, 9));
    EXPECT_FALSE(lit(5, 9));
}

TEST_F(RenderContextTest, TriangleListAndStripCoverTheirQuads) {
    useColourShader();
    // Left half as a list of two triangles.
    ColorVertex list[6] = {colorVertex(-1, -1), colorVertex(0, -1), colorVertex(0, 1),
                           colorVertex(0, 1),   colorVertex(-1, 1), colorVertex(-1, -1)};
    rc->draw(PrimitiveType::triangleList, 2, list, sizeof(ColorVertex));
    EXPECT_EQ(litCount(), kSize * kSize / 2);
    EXPECT_TRUE(lit(7, 15));
    EXPECT_FALSE(lit(8, 0));

    // Top half as a strip.
    clear(0, 0, 0, 0);
    ColorVertex strip[4] = {colorVertex(-1, -1), colorVertex(1, -1), colorVertex(-1, 0),
                            colorVertex(1, 0)};
    rc->draw(PrimitiveType::triangleStrip, 2, strip, sizeof(ColorVertex));
    EXPECT_EQ(litCount(), kSize * kSize / 2);
    EXPECT_TRUE(lit(15, 7));
    EXPECT_FALSE(lit(0, 8));
}

// A fan around the centre whose rim is a circle beyond the corners: every triangle is
// needed to cover the target, so a missing one leaves a wedge unlit.
std::vector<ColorVertex> fanVertices(uint32_t triangles) {
    std::vector<ColorVertex> v = {colorVertex(0, 0)};
    for (uint32_t i = 0; i <= triangles; ++i) {
        float a = 2.0f * std::numbers::pi_v<float> * float(i) / float(triangles);
        v.push_back(colorVertex(2.0f * std::cos(a), 2.0f * std::sin(a)));
    }
    return v;
}

TEST_F(RenderContextTest, TriangleFanOf509TrianglesCoversEverything) {
    useColourShader();
    std::vector<ColorVertex> v = fanVertices(509);
    rc->draw(PrimitiveType::triangleFan, 509, v.data(), sizeof(ColorVertex));
    EXPECT_EQ(litCount(), kSize * kSize);

    // Drawing only part of the same fan leaves the rest of the circle open.
    clear(0, 0, 0, 0);
    rc->draw(PrimitiveType::triangleFan, 254, v.data(), sizeof(ColorVertex));
    EXPECT_GT(litCount(), kSize * kSize / 3);
    EXPECT_LT(litCount(), kSize * kSize * 2 / 3);
}

TEST_F(RenderContextTest, TriangleFanBeyond509IsCutAtTheIndexBuffer) {
    useColourShader();
    std::vector<ColorVertex> v = fanVertices(600);
    rc->draw(PrimitiveType::triangleFan, 600, v.data(), sizeof(ColorVertex));
    // 509 of 600 wedges: the last sixth of the circle (just below the +x axis) stays dark.
    EXPECT_LT(litCount(), kSize * kSize);
    EXPECT_TRUE(lit(15, 9));   // angle a little above 0 in y-down terms: early wedge
    EXPECT_FALSE(lit(15, 6));  // just before a full turn: a late wedge that was cut
}

TEST_F(RenderContextTest, OnlyTheFirst3072VerticesAreUploaded) {
    useColourShader();
    // 1100 degenerate triangles except one covering the whole target at position k.
    for (uint32_t k : {1023u, 1024u}) {
        SCOPED_TRACE(k);
        clear(0, 0, 0, 0);
        std::vector<ColorVertex> v(3 * 1100, colorVertex(0.5f, 0.5f));
        v[3 * k] = colorVertex(-1, -1);
        v[3 * k + 1] = colorVertex(3, -1);
        v[3 * k + 2] = colorVertex(-1, 3);
        rc->draw(PrimitiveType::triangleList, 1100, v.data(), sizeof(ColorVertex));
        EXPECT_EQ(litCount(), k < 1024 ? kSize * kSize : 0);
    }
}

// A mesh of kCells x kCells cells over the whole target (4 x 4 pixels each), its
// vertices row by row from the top, and its list two triangles per cell, row by row.
constexpr int kCells = 4;
constexpr uint32_t kMeshColumns = kCells + 1;
constexpr uint32_t kMeshVertices = kMeshColumns * kMeshColumns;

std::vector<uint32_t> cellIndices(int row, int column) {
    const uint32_t f = uint32_t(row) * kMeshColumns + uint32_t(column);
    return {f, f + 1, f + kMeshColumns, f + 1, f + kMeshColumns, f + kMeshColumns + 1};
}

std::vector<uint32_t> meshIndices() {
    std::vector<uint32_t> all;
    for (int r = 0; r < kCells; ++r) {
        for (int c = 0; c < kCells; ++c) {
            const std::vector<uint32_t> cell = cellIndices(r, c);
            all.insert(all.end(), cell.begin(), cell.end());
        }
    }
    return all;
}

// Writes `copies` copies of the mesh, copy k in colour `colours[k]`.
void writeMesh(RenderContext& rc, const std::vector<std::array<float, 3>>& colours) {
    std::span<MeshVertex> out = rc.beginMeshVertices(kMeshVertices * colours.size());
    ASSERT_EQ(out.size(), kMeshVertices * colours.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t v = uint32_t(i) % kMeshVertices;
        const auto& colour = colours[i / kMeshVertices];
        out[i] = MeshVertex{};
        out[i].x = -1.0f + 2.0f * float(v % kMeshColumns) / kCells;
        out[i].y = -1.0f + 2.0f * float(v / kMeshColumns) / kCells;
        out[i].r = colour[0];
        out[i].g = colour[1];
        out[i].b = colour[2];
        out[i].a = 1.0f;
    }
    rc.endMeshVertices();
}

TEST_F(RenderContextTest, MeshListsDrawWholeRangesAndKeptTriangles) {
    useColourShader();
    writeMesh(*rc, {{1, 0, 0}});
    const std::vector<uint32_t> list = meshIndices();
    const size_t half = list.size() / 2;
    rc->drawMesh(list);
    EXPECT_EQ(litCount(), kSize * kSize);

    // Each half of the list: the top and bottom halves of the target.
    for (size_t h = 0; h < 2; ++h) {
        SCOPED_TRACE(h);
        clear(0, 0, 0, 0);
        rc->drawMesh(list, 0, h * half, half);
        EXPECT_EQ(litCount(), kSize * kSize / 2);
        EXPECT_EQ(lit(0, 0), h == 0);
        EXPECT_EQ(lit(15, 15), h == 1);
    }

    // Only the triangles whose vertices are all corners of the top-left cell.
    clear(0, 0, 0, 0);
    const std::vector<uint32_t> corner = cellIndices(0, 0);
    rc->drawMeshKept(list, 0, [&](uint32_t a, uint32_t b, uint32_t c) {
        const auto inCell = [&](uint32_t v) {
            return std::find(corner.begin(), corner.end(), v) != corner.end();
        };
        return inCell(a) && inCell(b) && inCell(c);
    });
    EXPECT_EQ(litCount(), 16);
    EXPECT_TRUE(lit(0, 0));
    EXPECT_TRUE(lit(3, 3));
    EXPECT_EQ(device.context().takeError(), 0u);
}

TEST_F(RenderContextTest, KeptMeshListsAreRecognisedByContentNotByAddress) {
    useColourShader();
    writeMesh(*rc, {{1, 0, 0}});
    // One vector rewritten in place with lists of the same size, more of them than the
    // context keeps: each draw shows its own cell.
    std::vector<uint32_t> list(6);
    const std::pair<int, int> cells[] = {{0, 0}, {3, 3}, {0, 3}, {0, 0}, {3, 0}, {3, 3}};
    for (const auto& [row, column] : cells) {
        SCOPED_TRACE(testing::Message() << row << ", " << column);
        const std::vector<uint32_t> cell = cellIndices(row, column);
        std::copy(cell.begin(), cell.end(), list.begin());
        clear(0, 0, 0, 0);
        rc->drawMesh(list);
        EXPECT_EQ(litCount(), 16);
        EXPECT_TRUE(lit(column * 4 + 1, row * 4 + 1));
    }
}

TEST_F(RenderContextTest, MeshTrianglesNamingUnwrittenVerticesAreLeftOut) {
    useColourShader();
    writeMesh(*rc, {{1, 0, 0}, {0, 1, 0}});
    // Triangles past the written vertices, through the index or the base vertex.
    std::vector<uint32_t> list = cellIndices(0, 0);
    list.insert(list.end(), {0, 1, 2 * kMeshVertices});
    const std::vector<uint32_t> last = cellIndices(3, 3);
    list.insert(list.end(), last.begin(), last.end());
    list.push_back(7);  // a list that does not end on a whole triangle
    for (bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        clear(0, 0, 0, 0);
        if (kept) {
            rc->drawMeshKept(list, 0, [](uint32_t, uint32_t, uint32_t) { return true; });
        } else {
            rc->drawMesh(list);
        }
        EXPECT_EQ(litCount(), 32);
        EXPECT_TRUE(lit(0, 0));
        EXPECT_TRUE(lit(15, 15));
    }

    // The second copy (green) through the base vertex; past it, nothing.
    clear(0, 0, 0, 0);
    const std::vector<uint32_t> all = meshIndices();
    rc->drawMesh(all, int32_t(kMeshVertices));
    std::vector<uint8_t> p = pixels();
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255);
    clear(0, 0, 0, 0);
    rc->drawMesh(all, 2 * int32_t(kMeshVertices));
    rc->drawMesh(all, -int32_t(kMeshVertices));
    EXPECT_EQ(litCount(), 0);
    EXPECT_EQ(device.context().takeError(), 0u);
}

TEST_F(RenderContextTest, AfterResetTheTopEdgeIsYMinusOneAndTexelZeroIsTopLeft) {
    useColourShader();
    ColorVertex top[4] = {colorVertex(-1, -1), colorVertex(1, -1), colorVertex(-1, -0.5f),
                          colorVertex(1, -0.5f)};
    rc->draw(PrimitiveType::triangleStrip, 2, top, sizeof(ColorVertex));
    std::string c = coverage();
    std::string row = std::string(kSize, '#') + "\n";
    EXPECT_EQ(c.substr(0, 4 * row.size()), row + row + row + row);
    EXPECT_EQ(litCount(), 4 * kSize);

    // A texture whose first memory row is red lands on the top row when drawn with
    // (0, 0) at the top-left corner.
    std::vector<uint8_t> texels(4 * 4 * 4, 0);
    for (int x = 0; x < 4; ++x) texels[x * 4] = 255, texels[x * 4 + 3] = 255;
    for (int i = 4; i < 16; ++i) texels[i * 4 + 2] = 255, texels[i * 4 + 3] = 255;
    gfx::SubresourceData data{texels.data()};
    gfx::Texture texture =
        device.makeTexture({.width = 4, .height = 4, .initialData = std::span(&data, 1)});
    rc->fixedPixelShaderIndex = 1;
    rc->setPixelShader(nullptr);
    rc->setTexture(0, &texture);
    TexturedVertex quad[4] = {{-1, -1, 0, 1, 1, 1, 1, 0, 0},
                              {1, -1, 0, 1, 1, 1, 1, 1, 0},
                              {-1, 1, 0, 1, 1, 1, 1, 0, 1},
                              {1, 1, 0, 1, 1, 1, 1, 1, 1}};
    rc->draw(PrimitiveType::triangleStrip, 2, quad, sizeof(TexturedVertex));
    std::vector<uint8_t> p = pixels();
    EXPECT_EQ(p[0], 255);  // top-left red
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[(4 * kSize) * 4 + 2], 255);  // row 4 blue
    EXPECT_EQ(p[(4 * kSize) * 4 + 0], 0);
}

// Shaders with constant tables: setVertexShader and setPixelShader commit the values and
// bind the buffers; a null shader brings back the fixed ones with the matrices.
TEST_F(RenderContextTest, ShaderConstantsAreCommittedAndBound) {
    auto vs = shader_compiler::compile({.source = R"(
float4 offset;
struct VSOut { float4 col : COLOR; float4 pos : SV_POSITION; };
VSOut VS(float4 p : POSITION, float4 c : COLOR) { VSOut o; o.pos = float4(p.xy + offset.xy, 0, 1); o.col = c; return o; }
)",
                                        .entry = "VS",
                                        .profile = "vs_4_0_level_9_1"});
    auto ps = shader_compiler::compile(
        {.source = "float4 tint; float4 PS(float4 c : COLOR) : SV_Target { return c * tint; }",
         .entry = "PS",
         .profile = "ps_4_0_level_9_1"});
    ASSERT_TRUE(vs.ok && ps.ok) << vs.errors << ps.errors;
    gfx::VertexShader vso = device.makeVertexShader(vs.code);
    gfx::PixelShader pso = device.makePixelShader(ps.code);
    std::shared_ptr<ConstantTable> vsTable = ConstantTable::build(device, vs.reflection);
    std::shared_ptr<ConstantTable> psTable = ConstantTable::build(device, ps.reflection);
    ASSERT_TRUE(vso && pso && vsTable && psTable);
    const float offset[4] = {1, 0, 0, 0}, tint[4] = {1, 0, 1, 1};
    ASSERT_TRUE(vsTable->setVector("offset", offset));
    ASSERT_TRUE(psTable->setVector("tint", tint));

    // The left half, moved right by the offset (this shader does not flip y: +1 is the top).
    ColorVertex left[4] = {colorVertex(-1, 1), colorVertex(0, 1), colorVertex(-1, -1),
                           colorVertex(0, -1)};
    rc->setVertexShader(&vso, vsTable.get());
    rc->setPixelShader(&pso, psTable.get());
    rc->draw(PrimitiveType::triangleStrip, 2, left, sizeof(ColorVertex));
    EXPECT_FALSE(lit(3, 3));
    EXPECT_TRUE(lit(12, 3));
    std::vector<uint8_t> p = pixels();
    EXPECT_EQ(p[(3 * kSize + 12) * 4 + 1], 0);    // green tinted away
    EXPECT_EQ(p[(3 * kSize + 12) * 4 + 2], 255);  // blue kept

    // Back to the fixed shaders: the matrices are at slot 0 again, not the table's buffer.
    clear(0, 0, 0, 0);
    rc->setVertexShader(nullptr);
    useColourShader();
    rc->draw(PrimitiveType::triangleStrip, 2, left, sizeof(ColorVertex));
    EXPECT_TRUE(lit(3, 3));
    EXPECT_FALSE(lit(12, 3));
}

struct BlendCase {
    gfx::Blend src, dst;
};

float factor(gfx::Blend f, const float s[4], const float d[4], int channel) {
    switch (f) {
        case gfx::Blend::zero:
            return 0;
        case gfx::Blend::one:
            return 1;
        case gfx::Blend::srcColor:
            return s[channel];
        case gfx::Blend::invSrcColor:
            return 1 - s[channel];
        case gfx::Blend::srcAlpha:
            return s[3];
        case gfx::Blend::invSrcAlpha:
            return 1 - s[3];
        case gfx::Blend::destAlpha:
            return d[3];
        case gfx::Blend::invDestAlpha:
            return 1 - d[3];
        case gfx::Blend::destColor:
            return d[channel];
        case gfx::Blend::invDestColor:
            return 1 - d[channel];
        case gfx::Blend::srcAlphaSat:
            return channel == 3 ? 1 : std::fmin(s[3], 1 - d[3]);
        // The render context blends with the constant (1, 1, 1, 1).
        case gfx::Blend::blendFactor:
            return 1;
        case gfx::Blend::invBlendFactor:
            return 0;
    }
    return 0;
}

TEST_F(RenderContextTest, BlendFactorsFollowTheColourAndAlphaEquations) {
    useColourShader();
    const float d[4] = {0.25f, 0.5f, 0.75f, 0.5f};
    const float s[4] = {0.5f, 0.25f, 1.0f, 0.25f};
    using B = gfx::Blend;
    const BlendCase cases[] = {
        {B::one, B::zero},
        {B::srcAlpha, B::invSrcAlpha},
        {B::zero, B::destColor},
        {B::invDestColor, B::zero},
        {B::zero, B::invDestColor},
        {B::one, B::one},
        {B::srcColor, B::invSrcColor},
        {B::destAlpha, B::invDestAlpha},
        {B::invSrcAlpha, B::srcAlpha},
        {B::srcAlphaSat, B::zero},
        {B::srcAlphaSat, B::one},
        {B::blendFactor, B::zero},
        {B::zero, B::blendFactor},
        {B::blendFactor, B::invBlendFactor},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "src " << int(c.src) << " dst " << int(c.dst));
        clear(d[0], d[1], d[2], d[3]);
        rc->setBlend(true, c.src, c.dst);
        ColorVertex quad[4] = {{-1, -1, 0, s[0], s[1], s[2], s[3]},
                               {1, -1, 0, s[0], s[1], s[2], s[3]},
                               {-1, 1, 0, s[0], s[1], s[2], s[3]},
                               {1, 1, 0, s[0], s[1], s[2], s[3]}};
        rc->draw(PrimitiveType::triangleStrip, 2, quad, sizeof(ColorVertex));
        std::vector<uint8_t> p = pixels();
        for (int ch = 0; ch < 4; ++ch) {
            // The alpha equation uses each colour factor's alpha counterpart.
            int fch = ch == 3 ? 3 : ch;
            float expected = s[ch] * factor(c.src, s, d, fch) + d[ch] * factor(c.dst, s, d, fch);
            expected = std::fmin(1.0f, expected);
            EXPECT_NEAR(p[ch] / 255.0f, expected, 2.0f / 255) << "channel " << ch;
        }
    }
    // Blending off writes the source whatever the factors.
    clear(d[0], d[1], d[2], d[3]);
    rc->setBlend(false, B::zero, B::one);
    ColorVertex quad[4] = {{-1, -1, 0, s[0], s[1], s[2], s[3]},
                           {1, -1, 0, s[0], s[1], s[2], s[3]},
                           {-1, 1, 0, s[0], s[1], s[2], s[3]},
                           {1, 1, 0, s[0], s[1], s[2], s[3]}};
    rc->draw(PrimitiveType::triangleStrip, 2, quad, sizeof(ColorVertex));
    EXPECT_NEAR(pixels()[0], 128, 1);
}

struct SamplerCase {
    uint32_t filter, address;
    int expected[8];
};

TEST(RenderContextSamplers, FilterAndAddressModes) {
    gfx::Device device;
    ASSERT_TRUE(device.valid()) << device.error();
    RenderContext rc(device, device.context());
    ASSERT_TRUE(rc.create());
    gfx::Texture target = device.makeTexture({.width = 8, .height = 1, .renderTarget = true});
    const uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    gfx::SubresourceData data{texels};
    gfx::Texture texture =
        device.makeTexture({.width = 2, .height = 1, .initialData = std::span(&data, 1)});
    rc.resetState();
    rc.setRenderTarget(&target);
    rc.setTexture(0, &texture);
    // u runs 0..2 across the 8 pixels, so pixel i samples u = (i + 0.5) / 4.
    TexturedVertex quad[4] = {{-1, -1, 0, 1, 1, 1, 1, 0, 0.5f},
                              {1, -1, 0, 1, 1, 1, 1, 2, 0.5f},
                              {-1, 1, 0, 1, 1, 1, 1, 0, 0.5f},
                              {1, 1, 0, 1, 1, 1, 1, 2, 0.5f}};
    const SamplerCase cases[] = {
        {0, 1, {0, 0, 255, 255, 0, 0, 255, 255}},
        {0, 3, {0, 0, 255, 255, 255, 255, 255, 255}},
        {21, 1, {64, 64, 191, 191, 64, 64, 191, 191}},
        {21, 3, {0, 64, 191, 255, 255, 255, 255, 255}},
        // Anisotropic filtering of this degenerate footprint is the driver's choice
        // between the taps; only the clamped edge is fixed (-1: not checked).
        {85, 3, {0, -1, -1, 255, 255, 255, 255, 255}},
    };
    for (const SamplerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << " address " << c.address);
        rc.setSampler(0, gfx::Filter(c.filter), gfx::Address(c.address));
        rc.draw(PrimitiveType::triangleStrip, 2, quad, sizeof(TexturedVertex));
        std::vector<uint8_t> p = device.context().readRgba8(target);
        for (int i = 0; i < 8; ++i) {
            if (c.expected[i] >= 0) {
                EXPECT_NEAR(p[i * 4], c.expected[i], 2) << "pixel " << i;
            }
        }
    }
    // An unknown filter binds nothing: point-wrap stays in effect.
    rc.setSampler(0, gfx::Filter::point, gfx::Address::wrap);
    rc.setSampler(0, gfx::Filter(7), gfx::Address::clamp);
    rc.setSampler(0, gfx::Filter::linear, gfx::Address::mirror);
    rc.draw(PrimitiveType::triangleStrip, 2, quad, sizeof(TexturedVertex));
    std::vector<uint8_t> p = device.context().readRgba8(target);
    EXPECT_EQ(p[4 * 4], 0);
    EXPECT_EQ(p[6 * 4], 255);
}

TEST(RenderContextTargets, OnePixelWideTargetGetsAOnePixelViewport) {
    gfx::Device device;
    ASSERT_TRUE(device.valid()) << device.error();
    RenderContext rc(device, device.context());
    ASSERT_TRUE(rc.create());
    gfx::Texture thin = device.makeTexture({.width = 1, .height = 4, .renderTarget = true});
    rc.resetState();
    rc.setRenderTarget(&thin);
    EXPECT_EQ(device.context().viewport().width, 1.0f);
    EXPECT_EQ(device.context().viewport().height, 4.0f);
    EXPECT_EQ(device.context().renderTarget(), &thin);
    rc.fixedPixelShaderIndex = 2;
    rc.setPixelShader(nullptr);
    ColorVertex quad[4] = {colorVertex(-1, -1), colorVertex(1, -1), colorVertex(-1, 1),
                           colorVertex(1, 1)};
    rc.draw(PrimitiveType::triangleStrip, 2, quad, sizeof(ColorVertex));
    std::vector<uint8_t> p = device.context().readRgba8(thin);
    ASSERT_EQ(p.size(), 16u);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(p[y * 4], 255) << y;

    // No texture: no colour target, and the depth target bound before stays.
    gfx::Texture depth = device.makeTexture(
        {.width = 1, .height = 4, .format = gfx::Format::depth24Stencil8, .renderTarget = true});
    rc.setRenderTarget(&thin, &depth);
    rc.setRenderTarget(nullptr);
    EXPECT_EQ(device.context().renderTarget(), nullptr);
    EXPECT_EQ(device.context().depthTarget(), &depth);
}

TEST(RenderContextLifetime, ReleasingTheContextLeavesNoObjects) {
    gfx::Device device;
    ASSERT_TRUE(device.valid()) << device.error();
    int before = device.liveObjectCount();
    {
        RenderContext rc(device, device.context());
        ASSERT_TRUE(rc.create());
        gfx::Texture target = device.makeTexture({.width = 4, .height = 4, .renderTarget = true});
        rc.resetState();
        rc.setRenderTarget(&target);
        ColorVertex v[3] = {colorVertex(-1, -1), colorVertex(1, -1), colorVertex(-1, 1)};
        rc.draw(PrimitiveType::triangleList, 1, v, sizeof(ColorVertex));
        EXPECT_GT(device.liveObjectCount(), before + 10);
    }
    EXPECT_EQ(device.liveObjectCount(), before);
}

// The engine's object count is watched over long runs: the mesh buffers are made with
// the context and replaced, never added to, when a larger mesh or list comes.
TEST(RenderContextLifetime, MeshDrawsDoNotChangeTheObjectCount) {
    gfx::Device device;
    ASSERT_TRUE(device.valid()) << device.error();
    RenderContext rc(device, device.context());
    ASSERT_TRUE(rc.create());
    gfx::Texture target = device.makeTexture({.width = 4, .height = 4, .renderTarget = true});
    rc.resetState();
    rc.setRenderTarget(&target);
    // The first draw links the fixed shaders' program.
    ColorVertex v[3] = {colorVertex(-1, -1), colorVertex(1, -1), colorVertex(-1, 1)};
    rc.draw(PrimitiveType::triangleList, 1, v, sizeof(ColorVertex));
    // The first mesh draw makes the mesh's vertex array.
    std::fill_n(rc.beginMeshVertices(3).begin(), 3, MeshVertex{});
    rc.endMeshVertices();
    rc.drawMesh(std::vector<uint32_t>{0, 1, 2});
    const int before = device.liveObjectCount();
    for (uint32_t vertices : {3u, 20000u}) {
        std::span<MeshVertex> out = rc.beginMeshVertices(vertices);
        ASSERT_EQ(out.size(), vertices);
        std::fill(out.begin(), out.end(), MeshVertex{});
        for (MeshVertex& vertex : out) vertex.x = vertex.y = -1;
        out[1].x = 3;
        out[2].y = 3;
        rc.endMeshVertices();
        for (uint32_t lists = 0; lists < 5; ++lists) {
            std::vector<uint32_t> list(3 * size_t(vertices / 3 + lists), 0);
            list[1] = 1;
            list[2] = 2;
            rc.drawMesh(list);
            rc.drawMeshKept(list, 0, [](uint32_t, uint32_t, uint32_t) { return true; });
        }
    }
    EXPECT_EQ(device.liveObjectCount(), before);
}

}  // namespace
}  // namespace vortelle

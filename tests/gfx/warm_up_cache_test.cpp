// A worker's warm-up reaches the render device only through the driver's disk cache:
// the render device's first draws under the warmed states find their code there, and
// so add nothing to a cache folder of this test's own, whatever order they come in and
// whatever sampler an earlier draw left on a unit without a texture, and however often
// a frame has rebound the layout between vertex buffers. A shader drawn without a
// warm-up shows that the count sees a draw that generates code.
//
// Its own program: the driver reads the cache settings when the first device opens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "../common/driver_cache.h"
#include "../common/temp_folder.h"
#include "platform/gfx/gfx.h"

namespace vortelle::gfx {
namespace {

const VertexElement kLayout[] = {{.semantic = "POSITION", .components = 2},
                                 {.semantic = "TEXCOORD", .components = 2}};

// The vertex shader's second output is read by the warmed shader only, so that the
// vertex code the driver generates for the two differs (the linker drops what no
// pixel shader reads).
ShaderCode pixelCode(float factor, bool readsFar) {
    // Three units: an NPOT texture, a POT one and one the draws leave without texture.
    std::string glsl =
        "#version 330\nin vec2 v_uv;\nin vec2 v_far;\nlayout(location = 0) out vec4 o;\n"
        "uniform sampler2D t0;\nuniform sampler2D t1;\nuniform sampler2D t2;\n"
        "void main() {\n"
        "  vec4 a = texture(t0, v_uv) + texture(t1, v_uv * 2.0) + texture(t2, v_uv);\n"
        "  o = vec4(sin(a.xyz * 3.0), 0.5) * " +
        std::to_string(factor) + (readsFar ? " + v_far.xyxy" : "") + ";\n}\n";
    return {.stage = ShaderStage::pixel,
            .glsl = glsl,
            .samplers = {{"t0", 0, 0}, {"t1", 1, 1}, {"t2", 2, 2}}};
}

const BlendDesc kOpaque = {};
const BlendDesc kBlended = {.enable = true,
                            .srcColor = Blend::srcAlpha,
                            .dstColor = Blend::invSrcAlpha,
                            .srcAlpha = Blend::srcAlpha,
                            .dstAlpha = Blend::invSrcAlpha};
const BlendDesc kInverse = {.enable = true,
                            .srcColor = Blend::invSrcAlpha,
                            .dstColor = Blend::srcAlpha,
                            .srcAlpha = Blend::invSrcAlpha,
                            .dstAlpha = Blend::srcAlpha};
const SamplerDesc kLinearWrap = {.filter = Filter::linear};
const SamplerDesc kPointClamp = {.filter = Filter::point,
                                 .addressU = Address::clamp,
                                 .addressV = Address::clamp,
                                 .addressW = Address::clamp};

// The render device's side: real textures of the stand-ins' kinds, and a sampler in
// the empty unit's slot that the warm-up never saw.
struct RenderScene {
    explicit RenderScene(Device& d)
        : target(d.makeTexture({.width = 40, .height = 24, .renderTarget = true})),
          npot(d.makeTexture({.width = 40, .height = 24})),
          pot(d.makeTexture({.width = 16, .height = 16})),
          linearWrap(d.makeSampler(kLinearWrap)),
          pointClamp(d.makeSampler(kPointClamp)),
          leftOver(d.makeSampler({.filter = Filter::anisotropic})),
          layout(d.makeInputLayout({.elements = kLayout})) {
        const float triangle[] = {-1, -1, 0, 0, 3, -1, 2, 0, -1, 3, 0, 2};
        for (Buffer* b : {&vertices, &otherVertices}) {
            *b = d.makeBuffer(
                {.usage = Usage::immutable, .size = sizeof triangle, .data = triangle});
        }
    }
    void draw(Context& c, const VertexShader& vs, const PixelShader& ps, const BlendDesc& blend,
              const Buffer* from = nullptr) {
        c.clearState();
        c.setRenderTarget(&target);
        c.setInputLayout(&layout);
        c.setVertexBuffer(from ? from : &vertices, 16);
        c.setVertexShader(&vs);
        c.setPixelShader(&ps);
        c.setDepthStencil({.depthEnable = false, .depthWrite = false});
        c.setRasterizer({.cull = Cull::none});
        c.setTexture(0, &npot);
        c.setSampler(0, &linearWrap);
        c.setTexture(1, &pot);
        c.setSampler(1, &pointClamp);
        c.setSampler(2, &leftOver);
        c.setBlend(blend);
        c.draw(Primitive::triangleList, 3);
        c.finish();
    }
    Texture target, npot, pot;
    Sampler linearWrap, pointClamp, leftOver;
    InputLayout layout;
    Buffer vertices, otherVertices;
};

TEST(WarmUpCache, TheRenderDevicesFirstDrawsOfEveryWarmedStateGenerateNoCode) {
    testing::TempFolder cache("warm-up-cache");
    testing::keepDriverCacheIn(cache.root());

    Device render;
    ASSERT_TRUE(render.valid()) << render.error();
    VertexShader vs = render.makeVertexShader(
        {.stage = ShaderStage::vertex,
         .glsl = "#version 330\nin vec2 a_POSITION0;\nin vec2 a_TEXCOORD0;\nout vec2 v_uv;\n"
                 "out vec2 v_far;\nvoid main() {\n  v_uv = a_TEXCOORD0;\n"
                 "  v_far = a_POSITION0 * 0.5;\n  gl_Position = vec4(a_POSITION0, 0, 1);\n}\n",
         .attributes = {{"a_POSITION0", "POSITION", 0}, {"a_TEXCOORD0", "TEXCOORD", 0}}});
    ASSERT_TRUE(vs.valid()) << render.error();
    RenderScene scene(render);

    std::unique_ptr<PixelShader> warmed;
    bool drawn = false;
    std::thread worker([&] {
        Device device({.shareWith = &render});
        if (!device.valid()) return;
        auto ps = std::make_unique<PixelShader>(device.makePixelShader(pixelCode(0.75f, true)));
        WarmUpDesc desc{.blends = {kOpaque, kBlended, kInverse},
                        .layout = {std::begin(kLayout), std::end(kLayout)},
                        .stride = 16};
        desc.depth = {.depthEnable = false, .depthWrite = false};
        desc.rasterizer = {.cull = Cull::none};
        desc.textures[0] = WarmUpTexture{.width = 1280, .height = 720};
        desc.samplers[0] = kLinearWrap;
        desc.textures[1] = WarmUpTexture{.width = 256, .height = 256};
        desc.samplers[1] = kPointClamp;
        drawn = *ps && device.warmUp(vs, *ps, desc);
        if (render.adopt(*ps)) warmed = std::move(ps);
        device.releaseCurrent();
    });
    worker.join();
    ASSERT_TRUE(drawn);
    ASSERT_TRUE(warmed);
    ASSERT_TRUE(render.makeCurrent());
    Context& c = render.context();

    // Without a warm-up the first draw generates code, which the cache then holds.
    const int beforeCold = testing::settledFiles(cache.root());
    PixelShader cold = render.makePixelShader(pixelCode(0.5f, false));
    ASSERT_TRUE(cold.valid()) << render.error();
    // A frame draws from several vertex buffers through one layout.
    for (int i = 0; i < 8; ++i) {
        scene.draw(c, vs, cold, kBlended, i % 2 ? &scene.otherVertices : &scene.vertices);
    }
    const int afterCold = testing::settledFiles(cache.root());
    if (afterCold == beforeCold) GTEST_SKIP() << "the driver keeps no disk cache here";

    // A blended change's order: blended while it blends, opaque after, inverse when
    // it goes out.
    for (const BlendDesc& blend : {kBlended, kOpaque, kInverse}) {
        scene.draw(c, vs, *warmed, blend);
    }
    EXPECT_EQ(testing::settledFiles(cache.root()), afterCold);
    EXPECT_EQ(c.takeError(), 0u);
}

}  // namespace
}  // namespace vortelle::gfx

// The states of the frame's fixed drawing, pass by pass, each drawn once out of sight.
// Every entry names the pass it stands for; a new fixed draw state belongs here too
// (tests/render/fixed_state_warm_up_test.cpp finds the ones missing).
#include "render/fixed_state_warm_up.h"

#include <array>
#include <span>

#include "render/shader_warm_up.h"

namespace vortelle {

namespace {

constexpr uint32_t kTextureTimesColour = 0;  // the fixed pixel shaders render_context.h lists
constexpr uint32_t kColourOnly = 2;

struct BlendState {
    bool enable;
    gfx::Blend src;
    gfx::Blend dst;
};

constexpr BlendState kOpaque = {false, gfx::Blend::one, gfx::Blend::zero};
constexpr BlendState kAlpha = {true, gfx::Blend::srcAlpha, gfx::Blend::invSrcAlpha};
constexpr BlendState kAdditiveAlpha = {true, gfx::Blend::srcAlpha, gfx::Blend::one};
constexpr BlendState kInverseAlpha = {true, gfx::Blend::invSrcAlpha, gfx::Blend::srcAlpha};
constexpr BlendState kReplace = {true, gfx::Blend::one, gfx::Blend::zero};
constexpr BlendState kAdd = {true, gfx::Blend::one, gfx::Blend::one};

// How a pass hands its vertices over: the primitive and the record it uses.
struct Geometry {
    PrimitiveType primitive;
    uint32_t stride;
};

enum class Target : uint8_t { frameImage, output };

// One pass's draws: every blend with every sampler address and every geometry.
struct DrawGroup {
    const char* pass;
    Target target;
    uint32_t pixelShader;
    bool previousImage;  // unit 0 reads the previous frame image (linear filtering)
    std::span<const gfx::Address> addresses;
    std::span<const BlendState> blends;
    std::span<const Geometry> geometry;
};

constexpr gfx::Address kWrap[] = {gfx::Address::wrap};
constexpr gfx::Address kWrapOrClamp[] = {gfx::Address::wrap, gfx::Address::clamp};

constexpr BlendState kPassBlends[] = {kOpaque, kAlpha, kInverseAlpha};
constexpr BlendState kDrawableBlends[] = {kAlpha, kAdditiveAlpha};
constexpr BlendState kOverlayBlends[] = {kAlpha};
constexpr BlendState kCompositeBlends[] = {kOpaque, kReplace, kAdd};
constexpr BlendState kColourEffectBlends[] = {
    {true, gfx::Blend::invDestColor, gfx::Blend::zero},
    {true, gfx::Blend::zero, gfx::Blend::destColor},
    {true, gfx::Blend::zero, gfx::Blend::invDestColor},
};

constexpr Geometry kMesh[] = {{PrimitiveType::triangleList, sizeof(MeshVertex)}};
constexpr Geometry kTexturedFan[] = {{PrimitiveType::triangleFan, sizeof(TexturedVertex)}};
constexpr Geometry kTexturedQuad[] = {{PrimitiveType::triangleStrip, sizeof(TexturedVertex)}};
constexpr Geometry kColourQuad[] = {{PrimitiveType::triangleStrip, sizeof(ColorVertex)}};
constexpr Geometry kLines[] = {{PrimitiveType::lineList, sizeof(ColorVertex)}};
constexpr Geometry kColourFan[] = {{PrimitiveType::triangleFan, sizeof(ColorVertex)}};
// Waves and shapes: lines, dots, thick dots as squares, fans and outlines.
constexpr Geometry kDrawables[] = {{PrimitiveType::lineStrip, sizeof(ColorVertex)},
                                   {PrimitiveType::pointList, sizeof(ColorVertex)},
                                   {PrimitiveType::triangleList, sizeof(ColorVertex)},
                                   {PrimitiveType::triangleFan, sizeof(ColorVertex)}};

// The sampler a textured shape finds depends on the pass before it: linear wrap after a
// shader warp, the fixed warp's wrap or clamp, or clamp after the blur passes.
const DrawGroup kGroups[] = {
    {"fixed warp", Target::frameImage, kTextureTimesColour, true, kWrapOrClamp, kPassBlends, kMesh},
    {"motion vectors", Target::frameImage, kColourOnly, false, kWrap, kOverlayBlends, kLines},
    {"textured shapes", Target::frameImage, kTextureTimesColour, true, kWrapOrClamp,
     kDrawableBlends, kTexturedFan},
    {"waves, untextured shapes, outlines", Target::frameImage, kColourOnly, false, kWrap,
     kDrawableBlends, kDrawables},
    {"darkened centre, borders", Target::frameImage, kColourOnly, false, kWrap, kOverlayBlends,
     kColourFan},
    {"fixed composite: echo, gamma, hue corners", Target::output, kTextureTimesColour, true, kWrap,
     kCompositeBlends, kTexturedQuad},
    {"colour effects", Target::output, kColourOnly, false, kWrap, kColourEffectBlends, kColourQuad},
};

int drawGroup(RenderContext& rc, const DrawGroup& group, const gfx::Texture& previousImage) {
    int draws = 0;
    rc.setVertexShader(nullptr);
    rc.setPixelShader(&rc.fixedPixelShader(group.pixelShader));
    rc.setTexture(0, group.previousImage ? &previousImage : nullptr);
    for (gfx::Address address : group.addresses) {
        rc.setSampler(0, gfx::Filter::linear, address);
        for (const BlendState& blend : group.blends) {
            rc.setBlend(blend.enable, blend.src, blend.dst);
            for (const Geometry& g : group.geometry) {
                drawOutOfSight(rc, g.primitive, g.stride);
                ++draws;
            }
        }
    }
    rc.setTexture(0, nullptr);
    return draws;
}

// The blur passes as runBlurPasses draws them: each level's source and target, linear
// clamp, no blend, the horizontal and vertical shaders in turn.
int drawBlurPasses(RenderContext& rc, const DeviceResources& res) {
    const EngineShaders& s = res.engineShaders;
    if (res.shaderLevel <= 0 || !s.blur1Vs.vertexShader || !s.blur1Ps.pixelShader ||
        !s.blur2Ps.pixelShader) {
        return 0;
    }
    int draws = 0;
    rc.setVertexShader(s.blur1Vs.vertexShader.get(), s.blur1Vs.table.get());
    rc.setBlend(false, gfx::Blend::one, gfx::Blend::zero);
    rc.setSampler(0, gfx::Filter::linear, gfx::Address::clamp);
    for (int i = 0; i < kBlurTextureCount && res.blurTextures[i].valid(); ++i) {
        rc.setTexture(0, nullptr);
        rc.setRenderTarget(&res.blurTextures[i]);
        rc.setTexture(0, i == 0 ? &res.frameTextures[0] : &res.blurTextures[i - 1]);
        const ShaderRecord& ps = i % 2 == 0 ? s.blur1Ps : s.blur2Ps;
        rc.setPixelShader(ps.pixelShader.get(), ps.table.get());
        drawOutOfSight(rc, kMesh[0].primitive, kMesh[0].stride);
        ++draws;
    }
    rc.setTexture(0, nullptr);
    rc.setVertexShader(nullptr);
    return draws;
}

// The fallback warp and composite shaders, drawn as a preset's shaders are when its own
// fail. Every preset shader of a pass reads the same inputs (readEveryPassVarying), so
// this also makes the driver's triangle-setup routine for them, which it keeps per
// context and never caches: the first shader preset after presets without shaders
// then costs no more than another.
int drawPresetShaderFallbacks(RenderContext& rc, const DeviceResources& res,
                              const gfx::Texture& output) {
    if (res.shaderLevel <= 0) return 0;
    rc.setRenderTarget(&output);
    return primePresetShader(rc, res, ShaderKind::warp, res.engineShaders.warpPs) +
           primePresetShader(rc, res, ShaderKind::composite, res.engineShaders.compPs);
}

}  // namespace

void drawOutOfSight(RenderContext& rc, PrimitiveType primitive, uint32_t stride) {
    std::array<float, 4 * kMeshVertexFloats> records{};
    const size_t floats = stride / sizeof(float);
    for (size_t i = 0; i < 4; ++i) records[i * floats] = records[i * floats + 1] = 8.0f;
    const uint32_t count = primitive == PrimitiveType::pointList ? 3 : 1;
    rc.draw(primitive, count, records.data(), stride);
}

int warmUpFixedDrawing(RenderContext& rc, const DeviceResources& res, FixedDrawingWarmUp& warmed) {
    if (!res.frameTextures[0].valid() || !res.frameTextures[1].valid()) return 0;
    gfx::Context& gl = rc.context();
    const gfx::Texture* boundTarget = gl.renderTarget();
    const gfx::Texture* boundDepth = gl.depthTarget();
    const FixedDrawingWarmUp now{
        .done = true,
        .hasOutput = boundTarget != nullptr,
        .output = boundTarget ? boundTarget->format() : gfx::Format::rgba8,
        .hasDepth = boundDepth != nullptr,
        .depth = boundDepth ? boundDepth->format() : gfx::Format::depth24Stencil8};
    if (warmed.done && warmed.hasOutput == now.hasOutput && warmed.output == now.output &&
        warmed.hasDepth == now.hasDepth && warmed.depth == now.depth) {
        return 0;
    }
    warmed = now;

    const gfx::Viewport boundViewport = gl.viewport();
    gfx::Texture standIn;
    const gfx::Texture* output = boundTarget;
    if (!output) {
        standIn = rc.device().makeTexture({.width = 1, .height = 1, .renderTarget = true});
        output = &standIn;
    }

    rc.resetState();
    rc.setCullNone();
    rc.setDepth(false);
    int draws = 0;
    for (const DrawGroup& group : kGroups) {
        // The frame image being drawn is never the one read.
        rc.setTexture(0, nullptr);
        rc.setRenderTarget(group.target == Target::output ? output : &res.frameTextures[1]);
        draws += drawGroup(rc, group, res.frameTextures[0]);
    }
    draws += drawBlurPasses(rc, res);
    draws += drawPresetShaderFallbacks(rc, res, *output);

    rc.resetState();
    gl.setRenderTarget(boundTarget, boundDepth);
    gl.setViewport(boundViewport);
    return draws;
}

}  // namespace vortelle

// The states of the frame's fixed drawing, step by step as draw_states.h lists them,
// each drawn once out of sight (tests/render/fixed_state_warm_up_test.cpp finds the
// states a frame uses that the list lacks).
#include "render/fixed_state_warm_up.h"

#include <array>
#include <span>

#include "render/draw_states.h"
#include "render/shader_warm_up.h"

namespace vortelle {

namespace {

// Every blend with every sampler address and every geometry a step's row lists,
// with its shaders and textures bound.
int drawEveryState(RenderContext& rc, const DrawState& state) {
    int draws = 0;
    for (gfx::Address address : state.addresses) {
        rc.setSampler(0, gfx::Filter::linear, address);
        for (DrawBlend blend : state.blends) {
            setDrawBlend(rc, blend);
            for (const DrawGeometry& g : state.geometry) {
                drawOutOfSight(rc, g.primitive, g.stride);
                ++draws;
            }
        }
    }
    return draws;
}

int drawFixedStep(RenderContext& rc, const DrawState& state, const gfx::Texture& previousImage) {
    rc.setVertexShader(nullptr);
    useFixedShader(rc, *state.fixedShader);
    rc.setTexture(0, state.readsImage ? &previousImage : nullptr);
    const int draws = drawEveryState(rc, state);
    rc.setTexture(0, nullptr);
    return draws;
}

// The blur passes as runBlurPasses draws them: each level's source and target, the
// horizontal and vertical shaders in turn, in the blur row's states.
int drawBlurPasses(RenderContext& rc, const DeviceResources& res) {
    const EngineShaders& s = res.engineShaders;
    if (res.shaderLevel <= 0 || !s.blur1Vs.vertexShader || !s.blur1Ps.pixelShader ||
        !s.blur2Ps.pixelShader) {
        return 0;
    }
    const DrawState& blur = drawState(DrawStep::blur);
    int draws = 0;
    rc.setVertexShader(s.blur1Vs.vertexShader.get(), s.blur1Vs.table.get());
    for (int i = 0; i < kBlurTextureCount && res.blurTextures[i].valid(); ++i) {
        rc.setTexture(0, nullptr);
        rc.setRenderTarget(&res.blurTextures[i]);
        rc.setTexture(0, i == 0 ? &res.frameTextures[0] : &res.blurTextures[i - 1]);
        const ShaderRecord& ps = i % 2 == 0 ? s.blur1Ps : s.blur2Ps;
        rc.setPixelShader(ps.pixelShader.get(), ps.table.get());
        draws += drawEveryState(rc, blur);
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
    for (const DrawState& state : drawStates()) {
        // The preset shader steps and the blur are drawn with their own shaders below.
        if (!state.fixedShader) continue;
        // The frame image being drawn is never the one read.
        rc.setTexture(0, nullptr);
        rc.setRenderTarget(state.target == DrawTarget::output ? output : &res.frameTextures[1]);
        draws += drawFixedStep(rc, state, res.frameTextures[0]);
    }
    draws += drawBlurPasses(rc, res);
    draws += drawPresetShaderFallbacks(rc, res, *output);

    rc.resetState();
    gl.setRenderTarget(boundTarget, boundDepth);
    gl.setViewport(boundViewport);
    return draws;
}

}  // namespace vortelle

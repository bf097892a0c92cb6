// The blur passes and the blur range arithmetic that preset shader constants share.
#include "render/blur_passes.h"

#include <algorithm>

namespace vortelle {

namespace {

// Tap weights and texel distances the blur shader files expect; 0.027322402 is
// 1 / 36.6, one over twice the sum of the four horizontal weights (and of twice
// the two vertical ones).
constexpr float kHorizontalWeights[4] = {7.8f, 6.4f, 3.1f, 1.0f};
constexpr float kHorizontalDistances[4] = {0.974359f, 2.90625f, 4.774194f, 6.6f};
// The first two entries are weights and the last two distances. 14.2 is 7.8 + 6.4 and 4.1 is 3.1 +
// 1.0, so both directions share one normalising factor.
constexpr float kVerticalTaps[4] = {14.2f, 4.1f, 0.901408f, 2.487805f};
constexpr float kWeightNormal = 0.027322402f;

void widen(float& lo, float& hi) {
    // An inverted range passes this test too: 0.8 to 0.3 becomes 0.5 to 0.6 around its midpoint.
    // blurScaleBias divides by these widths, so they must not reach zero.
    if (hi - lo < 0.1f) {
        const float m = (lo + hi) * 0.5f;
        lo = m - 0.05f;
        hi = m + 0.05f;
    }
}

float read(const double* cell, float fallback) { return cell ? float(*cell) : fallback; }

void setVector(ShaderRecord& shader, ConstantHandle handle, const float (&value)[4]) {
    if (shader.table && handle) shader.table->setVector(handle, value);
}

}  // namespace

BlurRanges adjustBlurRanges(const PerFrameVariables& vars) {
    BlurRanges r;
    r.min[0] = read(vars.blur1_min, 0.0f);
    r.max[0] = read(vars.blur1_max, 1.0f);
    widen(r.min[0], r.max[0]);
    // Clamping comes before widening, so a level that misses the one before it still gets a usable
    // width: with level 0 at 0 to 0.4, a request for 0.6 to 1 clamps to min 0.6 and max 0.4, then
    // widens to 0.45 to 0.55.
    r.max[1] = std::min(read(vars.blur2_max, 1.0f), r.max[0]);
    r.min[1] = std::max(read(vars.blur2_min, 0.0f), r.min[0]);
    widen(r.min[1], r.max[1]);
    r.max[2] = std::min(read(vars.blur3_max, 1.0f), r.max[1]);
    r.min[2] = std::max(read(vars.blur3_min, 0.0f), r.min[1]);
    widen(r.min[2], r.max[2]);
    return r;
}

BlurScaleBias blurScaleBias(const BlurRanges& r) {
    BlurScaleBias s;
    s.scale[0] = 1.0f / (r.max[0] - r.min[0]);
    s.bias[0] = -r.min[0] * s.scale[0];
    // The second level reads the first one's remapped output, so its range is first expressed in
    // those units. For ranges 0 to 0.5 and 0.1 to 0.3, g is 0.2 and the top 0.6, giving scale 2.5
    // and bias -0.5.
    const float g = (r.min[1] - r.min[0]) / (r.max[0] - r.min[0]);
    s.scale[1] = 1.0f / ((r.max[1] - r.min[0]) / (r.max[0] - r.min[0]) - g);
    s.bias[1] = -g * s.scale[1];
    const float h = (r.min[2] - r.min[1]) / (r.max[1] - r.min[1]);
    s.scale[2] = 1.0f / ((r.max[2] - r.min[1]) / (r.max[1] - r.min[1]) - h);
    s.bias[2] = -h * s.scale[2];
    return s;
}

void runBlurPasses(PassFrame& frame) {
    const int passes = frame.maxBlurLevel ? std::min(2 * *frame.maxBlurLevel, 6) : 0;
    if (passes <= 0) return;
    RenderContext& rc = *frame.context;
    DeviceResources& res = *frame.resources;
    EngineShaders& shaders = res.engineShaders;
    PresetState& preset = *frame.current.state;

    gfx::Context& gl = rc.context();
    const gfx::Texture* target = gl.renderTarget();
    const gfx::Texture* depth = gl.depthTarget();

    rc.setVertexShader(shaders.blur1Vs.vertexShader.get(), shaders.blur1Vs.table.get());
    setDrawBlend(rc, DrawBlend::opaque);
    rc.setSampler(0, gfx::Filter::linear, gfx::Address::clamp);
    for (int slot = 0; slot < gfx::Context::kTextureSlots; ++slot) rc.setTexture(slot, nullptr);

    MeshVertex quad[4] = {};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        quad[i].x = corners[i][0];
        quad[i].y = corners[i][1];
        quad[i].u = (corners[i][0] + 1) * 0.5f;
        quad[i].v = (corners[i][1] + 1) * 0.5f;
    }

    const BlurScaleBias remap = blurScaleBias(adjustBlurRanges(preset.frameVars));
    const float edgeDarken = read(preset.frameVars.blur1_edge_darken, 0.0f);
    for (int i = 0; i < passes; ++i) {
        // A blur target that could not be made ends the chain there.
        if (!res.blurTextures[i].valid()) break;
        rc.setRenderTarget(&res.blurTextures[i], depth);
        const gfx::Texture* source = i == 0 ? &res.frameTextures[0] : &res.blurTextures[i - 1];
        rc.setTexture(0, source);
        const float w = float(i == 0 ? frame.outputWidth : res.blurWidth[i - 1]);
        const float h = float(i == 0 ? frame.outputHeight : res.blurHeight[i - 1]);
        const float size[4] = {w, h, 1.0f / w, 1.0f / h};
        const bool horizontal = i % 2 == 0;
        ShaderRecord& ps = horizontal ? shaders.blur1Ps : shaders.blur2Ps;
        const auto& c = ps.params.constC;
        setVector(ps, c[0], size);
        if (horizontal) {
            const int level = i / 2;
            const float remapValues[4] = {remap.scale[level], remap.bias[level], kWeightNormal, 0};
            setVector(ps, c[1], kHorizontalWeights);
            setVector(ps, c[2], kHorizontalDistances);
            setVector(ps, c[3], remapValues);
        } else {
            const float e = i == 1 ? edgeDarken : 0.0f;
            const float darken[4] = {kWeightNormal, 1.0f - e, e, 5.0f};
            setVector(ps, c[5], kVerticalTaps);
            setVector(ps, c[6], darken);
        }
        rc.setPixelShader(ps.pixelShader.get(), ps.table.get());
        rc.draw(PrimitiveType::triangleStrip, 2, quad, sizeof(MeshVertex));
        rc.setTexture(0, nullptr);
    }

    rc.setRenderTarget(target, depth);
    rc.setPixelShader(nullptr);
    rc.setVertexShader(nullptr);
    rc.setTexture(0, nullptr);
    *frame.maxBlurLevel = 0;
}

}  // namespace vortelle

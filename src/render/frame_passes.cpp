// The pieces every pass of a frame shares.
#include "render/frame_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/blur_passes.h"

namespace vortelle {

namespace {

int alphaLevel(float a) {
    // Alphas come from clamped blend weights; anything else (a NaN from a broken
    // pattern) counts as 0 rather than as an undefined conversion.
    if (!(a > 0.0f)) return 0;
    // Taken before the conversion, so large values and infinity also become 255.
    if (a >= 1.0f) return 255;
    return int(a * 255.0f);
}

// Views the float storage as whole vertices; the division drops a trailing partial one. The view
// owns nothing and dangles once the vector reallocates.
std::span<MeshVertex> asVertices(std::vector<float>& floats) {
    return {reinterpret_cast<MeshVertex*>(floats.data()), floats.size() / kMeshVertexFloats};
}

}  // namespace

// The AND of three levels is 255 only when all three are 255, and the OR is 0 only when all three
// are 0. Levels 255, 255, 254 give 254, so belowOne keeps the triangle; three alphas of 0.003 all
// truncate to 0, so aboveZero drops it.
bool keepTriangle(TriangleFilter filter, float a0, float a1, float a2) {
    switch (filter) {
        case TriangleFilter::all:
            return true;
        case TriangleFilter::belowOne:
            return (alphaLevel(a0) & alphaLevel(a1) & alphaLevel(a2)) < 255;
        case TriangleFilter::aboveZero:
            return (alphaLevel(a0) | alphaLevel(a1) | alphaLevel(a2)) != 0;
    }
    return true;
}

void drawKeptTriangles(RenderContext& context, std::span<const MeshVertex> vertices,
                       std::span<const uint32_t> indices, TriangleFilter filter, int32_t baseVertex,
                       size_t first, size_t count) {
    // drawMesh limits the range itself and can reuse an index list already on the device.
    if (filter == TriangleFilter::all) {
        context.drawMesh(indices, baseVertex, first, count);
        return;
    }
    // Clamping first before count keeps the subtraction from wrapping and turns the default
    // SIZE_MAX into the rest of the list.
    first = std::min(first, indices.size());
    count = std::min(count, indices.size() - first);
    context.drawMeshKept(
        indices.subspan(first, count), baseVertex, [&](uint32_t a, uint32_t b, uint32_t c) {
            // The bounds tests must come before the alphas are read. They use the raw indices,
            // because vertices is not shifted by baseVertex.
            return a < vertices.size() && b < vertices.size() && c < vertices.size() &&
                   keepTriangle(filter, vertices[a].a, vertices[b].a, vertices[c].a);
        });
}

std::span<MeshVertex> PassFrame::meshVertices() const {
    return asVertices(resources->mesh.vertices);
}

std::span<MeshVertex> PassFrame::gridVertices() const {
    return asVertices(resources->mesh.gridVertices);
}

ShaderFrameValues presetShaderValues(const PassFrame& frame, const PresetState& preset) {
    // Works on a copy, so the current and the previous preset can each add their part to the same
    // engine values.
    ShaderFrameValues v = frame.engineValues;
    v.presetLoadTime = preset.loadTime;
    for (int i = 0; i < 4; ++i) v.randPreset[i] = preset.presetRandom[size_t(i)];
    for (int i = 0; i < kQCount; ++i) {
        const double* cell = preset.frameVars.q[size_t(i)];
        // A q variable without a cell reads as 0.
        v.q[i] = cell ? float(*cell) : 0.0f;
    }
    for (int k = 0; k < 20; ++k) {
        for (int c = 0; c < 3; ++c) {
            v.rotXlate[k][c] = preset.rotationOffsets[size_t(k)][size_t(c)];
            v.rotBase[k][c] = preset.rotationPhases[size_t(k)][size_t(c)];
            v.rotSpeed[k][c] = preset.rotationSpeeds[size_t(k)][size_t(c)];
        }
    }
    // blur1_min stands for the whole set of blur cells; when it is null the engine's ranges stay.
    if (preset.frameVars.blur1_min) {
        const BlurRanges ranges = adjustBlurRanges(preset.frameVars);
        std::memcpy(v.blurMin, ranges.min, sizeof v.blurMin);
        std::memcpy(v.blurMax, ranges.max, sizeof v.blurMax);
    }
    return v;
}

void applyPresetShader(PassFrame& frame, const PresetState& preset, ShaderRecord& shader) {
    if (!shader.table) return;
    const ShaderFrameValues values = presetShaderValues(frame, preset);
    // Takes the blur level request when the frame supplies no counter.
    int ignored = 0;
    applyShaderParams(shader.params, *shader.table, values, *frame.context,
                      frame.maxBlurLevel ? *frame.maxBlurLevel : ignored);
}

void resetAfterShaderPass(RenderContext& rc) {
    setDrawBlend(rc, DrawBlend::opaque);
    rc.setSampler(0, gfx::Filter::linear, gfx::Address::wrap);
    rc.setSampler(1, gfx::Filter::linear, gfx::Address::wrap);
    for (int slot = 0; slot < gfx::Context::kTextureSlots; ++slot) rc.setTexture(slot, nullptr);
    rc.setVertexShader(nullptr);
    rc.setPixelShader(nullptr);
}

float quantizeColor(float c) {
    // The truncation keeps the low 8 bits of the integer part; doing it in 64 bits
    // keeps any finite value defined, and a non-finite one counts as 0.
    if (!std::isfinite(c)) return 0.0f;
    // For example 1.2 gives 306, and 306 AND 255 is 50; -0.1 gives -25, whose low 8 bits are 231.
    const double t = std::trunc(double(c) * 255.0);
    // Stays below 2^63, about 9.22e18, so the cast to int64_t is defined; larger magnitudes count
    // as 0.
    if (!(std::fabs(t) < 9.0e18)) return 0.0f;
    return float(static_cast<int64_t>(t) & 255) / 255.0f;
}

}  // namespace vortelle

// The warp pass: the previous image (frameTextures[0]) drawn through the warp mesh
// into the new one (the bound target, frameTextures[1]). The fixed form darkens it
// by the preset's decay with the fixed shaders; the shader form runs a preset's
// warp pixel shader with its textures and constants bound by name. The frame's
// warp table decides which run, with which blend and triangle filter.
#pragma once

#include <span>

#include "render/frame_passes.h"

namespace vortelle {

// A mesh's triangles as triangle lists of at most this many triangles per draw,
// which keeps every draw inside the render context's 3072-vertex buffer.
inline constexpr int kTrianglesPerBatch = 1020;

// Draws the triangles of `indices` (three per triangle) that `filter` keeps, in
// batches, each vertex passed through `adjust` on its way (copies; the mesh
// itself is not changed).
template <typename Adjust>
void drawMeshTriangles(RenderContext& context, std::span<const MeshVertex> vertices,
                       std::span<const uint32_t> indices, TriangleFilter filter, Adjust adjust);

void drawFixedWarp(PassFrame& frame, PassBlend blend, TriangleFilter filter);
void drawShaderWarp(PassFrame& frame, bool previousPreset, PassBlend blend, TriangleFilter filter);

// True while the current preset is still the placeholder (nothing loaded yet),
// when neither warp form draws.
bool presetIsPlaceholder(const PresetState& state);

// ---------------------------------------------------------------------------------------

template <typename Adjust>
void drawMeshTriangles(RenderContext& context, std::span<const MeshVertex> vertices,
                       std::span<const uint32_t> indices, TriangleFilter filter, Adjust adjust) {
    MeshVertex batch[kTrianglesPerBatch * 3];
    uint32_t triangles = 0;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
        if (!keepTriangle(filter, vertices[a].a, vertices[b].a, vertices[c].a)) continue;
        MeshVertex* out = batch + triangles * 3;
        out[0] = vertices[a];
        out[1] = vertices[b];
        out[2] = vertices[c];
        for (int k = 0; k < 3; ++k) adjust(out[k]);
        if (++triangles == kTrianglesPerBatch) {
            context.draw(PrimitiveType::triangleList, triangles, batch, sizeof(MeshVertex));
            triangles = 0;
        }
    }
    if (triangles > 0) {
        context.draw(PrimitiveType::triangleList, triangles, batch, sizeof(MeshVertex));
    }
}

}  // namespace vortelle

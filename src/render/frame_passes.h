// What the passes of one frame share: the render context they draw through, the
// engine's images, mesh and shaders, the two preset roles with their compiled
// shaders, and the values every preset shader draw receives. The frame sequence
// (frame.h) fills one PassFrame per frame and hands it to each pass in turn, so a
// pass reads everything it needs from one place and none of them knows the engine
// object.
//
// The triangle filters below are shared by the warp and composite passes, which the
// frame's two pass tables drive; a pass lands on its target opaque, alpha-blended
// (weight t for the source) or inverse-blended (weight 1 - t), as draw_states.h
// lists them.
#pragma once

#include <cstdint>
#include <span>

#include "gpu/device_resources.h"
#include "gpu/shader_params.h"
#include "gpu/shader_record.h"
#include "preset/preset_state.h"
#include "render/draw_states.h"
#include "render/render_context.h"

namespace vortelle {

// Which triangles of the warp mesh or the composite grid a pass draws, by the
// per-vertex blend weights t (the vertex alphas).
enum class TriangleFilter : uint8_t {
    all,
    belowOne,   // at least one vertex not fully on the current preset
    aboveZero,  // at least one vertex with some weight on the current preset
};

// Each alpha counts as truncate(a * 255), so 254.9/255 is still "below one".
bool keepTriangle(TriangleFilter filter, float a0, float a1, float a2);

// One preset in the frame: its state and its compiled warp and composite shaders.
struct PresetRole {
    PresetState* state = nullptr;
    PresetShaders* shaders = nullptr;
};

struct PassFrame {
    RenderContext* context = nullptr;
    DeviceResources* resources = nullptr;
    PresetRole current;
    PresetRole previous;  // the one blending out; drawn only while current blends

    float time = 0;          // engine clock, seconds
    float snapPoint = 0.5f;  // from the per-frame evaluation
    int32_t outputWidth = 1;
    int32_t outputHeight = 1;
    // Raised by every preset shader draw that samples a blur level; the blur
    // passes make that many levels and reset it.
    int* maxBlurLevel = nullptr;
    // The engine's part of every preset shader's constants this frame (time,
    // sound, sizes, rand_frame, the main texture); presetShaderValues() adds the
    // preset's part.
    ShaderFrameValues engineValues;

    bool blending() const { return current.state && current.state->isBlending; }
    PresetRole& role(bool previousPreset) { return previousPreset ? previous : current; }

    // The warp mesh vertices (gridX + 1) x (gridY + 1) and the composite grid
    // (32 x 24), as the records the passes draw.
    std::span<MeshVertex> meshVertices() const;
    std::span<MeshVertex> gridVertices() const;
};

// The engine values plus those of one preset: its q values of this frame, its
// random rotation tables and values, its load time and its blur ranges.
ShaderFrameValues presetShaderValues(const PassFrame& frame, const PresetState& preset);

// Binds a preset pixel shader's textures, samplers and constants for preset
// (through the render context) and raises maxBlurLevel as it asks.
void applyPresetShader(PassFrame& frame, const PresetState& preset, ShaderRecord& shader);

// A channel value as the fixed pipeline gets it: (truncate(c * 255) AND 255) / 255,
// so only the low 8 bits count and values above 1 wrap around. Out-of-range and
// non-finite values give a defined result.
float quantizeColor(float c);

// Writes `vertices` into the render context's mesh buffer, each passed through
// `adjust` on its way (copies; the mesh itself is not changed), and draws the
// triangles of `indices` (three per triangle) that `filter` keeps.
template <typename Adjust>
void drawMeshTriangles(RenderContext& context, std::span<const MeshVertex> vertices,
                       std::span<const uint32_t> indices, TriangleFilter filter, Adjust adjust);

// Draws the triangles among indices first .. first + count of the mesh's list
// `indices` that `filter` keeps, judged by the alphas of `vertices`, from the
// mesh vertices the render context holds, each index offset by baseVertex. The
// unfiltered list stays on the device from frame to frame.
void drawKeptTriangles(RenderContext& context, std::span<const MeshVertex> vertices,
                       std::span<const uint32_t> indices, TriangleFilter filter,
                       int32_t baseVertex = 0, size_t first = 0, size_t count = SIZE_MAX);

// After a preset shader pass: blending off, samplers 0 and 1 linear-wrap, every
// texture slot empty, the fixed shaders bound again.
void resetAfterShaderPass(RenderContext& context);

// ---------------------------------------------------------------------------------------

template <typename Adjust>
void drawMeshTriangles(RenderContext& context, std::span<const MeshVertex> vertices,
                       std::span<const uint32_t> indices, TriangleFilter filter, Adjust adjust) {
    std::span<MeshVertex> out = context.beginMeshVertices(vertices.size());
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = vertices[i];
        adjust(out[i]);
    }
    context.endMeshVertices();
    drawKeptTriangles(context, vertices, indices, filter);
}

}  // namespace vortelle

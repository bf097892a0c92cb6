// The fixed and shader forms of the warp pass.
#include "render/warp_pass.h"

#include <algorithm>
#include <cstring>
#include <numbers>

namespace vortelle {

bool presetIsPlaceholder(const PresetState& state) {
    return state.description.compare(0, std::strlen(kNoDescription), kNoDescription) == 0;
}

void drawFixedWarp(PassFrame& frame, DrawBlend blend, TriangleFilter filter) {
    PresetState& current = *frame.current.state;
    if (presetIsPlaceholder(current)) return;
    RenderContext& rc = *frame.context;
    rc.setTexture(0, &frame.resources->frameTextures[0]);
    rc.setVertexShader(nullptr);
    setDrawBlend(rc, DrawBlend::opaque);
    // Compared in double precision, as the program left it.
    const bool wrap = *current.frameVars.wrap > double(frame.snapPoint);
    rc.setSampler(0, gfx::Filter::linear, wrap ? gfx::Address::wrap : gfx::Address::clamp);
    rc.fixedPixelShaderIndex = uint32_t(FixedShader::textureTimesColour);
    rc.setPixelShader(nullptr);
    const float decay = quantizeColor(float(*current.frameVars.decay));
    setDrawBlend(rc, blend);
    // The fixed vertex shader's projection flips y, so the mesh's y is flipped
    // back on the way in.
    drawMeshTriangles(rc, frame.meshVertices(), frame.resources->mesh.indices, filter,
                      [decay](MeshVertex& v) {
                          v.y = -v.y;
                          v.r = v.g = v.b = decay;
                      });
    setDrawBlend(rc, DrawBlend::opaque);
}

void drawShaderWarp(PassFrame& frame, bool previousPreset, DrawBlend blend, TriangleFilter filter) {
    if (presetIsPlaceholder(*frame.current.state)) return;
    RenderContext& rc = *frame.context;
    PresetRole& role = frame.role(previousPreset);
    ShaderRecord& vs = frame.resources->engineShaders.warpVs;
    ShaderRecord& ps = role.shaders->warp;
    rc.setVertexShader(nullptr);
    setDrawBlend(rc, blend);
    rc.setVertexShader(vs.vertexShader.get(), vs.table.get());
    applyPresetShader(frame, *role.state, ps);
    rc.setPixelShader(ps.pixelShader.get(), ps.table.get());

    // atan2 jumps from +pi to -pi along the negative x axis, which is the centre
    // row's left half. Each half of the list is drawn with those vertices' angle
    // on its own side, so the shader sees a continuous angle within each half:
    // the mesh goes up twice, once per side, and the second half of the list
    // draws from the second copy.
    const MeshArrays& mesh = frame.resources->mesh;
    const std::span<const MeshVertex> vertices = frame.meshVertices();
    const std::span<const uint32_t> indices(mesh.indices);
    const size_t count = vertices.size();
    const size_t half = indices.size() / 2;
    const size_t seamRow = size_t(mesh.gridY / 2) * size_t(mesh.gridX + 1);
    constexpr float kPi = std::numbers::pi_v<float>;
    const std::span<MeshVertex> out = rc.beginMeshVertices(2 * count);
    if (!out.empty()) {
        for (size_t h = 0; h < 2; ++h) {
            const std::span<MeshVertex> side = out.subspan(h * count, count);
            std::copy(vertices.begin(), vertices.end(), side.begin());
            for (int c = 0; c < mesh.gridX / 2 && seamRow + size_t(c) < count; ++c) {
                side[seamRow + size_t(c)].ang = h ? kPi : -kPi;
            }
        }
    }
    rc.endMeshVertices();
    for (size_t h = 0; h < 2; ++h) {
        drawKeptTriangles(rc, vertices, indices, filter, int32_t(h * count), h * half, half);
    }

    resetAfterShaderPass(rc);
}

}  // namespace vortelle

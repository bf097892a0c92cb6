// The two sweeps over the warp mesh.
#include "render/warp_mesh.h"

#include <algorithm>
#include <cmath>

namespace vortelle {

namespace {

// The ten motion variables, as one sweep uses them.
struct Motion {
    float zoom, zoomexp, rot, warp, cx, cy, dx, dy, sx, sy;
};

template <typename Vars>
Motion readMotion(const Vars& v) {
    return {float(*v.zoom), float(*v.zoomexp), float(*v.rot), float(*v.warp), float(*v.cx),
            float(*v.cy),   float(*v.dx),      float(*v.dy),  float(*v.sx),   float(*v.sy)};
}

void writeMotion(const PerVertexVariables& v, const Motion& m) {
    *v.zoom = m.zoom;
    *v.zoomexp = m.zoomexp;
    *v.rot = m.rot;
    *v.warp = m.warp;
    *v.cx = m.cx;
    *v.cy = m.cy;
    *v.dx = m.dx;
    *v.dy = m.dy;
    *v.sx = m.sx;
    *v.sy = m.sy;
}

// What both sweeps share: the wobble's frequencies and phases come from the
// current preset only, so the previous preset's wobble does not jump at a change.
struct SharedWarp {
    float f0, f1, f2, f3;
    float p0, p1, p2, p3;
    float iws;
    float aspectX, aspectY, invAspectX, invAspectY;
};

SharedWarp sharedWarp(const PassFrame& frame) {
    PresetState& current = *frame.current.state;
    const DeviceResources& res = *frame.resources;
    const float a = frame.time * current.fWarpAnimSpeed;
    const float ws = current.fWarpScale.valueAt(frame.time);
    SharedWarp s;
    s.f0 = 11.68f + 4.0f * std::cos(a * 1.413f + 10.0f);
    s.f1 = 8.77f + 3.0f * std::cos(a * 1.113f + 7.0f);
    s.f2 = 10.54f + 3.0f * std::cos(a * 1.233f + 3.0f);
    s.f3 = 11.49f + 4.0f * std::cos(a * 0.933f + 5.0f);
    s.p0 = a * 0.753f;
    s.p1 = a * 0.333f;
    s.p2 = a * 0.375f;
    s.p3 = a * 0.825f;
    s.iws = 1.0f / ws;
    s.aspectX = res.aspectX;
    s.aspectY = res.aspectY;
    s.invAspectX = res.invAspectX;
    s.invAspectY = res.invAspectY;
    return s;
}

// The warped coordinate of one vertex at (x, y) with radius rad.
void warp(const SharedWarp& s, const Motion& m, float x, float y, float rad, float& u, float& v) {
    const float z = std::pow(m.zoom, std::pow(m.zoomexp, rad * 2.0f - 1.0f));
    const float iz = 1.0f / z;
    const float w = m.warp * 0.0035f;
    float u1 = (x * s.aspectX * 0.5f * iz + 0.5f - m.cx) / m.sx + m.cx;
    float v1 = (0.5f - y * s.aspectY * 0.5f * iz - m.cy) / m.sy + m.cy;
    u1 += w * std::sin((x * s.f0 - y * s.f3) * s.iws + s.p1);
    u1 += w * std::cos(s.p0 - (x * s.f1 - y * s.f2) * s.iws);
    v1 += w * std::cos(s.p2 - (y * s.f1 + x * s.f2) * s.iws);
    v1 += w * std::sin((y * s.f3 + x * s.f0) * s.iws + s.p3);
    const float cr = std::cos(m.rot), sr = std::sin(m.rot);
    const float u2 = cr * (u1 - m.cx) - sr * (v1 - m.cy) + m.cx - m.dx;
    const float v2 = sr * (u1 - m.cx) + cr * (v1 - m.cy) + m.cy - m.dy;
    // Without the half-texel offset of the unwarped coordinate (see the mesh's
    // fixed parts): an identity warp must keep the image where it is.
    u = (u2 - 0.5f) * s.invAspectX + 0.5f;
    v = (v2 - 0.5f) * s.invAspectY + 0.5f;
}

// One preset's sweep. The first writes u, v and alpha 1; the second mixes its own
// coordinate in by each vertex's blend weight t_v, which becomes the alpha.
void sweep(const PassFrame& frame, const SharedWarp& s, PresetState& preset, bool second, float t) {
    const Motion perFrame = readMotion(preset.frameVars);
    ExprCode* program = preset.perVertexCode.get();
    const PerVertexVariables& vars = preset.vertexVars;
    std::span<MeshVertex> vertices = frame.meshVertices();
    const std::vector<float>& aux = frame.resources->mesh.aux;
    for (size_t i = 0; i < vertices.size(); ++i) {
        MeshVertex& vertex = vertices[i];
        const float* a = aux.data() + i * kMeshAuxFloats;
        const float rad = a[kAuxRad];
        Motion m = perFrame;
        if (program) {
            *vars.x = vertex.x * 0.5f * s.aspectX + 0.5f;
            // Programs see x and y in the frame of cx, cy, dx and dy, so that a
            // test against (cx, cy) picks the place the motion turns about: y is 0
            // at the top and 1 at the bottom, as cy is (mesh row 0, y = -1, is
            // drawn at the bottom).
            *vars.y = 0.5f - vertex.y * 0.5f * s.aspectY;
            *vars.rad = rad;
            *vars.ang = a[kAuxAng];
            writeMotion(vars, perFrame);
            program->run(preset.programBudget);
            m = readMotion(vars);
        }
        float u, v;
        warp(s, m, vertex.x, vertex.y, rad, u, v);
        if (!second) {
            vertex.u = u;
            vertex.v = v;
            vertex.a = 1.0f;
        } else {
            // min first, then max: a NaN pattern value ends up as 0.
            float tv = std::min(t * a[kAuxBlendSlope] + a[kAuxBlendOffset], 1.0f);
            if (!(tv >= 0.0f)) tv = 0.0f;
            vertex.u = (1.0f - tv) * u + tv * vertex.u;
            vertex.v = (1.0f - tv) * v + tv * vertex.v;
            vertex.a = tv;
        }
        vertex.r = vertex.g = vertex.b = 1.0f;
    }
}

}  // namespace

void computeWarpMesh(PassFrame& frame) {
    PresetState& current = *frame.current.state;
    if (!current.frameVars.zoom || frame.meshVertices().empty()) return;
    const SharedWarp s = sharedWarp(frame);
    sweep(frame, s, current, false, 0.0f);
    if (current.isBlending && frame.previous.state && frame.previous.state->frameVars.zoom) {
        sweep(frame, s, *frame.previous.state, true, current.blendProgress);
    }
}

}  // namespace vortelle

// Motion vectors, the darkened centre and the borders.
#include "render/overlays.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vortelle {

namespace {

constexpr int kMaxVectorColumns = 64;
constexpr int kMaxVectorRows = 48;

float cellValue(const double* cell, float fallback) { return cell ? float(*cell) : fallback; }

// The colour-only drawing every overlay uses, without touching fixedPixelShaderIndex
// (the passes that follow rely on it).
void useColourOnly(RenderContext& rc) {
    rc.setTexture(0, nullptr);
    rc.setVertexShader(nullptr);
    useFixedShader(rc, FixedShader::colourOnly);
}

// A vector count as drawn: truncated toward zero, at most limit (the fraction is then
// dropped), 0 when below 1. The truncation is done in floating point so that NaN and
// huge values need no conversion to int.
struct VectorCount {
    int count = 0;
    float fraction = 0;
};
VectorCount vectorCount(float value, int limit) {
    const float whole = std::trunc(value);
    if (whole > float(limit)) return {limit, 0.0f};
    if (!(whole >= 1.0f)) return {};
    return {int(whole), std::clamp(value - whole, 0.0f, 1.0f)};
}

// The warp mesh's (u, v) at (fx, fy) in 0..1, both strictly inside, so that the
// four vertices sampled are inside the mesh.
void meshUvAt(const MeshArrays& mesh, std::span<const MeshVertex> vertices, float fx, float fy,
              float& u, float& v) {
    const float gx = float(mesh.gridX) * fx;
    const float gy = float(mesh.gridY) * fy;
    const int c = std::min(int(gx), mesh.gridX - 1);
    const int r = std::min(int(gy), mesh.gridY - 1);
    const float ax = gx - float(c);
    const float ay = gy - float(r);
    const size_t columns = size_t(mesh.gridX) + 1;
    const MeshVertex& v00 = vertices[size_t(r) * columns + size_t(c)];
    const MeshVertex& v10 = vertices[size_t(r) * columns + size_t(c) + 1];
    const MeshVertex& v01 = vertices[size_t(r + 1) * columns + size_t(c)];
    const MeshVertex& v11 = vertices[size_t(r + 1) * columns + size_t(c) + 1];
    u = (1 - ax) * (1 - ay) * v00.u + ax * (1 - ay) * v10.u + (1 - ax) * ay * v01.u +
        ax * ay * v11.u;
    v = (1 - ax) * (1 - ay) * v00.v + ax * (1 - ay) * v10.v + (1 - ax) * ay * v01.v +
        ax * ay * v11.v;
}

void drawBorder(RenderContext& rc, float inner, float outer, const float (&rgba)[4]) {
    ColorVertex side[4] = {{inner, inner, 0, rgba[0], rgba[1], rgba[2], rgba[3]},
                           {outer, outer, 0, rgba[0], rgba[1], rgba[2], rgba[3]},
                           {outer, -outer, 0, rgba[0], rgba[1], rgba[2], rgba[3]},
                           {inner, -inner, 0, rgba[0], rgba[1], rgba[2], rgba[3]}};
    // One side per draw, turned a quarter at a time with the single-precision values of
    // cos and sin of a quarter turn.
    const float cosQuarter = std::cos(std::numbers::pi_v<float> / 2);
    const float sinQuarter = std::sin(std::numbers::pi_v<float> / 2);
    for (int turn = 0; turn < 4; ++turn) {
        rc.draw(PrimitiveType::triangleFan, 2, side, sizeof(ColorVertex));
        for (ColorVertex& p : side) {
            const float x = cosQuarter * p.x - sinQuarter * p.y;
            const float y = sinQuarter * p.x + cosQuarter * p.y;
            p.x = x;
            p.y = y;
        }
    }
}

}  // namespace

void drawMotionVectors(PassFrame& frame) {
    if (!frame.current.state) return;
    const PerFrameVariables& vars = frame.current.state->frameVars;
    const float alpha = cellValue(vars.mv_a, 0.0f);
    if (!(alpha >= 0.001f)) return;
    const VectorCount columns = vectorCount(cellValue(vars.mv_x, 0.0f), kMaxVectorColumns);
    const VectorCount rows = vectorCount(cellValue(vars.mv_y, 0.0f), kMaxVectorRows);
    if (columns.count < 1 || rows.count < 1) return;

    const MeshArrays& mesh = frame.resources->mesh;
    const std::span<const MeshVertex> vertices = frame.meshVertices();
    if (mesh.gridX < 1 || mesh.gridY < 1 ||
        vertices.size() < size_t(mesh.gridX + 1) * size_t(mesh.gridY + 1)) {
        return;
    }

    RenderContext& rc = *frame.context;
    useColourOnly(rc);
    const float r = quantizeColor(cellValue(vars.mv_r, 1.0f));
    const float g = quantizeColor(cellValue(vars.mv_g, 1.0f));
    const float b = quantizeColor(cellValue(vars.mv_b, 1.0f));
    const float a = quantizeColor(alpha);
    const float offsetX = cellValue(vars.mv_dx, 0.0f);
    const float offsetY = cellValue(vars.mv_dy, 0.0f);
    const float length = cellValue(vars.mv_l, 0.0f);
    // Segments shorter than one texel of the internal image are drawn one texel long.
    const float minLength = 1.0f / float(std::max(frame.resources->textureWidth, 1));
    setDrawBlend(rc, DrawBlend::alpha);

    std::vector<ColorVertex> lines;
    lines.reserve(size_t(columns.count) * 2);
    for (int i = 0; i < rows.count; ++i) {
        const float fy =
            (float(i) + 0.25f) / (float(rows.count) + rows.fraction + 0.25f - 1.0f) - offsetY;
        if (!(fy > 0.0001f && fy < 0.9999f)) continue;
        lines.clear();
        for (int j = 0; j < columns.count; ++j) {
            const float fx =
                (float(j) + 0.25f) / (float(columns.count) + columns.fraction + 0.25f - 1.0f) +
                offsetX;
            if (!(fx > 0.0001f && fx < 0.9999f)) continue;
            float u = 0, v = 0;
            meshUvAt(mesh, vertices, fx, fy, u, v);
            float dx = (u - fx) * length;
            float dy = ((1.0f - v) - fy) * length;
            const float l = std::sqrt(dx * dx + dy * dy);
            if (!(l > minLength)) {
                if (l > 1e-8f) {
                    dx *= minLength / l;
                    dy *= minLength / l;
                } else {
                    dx = dy = minLength;
                }
            }
            // fy = 0 is the top edge after the projection flip, and the mesh row
            // sampled for it is row 0 (mesh y = -1): y is used as computed.
            lines.push_back({fx * 2 - 1, fy * 2 - 1, 0, r, g, b, a});
            lines.push_back({(fx + dx) * 2 - 1, (fy + dy) * 2 - 1, 0, r, g, b, a});
        }
        if (!lines.empty()) {
            rc.draw(PrimitiveType::lineList, uint32_t(lines.size() / 2), lines.data(),
                    sizeof(ColorVertex));
        }
    }
    setDrawBlend(rc, DrawBlend::opaque);
}

void drawDarkenedCenterAndBorders(PassFrame& frame) {
    if (!frame.current.state) return;
    const PerFrameVariables& vars = frame.current.state->frameVars;
    RenderContext& rc = *frame.context;
    useColourOnly(rc);

    // On for anything but exactly 0, NaN included.
    if (vars.darken_center && !(*vars.darken_center == 0.0)) {
        const float s = 0.05f * frame.resources->aspectY;
        const ColorVertex fan[6] = {{0, 0, 0, 0, 0, 0, 3.0f / 32.0f}, {-s, 0, 0, 0, 0, 0, 0},
                                    {0, -0.05f, 0, 0, 0, 0, 0},       {s, 0, 0, 0, 0, 0, 0},
                                    {0, 0.05f, 0, 0, 0, 0, 0},        {-s, 0, 0, 0, 0, 0, 0}};
        setDrawBlend(rc, DrawBlend::alpha);
        rc.draw(PrimitiveType::triangleFan, 4, fan, sizeof(ColorVertex));
        setDrawBlend(rc, DrawBlend::opaque);
    }

    setDrawBlend(rc, DrawBlend::alpha);
    const float outerSize = cellValue(vars.ob_size, 0.0f);
    const float innerSize = cellValue(vars.ib_size, 0.0f);
    struct Border {
        const double* rgba[4];
        float inner, outer;
    };
    const Border borders[2] = {
        {{vars.ob_r, vars.ob_g, vars.ob_b, vars.ob_a}, 1.0f - outerSize, 1.0f},
        {{vars.ib_r, vars.ib_g, vars.ib_b, vars.ib_a},
         1.0f - outerSize - innerSize,
         1.0f - outerSize},
    };
    for (const Border& border : borders) {
        const float alpha = cellValue(border.rgba[3], 0.0f);
        if (!(alpha > 0.001f)) continue;
        const float rgba[4] = {quantizeColor(cellValue(border.rgba[0], 0.0f)),
                               quantizeColor(cellValue(border.rgba[1], 0.0f)),
                               quantizeColor(cellValue(border.rgba[2], 0.0f)),
                               quantizeColor(alpha)};
        drawBorder(rc, border.inner, border.outer, rgba);
    }
    setDrawBlend(rc, DrawBlend::opaque);
}

}  // namespace vortelle

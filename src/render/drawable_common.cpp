// The shared pieces of the drawables: colour quantisation, counts from program numbers,
// midpoint smoothing, thick copies and the colour-only drawing state.
#include "render/drawable_common.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "render/draw_states.h"

namespace vortelle::drawable {

float colorByte(float c) {
    float scaled = std::trunc(c * 255.0f);
    // The platform's conversion gives its "integer indefinite" value, whose low byte is
    // 0, for whatever does not fit; NaN fails both comparisons.
    if (!(scaled > float(INT_MIN) && scaled < float(INT_MAX))) return 0.0f;
    return float(uint32_t(int32_t(scaled)) & 0xffu) / 255.0f;
}

int truncateToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value <= double(INT_MIN)) return INT_MIN;
    if (value >= double(INT_MAX)) return INT_MAX;
    return int(value);
}

int smoothLine(std::span<const ColorVertex> in, ColorVertex* out) {
    const int n = int(in.size());
    if (n == 0) return 0;
    auto at = [&](int i) -> const ColorVertex& {
        return in[size_t(i < 0 ? 0 : i >= n ? n - 1 : i)];
    };
    int written = 0;
    for (int i = 0; i < n; ++i) {
        out[written++] = in[size_t(i)];
        if (i == n - 1) break;
        ColorVertex mid = in[size_t(i)];
        mid.x = 0.5f * (1.15f * (at(i).x + at(i + 1).x) - 0.15f * (at(i - 1).x + at(i + 2).x));
        mid.y = 0.5f * (1.15f * (at(i).y + at(i + 1).y) - 0.15f * (at(i - 1).y + at(i + 2).y));
        mid.z = 0.0f;
        out[written++] = mid;
    }
    return written;
}

void shiftForThickCopy(std::span<ColorVertex> vertices, int copy, int width, int height) {
    float dx = 0.0f, dy = 0.0f;
    if (copy == 1) dx = 2.0f / float(width);
    if (copy == 2) dy = 2.0f / float(height);
    if (copy == 3) dx = -2.0f / float(width);
    for (ColorVertex& v : vertices) {
        v.x += dx;
        v.y += dy;
    }
}

void useColourShaders(RenderContext& rc) {
    rc.setTexture(0, nullptr);
    rc.setVertexShader(nullptr);
    useFixedShader(rc, FixedShader::colourOnly);
}

void setAlphaBlend(RenderContext& rc, bool additive) {
    setDrawBlend(rc, additive ? DrawBlend::additiveAlpha : DrawBlend::alpha);
}

}  // namespace vortelle::drawable

// The preset's custom shapes: regular polygons drawn as a fan from a centre colour to a
// rim colour, optionally textured with the previous image and outlined. The per-frame
// program runs once per instance, so one shape can appear many times in a frame.
#include <algorithm>
#include <array>
#include <cmath>

#include "render/draw_states.h"
#include "render/drawable_common.h"
#include "render/drawables.h"

namespace vortelle {

namespace {

constexpr int kMinSides = 3;
constexpr int kMaxSides = 100;
// Angles in single precision, as the shapes have always been placed.
constexpr float kPi = 3.1415927f;
constexpr float kQuarterPi = 0.7853982f;

// The centre, one vertex per side and a copy of the first rim vertex.
using Fan = std::array<TexturedVertex, kMaxSides + 2>;
using ColorFan = std::array<ColorVertex, kMaxSides + 2>;

struct ShapeInstance {
    float x, y, rad, ang, texAng, texZoom;
    int sides;
    bool textured, additive, thick;
    float r, g, b, a, r2, g2, b2, a2;
    float borderR, borderG, borderB, borderA;
};

ShapeInstance readInstance(const ShapeVariables& v) {
    auto on = [](double* cell) { return drawable::truncateToInt(*cell) != 0; };
    return {.x = float(*v.x),
            .y = float(*v.y),
            .rad = float(*v.rad),
            .ang = float(*v.ang),
            .texAng = float(*v.tex_ang),
            .texZoom = float(*v.tex_zoom),
            .sides = std::clamp(drawable::truncateToInt(*v.sides), kMinSides, kMaxSides),
            .textured = on(v.textured),
            .additive = on(v.additive),
            .thick = on(v.thick),
            .r = float(*v.r),
            .g = float(*v.g),
            .b = float(*v.b),
            .a = float(*v.a),
            .r2 = float(*v.r2),
            .g2 = float(*v.g2),
            .b2 = float(*v.b2),
            .a2 = float(*v.a2),
            .borderR = float(*v.border_r),
            .borderG = float(*v.border_g),
            .borderB = float(*v.border_b),
            .borderA = float(*v.border_a)};
}

// A fan vertex at z = 0 with its colour as the fixed pipeline stores it.
TexturedVertex fanVertex(float x, float y, float u, float v, float r, float g, float b, float a) {
    return {x,
            y,
            0.0f,
            drawable::colorByte(r),
            drawable::colorByte(g),
            drawable::colorByte(b),
            drawable::colorByte(a),
            u,
            v};
}

// Fills fan with the n + 2 vertices of the shape's triangle fan. The rim's x is scaled
// by aspectY so that the shape stays round in pixels on a wide image.
void buildFan(Fan& fan, const ShapeInstance& s, float weight, const DrawableInputs& in) {
    const int n = s.sides;
    const float cx = 2.0f * s.x - 1.0f;
    const float cy = 1.0f - 2.0f * s.y;  // y = 1 is the top of the image
    fan[0] = fanVertex(cx, cy, 0.5f, 0.5f, s.r, s.g, s.b, s.a * weight);
    for (int i = 0; i < n; ++i) {
        const float step = kPi * 2.0f * float(i) / float(n);
        const float theta = step + s.ang + kQuarterPi;
        const float phi = step + s.texAng + kQuarterPi;
        fan[size_t(i + 1)] =
            fanVertex(cx + std::cos(theta) * s.rad * in.aspectY, cy + std::sin(theta) * s.rad,
                      0.5f + 0.5f * std::cos(phi) / s.texZoom * in.aspectY,
                      0.5f + 0.5f * std::sin(phi) / s.texZoom, s.r2, s.g2, s.b2, s.a2 * weight);
    }
    fan[size_t(n + 1)] = fan[1];
}

void drawOutline(RenderContext& rc, ColorFan& fan, const ShapeInstance& s, float weight,
                 const DrawableInputs& in) {
    drawable::useColourShaders(rc);
    const int n = s.sides;
    // The rim vertices and the first one again.
    const std::span<ColorVertex> outline(fan.data() + 1, size_t(n + 1));
    const float r = drawable::colorByte(s.borderR), g = drawable::colorByte(s.borderG),
                b = drawable::colorByte(s.borderB), a = drawable::colorByte(s.borderA * weight);
    for (ColorVertex& v : outline) {
        v.r = r;
        v.g = g;
        v.b = b;
        v.a = a;
    }
    for (int copy = 0; copy < (s.thick ? 4 : 1); ++copy) {
        drawable::shiftForThickCopy(outline, copy, in.textureWidth, in.textureHeight);
        rc.draw(PrimitiveType::lineStrip, uint32_t(n), outline.data(), sizeof(ColorVertex));
    }
}

void drawInstance(RenderContext& rc, const ShapeInstance& s, float weight,
                  const DrawableInputs& in) {
    drawable::setAlphaBlend(rc, s.additive);
    Fan fan;
    buildFan(fan, s, weight, in);
    const int n = s.sides;
    ColorFan colorFan;
    for (int i = 0; i < n + 2; ++i) {
        const TexturedVertex& t = fan[size_t(i)];
        colorFan[size_t(i)] = {t.x, t.y, t.z, t.r, t.g, t.b, t.a};
    }

    if (s.textured) {
        // The pixel shader and sampler the frame left bound (texture times colour, linear
        // wrap) do the texturing.
        rc.setTexture(0, in.previousImage);
        rc.setVertexShader(nullptr);
        rc.draw(PrimitiveType::triangleFan, uint32_t(n), fan.data(), sizeof(TexturedVertex));
    } else {
        drawable::useColourShaders(rc);
        rc.draw(PrimitiveType::triangleFan, uint32_t(n), colorFan.data(), sizeof(ColorVertex));
    }
    if (s.borderA > 0.0f) drawOutline(rc, colorFan, s, weight, in);

    rc.setTexture(0, in.previousImage);
    rc.setVertexShader(nullptr);
    rc.setPixelShader(nullptr);
}

void drawPresetShapes(RenderContext& rc, PresetState& preset, float weight,
                      const DrawableInputs& in) {
    for (CustomShape& shape : preset.shapes) {
        if (!shape.enabled) continue;
        const int instances = std::min(shape.num_inst, kMaxShapeInstances);
        for (int k = 0; k < instances; ++k) {
            shape.loadVariables(in.engine, preset.frameVars.q, k);
            if (shape.perFrameCode) shape.perFrameCode->run(preset.programBudget);
            drawInstance(rc, readInstance(shape.vars), weight, in);
        }
    }
}

}  // namespace

void drawCustomShapes(const DrawableInputs& in) {
    if (!in.context || !in.current) return;
    RenderContext& rc = *in.context;
    PresetState& current = *in.current;
    if (current.isBlending) {
        drawPresetShapes(rc, current, current.blendProgress, in);
        if (in.previous) drawPresetShapes(rc, *in.previous, 1.0f - current.blendProgress, in);
    } else {
        drawPresetShapes(rc, current, 1.0f, in);
    }
    setDrawBlend(rc, DrawBlend::opaque);
}

}  // namespace vortelle

// The fixed and shader composites.
#include "render/composite_pass.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace vortelle {

namespace {

// The per-frame evaluation clamps gamma and echo_zoom to these limits after every run
// of the per-frame program. The pass applies the same limits again (NaN becomes the
// lower one, as there) so that a value that reached it some other way still gives a
// bounded number of draws (gamma 8: at most nine per layer) and finite coordinates.
constexpr double kMaxGamma = 8.0;
constexpr double kMinEchoZoom = 0.001;
constexpr double kMaxEchoZoom = 1000.0;

double cellValue(const double* cell, double fallback) { return cell ? *cell : fallback; }

double clampLikePerFrame(double value, double lo, double hi) {
    return std::fmin(std::fmax(value, lo), hi);
}

// echo_orient truncated and taken modulo 4 with the sign of the dividend (C remainder).
// fmod gives exactly that for any finite value, however large; non-finite ones count
// as 0 rather than as an undefined conversion.
int echoOrientation(double value) {
    if (!std::isfinite(value)) return 0;
    return int(std::fmod(std::trunc(value), 4.0));
}

// The picture quad of the fixed composite: vertices 0 and 1 on the bottom edge (y > 0
// lands at the bottom after the projection flip), 2 and 3 on the top edge.
struct PictureQuad {
    TexturedVertex v[4] = {};
};

PictureQuad pictureQuad(const PassFrame& frame) {
    const float w = float(std::max(frame.outputWidth, 1));
    const float h = float(std::max(frame.outputHeight, 1));
    // Keep the internal images' aspect and crop to cover the output.
    const float r = w / (h * frame.resources->invAspectY);
    const float sx = r <= 1.0f ? 1.0f / r : 1.0f;
    const float sy = r <= 1.0f ? 1.0f : r;
    // Edge to edge, with texture 0 to 1: a quad reaching a pixel beyond the edges
    // (the half-pixel shift of devices whose pixel centres lie on integers) would
    // resample every frame by (W + 1) / W here, blurring it and bringing the
    // opposite edge in through the wrapping sampler.
    PictureQuad q;
    const float corners[4][2] = {{-sx, sy}, {sx, sy}, {-sx, -sy}, {sx, -sy}};
    for (int k = 0; k < 4; ++k) {
        q.v[k].x = corners[k][0];
        q.v[k].y = corners[k][1];
    }
    return q;
}

// Texture coordinates covering lo..hi in both directions, optionally mirrored.
void setCoverage(PictureQuad& q, float lo, float hi, bool mirrorX, bool mirrorY) {
    const float left = mirrorX ? hi : lo;
    const float right = mirrorX ? lo : hi;
    const float top = mirrorY ? hi : lo;
    const float bottom = mirrorY ? lo : hi;
    q.v[0].u = left, q.v[0].v = bottom;
    q.v[1].u = right, q.v[1].v = bottom;
    q.v[2].u = left, q.v[2].v = top;
    q.v[3].u = right, q.v[3].v = top;
}

void drawWeighted(RenderContext& rc, PictureQuad& q, const float (&corners)[4][3], float weight) {
    for (int k = 0; k < 4; ++k) {
        q.v[k].r = quantizeColor(weight * corners[k][0]);
        q.v[k].g = quantizeColor(weight * corners[k][1]);
        q.v[k].b = quantizeColor(weight * corners[k][2]);
        q.v[k].a = 1.0f;
    }
    rc.draw(PrimitiveType::triangleStrip, 2, q.v, sizeof(TexturedVertex));
}

// Corner colours of the picture: the hue corners mixed in by fShader, else white.
void cornerColours(PassFrame& frame, float (&out)[4][3]) {
    const float f = frame.current.state->fShader.valueAt(frame.time);
    const HueCorners hue = hueCornerColors(frame.time);
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) out[k][c] = f > 0.001f ? hue.rgb[k][c] * f + (1.0f - f) : 1.0f;
    }
}

void drawEchoLayers(RenderContext& rc, PictureQuad& q, const float (&corners)[4][3],
                    const EchoSettings& echo) {
    setDrawBlend(rc, DrawBlend::replace);
    for (int layer = 0; layer < 2; ++layer) {
        const float w = layer == 0 ? 1.0f - echo.alpha : echo.alpha;
        if (layer == 0) {
            setCoverage(q, 0.0f, 1.0f, false, false);
        } else {
            const float l = 0.5f / echo.zoom;
            setCoverage(q, 0.5f - l, 0.5f + l, (echo.orientation & 1) != 0, echo.orientation >= 2);
        }
        drawWeighted(rc, q, corners, w);
        if (layer == 0) setDrawBlend(rc, DrawBlend::add);
        // With an echo, gamma only adds: below 1 it changes nothing.
        if (echo.gamma > 0.001f) {
            const int n = int(echo.gamma - 0.0001f);
            for (int k = 0; k < n; ++k) {
                drawWeighted(rc, q, corners, w * (k == n - 1 ? echo.gamma - float(n) : 1.0f));
            }
        }
    }
}

void drawGammaSteps(RenderContext& rc, PictureQuad& q, const float (&corners)[4][3], float gamma) {
    setCoverage(q, 0.0f, 1.0f, false, false);
    setDrawBlend(rc, DrawBlend::opaque);
    // gamma is at least 0 here, so n is never negative and the picture is drawn at
    // least once; the last step carries the fraction (below 1 it darkens).
    const int n = int(gamma - 0.001f);
    for (int k = 0; k <= n; ++k) {
        drawWeighted(rc, q, corners, k == n ? gamma - float(k) : 1.0f);
        if (k == 0) setDrawBlend(rc, DrawBlend::add);
    }
}

// The colour effects, in the order they are applied, each as the blends of its
// full-output white draws (d is the picture so far).
constexpr DrawBlend kBrighten[] = {DrawBlend::invertPicture, DrawBlend::multiplyPicture,
                                   DrawBlend::invertPicture};            // 1-(1-d)^2
constexpr DrawBlend kDarken[] = {DrawBlend::multiplyPicture};            // d^2
constexpr DrawBlend kSolarize[] = {DrawBlend::multiplyInvertedPicture};  // d(1-d)
constexpr DrawBlend kInvert[] = {DrawBlend::invertPicture};              // 1-d

struct ColourEffect {
    double* PerFrameVariables::*cell;
    std::span<const DrawBlend> blends;
};
const ColourEffect kColourEffects[] = {
    {&PerFrameVariables::brighten, kBrighten},
    {&PerFrameVariables::darken, kDarken},
    {&PerFrameVariables::solarize, kSolarize},
    {&PerFrameVariables::invert, kInvert},
};

void drawColourEffects(PassFrame& frame) {
    RenderContext& rc = *frame.context;
    const PerFrameVariables& vars = frame.current.state->frameVars;
    // The whole output, as the picture quad covers it.
    const ColorVertex quad[4] = {{-1, 1, 0, 1, 1, 1, 1},
                                 {1, 1, 0, 1, 1, 1, 1},
                                 {-1, -1, 0, 1, 1, 1, 1},
                                 {1, -1, 0, 1, 1, 1, 1}};
    bool prepared = false;
    for (const ColourEffect& effect : kColourEffects) {
        const double* cell = vars.*effect.cell;
        // On for anything but exactly 0, NaN included.
        if (!cell || *cell == 0.0) continue;
        if (!prepared) {
            rc.setTexture(0, nullptr);
            useFixedShader(rc, FixedShader::colourOnly);
            prepared = true;
        }
        for (const DrawBlend blend : effect.blends) {
            setDrawBlend(rc, blend);
            rc.draw(PrimitiveType::triangleStrip, 2, quad, sizeof(ColorVertex));
        }
    }
}

// The warp mesh's blend weight at screen position (u, v) of the composite grid
// (v = 1 at the top), sampled bilinearly between mesh vertices.
float meshAlphaAt(const MeshArrays& mesh, std::span<const MeshVertex> vertices, double u,
                  double v) {
    const int columns = mesh.gridX + 1;
    const int rows = mesh.gridY + 1;
    if (mesh.gridX < 1 || mesh.gridY < 1 || vertices.size() < size_t(columns) * size_t(rows)) {
        return 1.0f;
    }
    // fmin/fmax keep a NaN position inside the mesh too.
    const double gx = std::fmax(std::fmin(u * columns, double(mesh.gridX - 1)), 0.0);
    const double gy = std::fmax(std::fmin(v * rows, double(mesh.gridY - 1)), 0.0);
    const int i = int(gx);
    const int j = int(gy);
    const double fx = gx - i;
    const double fy = gy - j;
    auto a = [&](int c, int r) { return double(vertices[size_t(r) * size_t(columns) + c].a); };
    return float(a(i + 1, j) * fx * (1 - fy) + a(i, j) * (1 - fx) * (1 - fy) +
                 a(i, j + 1) * (1 - fx) * fy + a(i + 1, j + 1) * fx * fy);
}

void writeGridColoursAndAlphas(PassFrame& frame) {
    const HueCorners hue = hueCornerColors(frame.time);
    const bool blending = frame.blending();
    const std::span<const MeshVertex> mesh = frame.meshVertices();
    for (MeshVertex& g : frame.gridVertices()) {
        const float u = g.x * 0.5f + 0.5f;
        const float v = g.y * 0.5f + 0.5f;
        const float weights[4] = {u * v, (1 - u) * v, u * (1 - v), (1 - u) * (1 - v)};
        float rgb[3] = {0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c) rgb[c] += weights[k] * hue.rgb[k][c];
        }
        g.r = rgb[0];
        g.g = rgb[1];
        g.b = rgb[2];
        g.a = blending ? meshAlphaAt(frame.resources->mesh, mesh, u, v) : 1.0f;
    }
}

}  // namespace

HueCorners hueCornerColors(float time) {
    HueCorners h;
    const float s = time * 30.0f;
    for (int k = 0; k < 4; ++k) {
        const float fk = float(k);
        const float rgb[3] = {0.6f + 0.3f * std::sin(s * 0.0143f + 3.0f + 21.0f * fk),
                              0.6f + 0.3f * std::sin(s * 0.0107f + 1.0f + 13.0f * fk),
                              0.6f + 0.3f * std::sin(s * 0.0129f + 6.0f + 9.0f * fk)};
        const float m = std::max({rgb[0], rgb[1], rgb[2]});
        for (int c = 0; c < 3; ++c) h.rgb[k][c] = rgb[c] / m * 0.5f + 0.5f;
    }
    return h;
}

EchoSettings echoSettings(PassFrame& frame) {
    EchoSettings echo;
    PresetState* current = frame.current.state;
    if (!current) return echo;
    const PerFrameVariables& vars = current->frameVars;
    echo.zoom =
        float(clampLikePerFrame(cellValue(vars.echo_zoom, 1.0), kMinEchoZoom, kMaxEchoZoom));
    echo.alpha = float(cellValue(vars.echo_alpha, 0.0));
    echo.orientation = echoOrientation(cellValue(vars.echo_orient, 0.0));
    echo.gamma = float(clampLikePerFrame(cellValue(vars.gamma, 1.0), 0.0, kMaxGamma));

    // An orientation change during a blend fades the echo out with the old orientation
    // and in again with the new one, crossing zero at the middle of the blend.
    if (current->isBlending && current->fVideoEchoAlpha.valueAt(frame.time) > 0.01f &&
        current->oldEchoAlpha > 0.01f &&
        current->nVideoEchoOrientation != current->oldEchoOrientation) {
        const float p = current->blendProgress;
        const float c = std::cos(p * std::numbers::pi_v<float>) * 0.5f;
        if (p < frame.snapPoint) {
            echo.orientation = echoOrientation(current->oldEchoOrientation);
            echo.alpha *= 1.0f - 2.0f * (0.5f - c);
        } else {
            echo.alpha *= 2.0f * (0.5f - c) - 1.0f;
        }
    }
    return echo;
}

void drawFixedComposite(PassFrame& frame) {
    if (!frame.current.state) return;
    RenderContext& rc = *frame.context;
    rc.setTexture(0, &frame.resources->frameTextures[1]);
    rc.setVertexShader(nullptr);
    rc.setSampler(0, gfx::Filter::linear, gfx::Address::wrap);
    rc.fixedPixelShaderIndex = uint32_t(FixedShader::textureTimesColour);
    rc.setPixelShader(nullptr);

    PictureQuad quad = pictureQuad(frame);
    float corners[4][3];
    cornerColours(frame, corners);
    const EchoSettings echo = echoSettings(frame);
    if (echo.alpha > 0.001f) {
        drawEchoLayers(rc, quad, corners, echo);
    } else {
        drawGammaSteps(rc, quad, corners, echo.gamma);
    }
    drawColourEffects(frame);
    setDrawBlend(rc, DrawBlend::opaque);
}

void drawShaderComposite(PassFrame& frame, bool previousPreset, DrawBlend blend,
                         TriangleFilter filter) {
    PresetRole& role = frame.role(previousPreset);
    ShaderRecord& vs = frame.resources->engineShaders.compVs;
    if (!role.state || !role.shaders || !role.shaders->comp.pixelShader || !vs.vertexShader) {
        return;
    }
    ShaderRecord& ps = role.shaders->comp;
    RenderContext& rc = *frame.context;
    rc.setVertexShader(nullptr);
    setDrawBlend(rc, DrawBlend::opaque);
    writeGridColoursAndAlphas(frame);
    setDrawBlend(rc, blend);
    rc.setVertexShader(vs.vertexShader.get(), vs.table.get());
    applyPresetShader(frame, *role.state, ps);
    rc.setPixelShader(ps.pixelShader.get(), ps.table.get());
    drawMeshTriangles(rc, frame.gridVertices(), frame.resources->mesh.gridIndices, filter,
                      [](MeshVertex&) {});
    resetAfterShaderPass(rc);
}

}  // namespace vortelle

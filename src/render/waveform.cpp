// The built-in waveform: one oscilloscope-like figure of the current audio in the
// preset's wave mode (circle, spiral, scatter, trace, rotating pattern or lines), morphing
// from the old preset's mode while a new preset blends in.
//
// Figures are computed with y growing upward (-1 bottom, 1 top) and negated when the
// vertices are finished, because the render context puts y = -1 at the top.
#include <algorithm>
#include <array>
#include <cmath>

#include "render/draw_states.h"
#include "render/drawable_common.h"
#include "render/drawables.h"

namespace vortelle {

namespace {

constexpr int kPassVertices = 480;
constexpr int kMaxSmoothed = 2 * kPassVertices - 1;
constexpr int kModeCount = 8;
constexpr float kPi = 3.14159265f;
constexpr float kMinVisibleAlpha = 0.004f;

// The per-frame variables the figure is made from, narrowed to single precision.
struct WaveSettings {
    float a, r, g, b, x, y, mystery;
    int mode;
    bool dots, thick, additive, brighten;
};

struct Figure {
    // Mode 0 closes its circle with a copy of the first vertex as a 481st.
    std::array<ColorVertex, kPassVertices + 1> v{};
    int count = 0;
    // Where a figure of two lines starts its second (0: one line).
    int secondLineStart = 0;
    float alpha = 0.0f;
};

struct Point {
    float x, y;
};

WaveSettings readSettings(const PerFrameVariables& f) {
    auto on = [](double* cell) { return float(*cell) != 0.0f; };
    return {.a = float(*f.wave_a),
            .r = float(*f.wave_r),
            .g = float(*f.wave_g),
            .b = float(*f.wave_b),
            .x = float(*f.wave_x),
            .y = float(*f.wave_y),
            .mystery = float(*f.wave_mystery),
            // Reduced modulo 8 with the sign of the dividend, so -3 stays -3.
            .mode = drawable::truncateToInt(*f.wave_mode) % kModeCount,
            .dots = on(f.wave_usedots),
            .thick = on(f.wave_thick),
            .additive = on(f.wave_additive),
            .brighten = on(f.wave_brighten)};
}

// The width-dependent factor of modes 2, 3 and 5; only these four widths have one.
int widthClass(int width) {
    switch (width) {
        case 256:
            return 0;
        case 512:
            return 1;
        case 1024:
            return 2;
        case 2048:
            return 3;
        default:
            return -1;
    }
}

float figureAlpha(int mode, const WaveSettings& s, const DrawableInputs& in) {
    float a = s.a;
    const int w = widthClass(in.textureWidth);
    if (mode == 1) a *= 1.25f;
    if ((mode == 2 || mode == 5) && w >= 0) {
        constexpr float kFactor[4] = {0.07f, 0.09f, 0.11f, 0.13f};
        a *= kFactor[w];
    }
    if (mode == 3) {
        constexpr float kAlpha[4] = {0.075f, 0.15f, 0.22f, 0.33f};
        if (w >= 0) a = kAlpha[w];
        a *= 1.3f * in.trebleImmediate * in.trebleImmediate;
    }
    PresetState& p = *in.current;
    if (p.bModWaveAlphaByVolume) {
        const float start = p.fModWaveAlphaStart.valueAt(in.engine.engineTime);
        const float end = p.fModWaveAlphaEnd.valueAt(in.engine.engineTime);
        const float level = float(in.engine.bass + in.engine.mid + in.engine.treb);
        a *= (level * 0.333f - start) / (end - start);
    }
    return std::clamp(a, 0.0f, 1.0f);
}

// Moves end e toward the other end o onto the square |x|, |y| <= 1.1, one side after
// the other.
void clipEnd(Point& e, Point o) {
    auto cut = [&](float eCoord, float oCoord, float bound) {
        const float t = (bound - oCoord) / (eCoord - oCoord);
        e = {o.x + (e.x - o.x) * t, o.y + (e.y - o.y) * t};
    };
    if (e.x > 1.1f) cut(e.x, o.x, 1.1f);
    if (e.x < -1.1f) cut(e.x, o.x, -1.1f);
    if (e.y > 1.1f) cut(e.y, o.y, 1.1f);
    if (e.y < -1.1f) cut(e.y, o.y, -1.1f);
}

// Modes 6, 7 and 8: samples spread along a straight line through the image.
void lineFigure(Figure& fig, int mode, const WaveSettings& s, const DrawableInputs& in) {
    const std::span<const float, kDrawableWaveSamples> A = in.drawWaveL, B = in.drawWaveR;
    const int n = mode == 8 ? 256 : std::clamp(in.textureWidth / 3, 0, 240);
    const int start = (480 - n) / 2;
    const float X = 2.0f * s.x - 1.0f;
    const float alpha = 1.57f * s.mystery;
    const float beta = alpha + 1.57f;
    Point p1 = {X * std::cos(beta) - 3.0f * std::cos(alpha),
                X * std::sin(beta) - 3.0f * std::sin(alpha)};
    Point p2 = {X * std::cos(beta) + 3.0f * std::cos(alpha),
                X * std::sin(beta) + 3.0f * std::sin(alpha)};
    clipEnd(p1, p2);
    clipEnd(p2, p1);
    const Point d = {(p2.x - p1.x) / float(n), (p2.y - p1.y) / float(n)};
    const float gamma = std::atan2(d.y, d.x) + 1.57f;
    const Point normal = {std::cos(gamma), std::sin(gamma)};
    auto place = [&](int index, int k, float offset) {
        fig.v[size_t(index)].x = p1.x + float(k) * d.x + normal.x * offset;
        fig.v[size_t(index)].y = p1.y + float(k) * d.y + normal.y * offset;
    };
    if (mode == 6) {
        for (int k = 0; k < n; ++k) place(k, k, 0.25f * A[size_t(start + k)]);
        fig.count = n;
    } else if (mode == 7) {
        const float e = s.y * s.y;
        for (int k = 0; k < n; ++k) {
            place(k, k, 0.25f * A[size_t(start + k)] + e);
            place(n + k, k, 0.25f * B[size_t(start + k)] - e);
        }
        fig.count = 2 * n;
        fig.secondLineStart = n;
    } else {
        const std::span<const float, kDrawableSpectrumBins> S = in.engineSpec;
        for (int k = 0; k < n; ++k) {
            place(k, k, 0.1f * std::log(S[size_t(2 * k)] + S[size_t(2 * k + 1)]));
        }
        fig.count = n;
    }
}

// One pass: the figure of `mode` (any number without a figure leaves 480 vertices at the
// centre) and its alpha.
void computeFigure(Figure& fig, int mode, const WaveSettings& s, const DrawableInputs& in) {
    fig.v.fill({});
    fig.count = kPassVertices;
    fig.secondLineStart = 0;
    fig.alpha = figureAlpha(mode, s, in);

    const std::span<const float, kDrawableWaveSamples> A = in.drawWaveL, B = in.drawWaveR;
    const float X = 2.0f * s.x - 1.0f;
    const float Y = 2.0f * s.y - 1.0f;
    const float time = in.engine.engineTime;
    const float ax = in.aspectX, ay = in.aspectY;
    float m = s.mystery;
    if ((mode == 0 || mode == 1 || mode == 4) && (m < -1.0f || m > 1.0f)) {
        const float h = 0.5f * m + 0.5f;
        m = 2.0f * std::fabs(h - std::floor(h)) - 1.0f;
    }
    auto set = [&](int k, float x, float y) {
        fig.v[size_t(k)].x = x;
        fig.v[size_t(k)].y = y;
    };

    switch (mode) {
        case 0: {
            for (int k = 0; k < 240; ++k) {
                float r = 0.4f * B[size_t(120 + k)] + 0.5f + m;
                if (k < 24) {
                    // The seam of the circle fades into samples from further on, so the
                    // two ends meet.
                    const float w = 0.5f - 0.5f * std::cos(float(k) / 24.0f * 3.1416f);
                    r = (0.4f * B[size_t(360 + k)] + 0.5f + m) * (1.0f - w) + w * r;
                }
                const float angle = float(k) * (1.0f / 239.0f) * 6.28f + 0.2f * time;
                set(k, X + r * std::cos(angle) * ay, Y + r * std::sin(angle) * ax);
            }
            fig.count = 240;
            if (!in.current->isBlending) {
                fig.v[240] = fig.v[0];
                fig.count = 241;
            }
            break;
        }
        case 1:
            for (int k = 0; k < 240; ++k) {
                const float angle = 1.57f * A[size_t(k + 32)] + 2.3f * time;
                const float r = 0.43f * B[size_t(k)] + 0.53f + m;
                set(k, X + r * std::cos(angle) * ay, Y + r * std::sin(angle) * ax);
            }
            fig.count = 240;
            break;
        case 2:
        case 3:
            for (int k = 0; k < kPassVertices; ++k) {
                set(k, X + B[size_t(k)] * ay, Y + A[size_t(k + 32)] * ax);
            }
            break;
        case 4: {
            const int n = std::clamp(in.textureWidth / 3, 0, kPassVertices);
            const int start = (kPassVertices - n) / 2;
            const float g = (0.5f * m + 0.5f) * 0.5f + 0.45f;
            for (int k = 0; k < n; ++k) {
                float y = Y + 0.47f * A[size_t(start + k)];
                float x =
                    -1.0f + 2.0f * float(k) / float(n) + X + 0.44f * B[size_t(start + k + 25)];
                if (k >= 2) {
                    const ColorVertex& v1 = fig.v[size_t(k - 1)];
                    const ColorVertex& v2 = fig.v[size_t(k - 2)];
                    x = (2.0f * v1.x - v2.x) * g + x * (1.0f - g);
                    y = (2.0f * v1.y - v2.y) * g + y * (1.0f - g);
                }
                set(k, x, y);
            }
            fig.count = n;
            break;
        }
        case 5: {
            const float c = std::cos(0.3f * time), sn = std::sin(0.3f * time);
            for (int k = 0; k < kPassVertices; ++k) {
                const float a0 = A[size_t(k)], a32 = A[size_t(k + 32)];
                const float b0 = B[size_t(k)], b32 = B[size_t(k + 32)];
                const float u = a0 * b32 + b0 * a32;
                const float v = b0 * b0 - a32 * a32;
                set(k, X + (u * c - v * sn) * ay, Y + (u * sn + v * c) * ax);
            }
            break;
        }
        case 6:
        case 7:
        case 8:
            lineFigure(fig, mode, s, in);
            break;
        default:
            break;
    }
}

// Pass 0 moves from the old figure (pass 1) to its own by the cosine of the blend.
void morph(Figure& now, const Figure& old, float blendProgress) {
    const float o = 0.5f - 0.5f * std::cos(blendProgress * kPi);
    const int f = now.count, h = old.count;
    if (h > 0) {
        for (int k = 0; k < f; ++k) {
            const float q = float(k) * float(h - 1) / float(f);
            const int j = std::clamp(int(std::floor(q)), 0, h - 1);
            const float t = q - float(j);
            const ColorVertex& a = old.v[size_t(j)];
            const ColorVertex& b = old.v[size_t(std::min(j + 1, h - 1))];
            Point from = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            if (old.secondLineStart > 0 && j == old.secondLineStart - 1) {
                // The end of the old first line: the new figure breaks after this vertex
                // instead of drawing a segment across to the old second line.
                from = {a.x, a.y};
                now.secondLineStart = k + 1;
            }
            ColorVertex& v = now.v[size_t(k)];
            v.x = from.x * (1.0f - o) + v.x * o;
            v.y = from.y * (1.0f - o) + v.y * o;
        }
    }
    now.alpha = o * now.alpha + (1.0f - o) * old.alpha;
}

void finishVertices(Figure& fig, const WaveSettings& s) {
    float r = std::clamp(s.r, 0.0f, 1.0f);
    float g = std::clamp(s.g, 0.0f, 1.0f);
    float b = std::clamp(s.b, 0.0f, 1.0f);
    const float largest = std::max({r, g, b});
    if (s.brighten && largest > 0.01f) {
        r /= largest;
        g /= largest;
        b /= largest;
    }
    // This figure takes its green from wave_b and its blue from wave_g.
    const float red = drawable::colorByte(r), green = drawable::colorByte(b),
                blue = drawable::colorByte(g), alpha = drawable::colorByte(fig.alpha);
    for (int k = 0; k < fig.count; ++k) {
        ColorVertex& v = fig.v[size_t(k)];
        v.r = red;
        v.g = green;
        v.b = blue;
        v.a = alpha;
        v.y = -v.y;
    }
}

void drawFigure(RenderContext& rc, const Figure& fig, const WaveSettings& s,
                const DrawableInputs& in) {
    std::array<ColorVertex, kMaxSmoothed> smoothed;
    const std::span<const ColorVertex> all(fig.v.data(), size_t(fig.count));
    const int split = fig.secondLineStart > 0 && fig.secondLineStart < fig.count
                          ? fig.secondLineStart
                          : fig.count;
    const int firstCount = drawable::smoothLine(all.first(size_t(split)), smoothed.data());
    const int secondCount =
        drawable::smoothLine(all.subspan(size_t(split)), smoothed.data() + firstCount);
    const int total = firstCount + secondCount;

    const bool fourTimes = (s.thick || s.dots) && in.textureWidth >= 512;
    const std::span<ColorVertex> vertices(smoothed.data(), size_t(total));
    for (int copy = 0; copy < (fourTimes ? 4 : 1); ++copy) {
        drawable::shiftForThickCopy(vertices, copy, in.textureWidth, in.textureHeight);
        int first = 0;
        for (int count : {firstCount, secondCount}) {
            if (s.dots && count > 0) {
                rc.draw(PrimitiveType::pointList, uint32_t(count), &smoothed[size_t(first)],
                        sizeof(ColorVertex));
            } else if (!s.dots && count > 1) {
                rc.draw(PrimitiveType::lineStrip, uint32_t(count - 1), &smoothed[size_t(first)],
                        sizeof(ColorVertex));
            }
            first += count;
        }
    }
}

}  // namespace

void drawWaveform(const DrawableInputs& in) {
    if (!in.context || !in.current) return;
    RenderContext& rc = *in.context;
    PresetState& preset = *in.current;
    const WaveSettings s = readSettings(preset.frameVars);

    drawable::useColourShaders(rc);
    drawable::setAlphaBlend(rc, s.additive);

    // The old mode is used as stored, not reduced: an old mode without a figure morphs
    // out of the centre.
    Figure now, old;
    computeFigure(now, s.mode, s, in);
    if (preset.isBlending && s.mode != preset.oldWaveMode) {
        computeFigure(old, preset.oldWaveMode, s, in);
        morph(now, old, preset.blendProgress);
    }
    finishVertices(now, s);
    if (now.alpha >= kMinVisibleAlpha) drawFigure(rc, now, s, in);
    setDrawBlend(rc, DrawBlend::opaque);
}

}  // namespace vortelle

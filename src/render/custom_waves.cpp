// The preset's custom waves: programmable oscilloscopes. A wave's per-frame program sets
// its colour and sample count, the samples of its window are smoothed, and its per-point
// program places and colours every point; the points are drawn as a smoothed line or as
// dots.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "render/draw_states.h"
#include "render/drawable_common.h"
#include "render/drawables.h"

namespace vortelle {

namespace {

constexpr int kMaxPoints = 512;
constexpr int kWindowCentre = 480;
constexpr int kDotVertices = 6;

using Channel = std::array<float, kMaxPoints>;

// Index i of a channel of `size` samples, clamped inside it: windows may reach past
// either end of the channel.
size_t clampedIndex(int64_t i, int size) { return size_t(std::clamp<int64_t>(i, 0, size - 1)); }

// The n samples of each channel that the wave reads, before filtering.
void readWindows(const CustomWave& wave, int n, const DrawableInputs& in, Channel& first,
                 Channel& second) {
    if (wave.bSpectrum) {
        // Both channels spread n points over the spectrum from bin 0.
        const float step = (float(kDrawableSpectrumBins) - float(wave.sep)) / float(n);
        for (int k = 0; k < n; ++k) {
            const float bin = std::trunc(float(k) * step);
            const size_t index =
                bin > 0.0f ? size_t(std::min(bin, float(kDrawableSpectrumBins - 1))) : 0;
            first[size_t(k)] = in.specL[index];
            second[size_t(k)] = in.specR[index];
        }
        return;
    }
    // Centred on the first 480 samples, the channels moved sep / 2 apart either way.
    const int64_t start = (kWindowCentre - n) / 2;
    const int64_t half = wave.sep / 2;
    for (int k = 0; k < n; ++k) {
        first[size_t(k)] = in.waveL[clampedIndex(start - half + k, kDrawableWaveSamples)];
        second[size_t(k)] = in.waveR[clampedIndex(start + half + k, kDrawableWaveSamples)];
    }
}

// A low-pass run forward and then backward, so the smoothing does not shift the wave,
// then the wave's scale.
void filter(Channel& v, int n, float smoothing, float scale) {
    const float f = std::sqrt(0.98f * smoothing);
    const float g = 1.0f - f;
    for (int k = 1; k < n; ++k) v[size_t(k)] = g * v[size_t(k)] + f * v[size_t(k - 1)];
    for (int k = n - 2; k >= 0; --k) v[size_t(k)] = f * v[size_t(k + 1)] + g * v[size_t(k)];
    for (int k = 0; k < n; ++k) v[size_t(k)] *= scale;
}

// The engine values of the per-frame context as it received them go on to the per-point
// context; the per-frame program's own changes to them do not.
void loadPointEngineValues(CustomWave& wave) {
    const WaveFrameVariables& f = wave.frameVars;
    WavePointVariables& p = wave.pointVars;
    *p.time = *f.time;
    *p.fps = *f.fps;
    *p.frame = *f.frame;
    *p.progress = *f.progress;
    *p.bass = *f.bass;
    *p.mid = *f.mid;
    *p.treb = *f.treb;
    *p.bass_att = *f.bass_att;
    *p.mid_att = *f.mid_att;
    *p.treb_att = *f.treb_att;
}

void loadPointQAndT(CustomWave& wave) {
    for (int i = 0; i < kQCount; ++i) *wave.pointVars.q[size_t(i)] = *wave.frameVars.q[size_t(i)];
    for (int i = 0; i < kTCount; ++i) *wave.pointVars.t[size_t(i)] = *wave.frameVars.t[size_t(i)];
}

void drawPoints(RenderContext& rc, const CustomWave& wave, std::span<ColorVertex> points,
                const DrawableInputs& in) {
    const int n = int(points.size());
    const bool dots = wave.bUseDots != 0, thick = wave.bDrawThick != 0;
    const int dotSize = (in.textureWidth < 1024 ? 1 : 2) + (thick ? 1 : 0);
    if (dots && dotSize > 1) {
        // Points of more than one pixel are squares of two triangles.
        std::array<ColorVertex, kMaxPoints * kDotVertices> squares;
        const float hx = float(dotSize) / float(in.textureWidth);
        const float hy = float(dotSize) / float(in.textureHeight);
        constexpr float kCorners[kDotVertices][2] = {{-1, -1}, {1, -1}, {1, 1},
                                                     {-1, -1}, {1, 1},  {-1, 1}};
        for (int k = 0; k < n; ++k) {
            for (int c = 0; c < kDotVertices; ++c) {
                ColorVertex v = points[size_t(k)];
                v.x += kCorners[c][0] * hx;
                v.y += kCorners[c][1] * hy;
                squares[size_t(k * kDotVertices + c)] = v;
            }
        }
        rc.draw(PrimitiveType::triangleList, uint32_t(2 * n), squares.data(), sizeof(ColorVertex));
        return;
    }
    std::array<ColorVertex, 2 * kMaxPoints - 1> smoothed;
    std::span<ColorVertex> figure = points;
    if (!dots) figure = {smoothed.data(), size_t(drawable::smoothLine(points, smoothed.data()))};
    const int copies = thick && !dots ? 4 : 1;
    for (int copy = 0; copy < copies; ++copy) {
        drawable::shiftForThickCopy(figure, copy, in.textureWidth, in.textureHeight);
        if (dots) {
            rc.draw(PrimitiveType::pointList, uint32_t(figure.size()), figure.data(),
                    sizeof(ColorVertex));
        } else {
            rc.draw(PrimitiveType::lineStrip, uint32_t(figure.size() - 1), figure.data(),
                    sizeof(ColorVertex));
        }
    }
}

void drawWave(RenderContext& rc, PresetState& preset, CustomWave& wave, float weight,
              const DrawableInputs& in) {
    wave.loadFrameVariables(in.engine, preset.frameVars.q);
    loadPointEngineValues(wave);
    if (wave.perFrameCode) wave.perFrameCode->run(preset.programBudget);
    loadPointQAndT(wave);

    const WaveFrameVariables& f = wave.frameVars;
    const int n = std::min(drawable::truncateToInt(*f.samples), kMaxPoints);
    if (n < 1 || (n < 2 && !wave.bUseDots)) return;

    Channel value1, value2;
    readWindows(wave, n, in, value1, value2);
    const float scale = wave.scaling * (wave.bSpectrum ? 0.15f : 0.004f) * preset.fWaveScale.value;
    filter(value1, n, wave.smoothing, scale);
    filter(value2, n, wave.smoothing, scale);

    const double r = *f.r, g = *f.g, b = *f.b, a = *f.a;
    const WavePointVariables& p = wave.pointVars;
    const float invAspectX = 1.0f / in.aspectX, invAspectY = 1.0f / in.aspectY;
    // One point alone gets 0 times infinity: its sample is not a number.
    const float sampleStep = 1.0f / float(n - 1);
    std::array<ColorVertex, kMaxPoints> points;
    for (int k = 0; k < n; ++k) {
        *p.sample = float(k) * sampleStep;
        *p.value1 = value1[size_t(k)];
        *p.value2 = value2[size_t(k)];
        *p.x = double(value1[size_t(k)]) + 0.5;
        *p.y = double(value2[size_t(k)]) + 0.5;
        *p.r = r;
        *p.g = g;
        *p.b = b;
        *p.a = a;
        if (wave.perPointCode) wave.perPointCode->run(preset.programBudget);
        // y = 1 is the top of the image.
        points[size_t(k)] = {.x = (2.0f * float(*p.x) - 1.0f) * invAspectX,
                             .y = (1.0f - 2.0f * float(*p.y)) * invAspectY,
                             .z = 0.0f,
                             .r = drawable::colorByte(float(*p.r)),
                             .g = drawable::colorByte(float(*p.g)),
                             .b = drawable::colorByte(float(*p.b)),
                             .a = drawable::colorByte(float(*p.a) * weight)};
    }
    drawable::setAlphaBlend(rc, wave.bAdditive != 0);
    drawPoints(rc, wave, {points.data(), size_t(n)}, in);
}

void drawPresetWaves(RenderContext& rc, PresetState& preset, float weight,
                     const DrawableInputs& in) {
    for (CustomWave& wave : preset.waves) {
        if (wave.enabled) drawWave(rc, preset, wave, weight, in);
    }
}

}  // namespace

void drawCustomWaves(const DrawableInputs& in) {
    if (!in.context || !in.current) return;
    RenderContext& rc = *in.context;
    drawable::useColourShaders(rc);
    PresetState& current = *in.current;
    if (current.isBlending) {
        drawPresetWaves(rc, current, current.blendProgress, in);
        if (in.previous) drawPresetWaves(rc, *in.previous, 1.0f - current.blendProgress, in);
    } else {
        drawPresetWaves(rc, current, 1.0f, in);
    }
    setDrawBlend(rc, DrawBlend::opaque);
}

}  // namespace vortelle

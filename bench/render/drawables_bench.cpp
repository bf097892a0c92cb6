// What the drawables cost the frame at 1280 x 720: a preset with four custom waves of 512
// points with per-point code and four shapes of 32 instances, plus the built-in waveform.
// The time on the calling thread per frame is split into the programs (the same variable
// exchange and program runs without drawing) and the drawing, and compared with the bare
// draw calls of the same vertex counts made from ready arrays in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/drawables_preset.h"
#include "preset/preset_programs.h"
#include "preset/preset_state.h"
#include "render/drawables.h"
#include "render/render_context.h"

namespace vortelle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kShapeSides = 24;
constexpr int kInstances = 32;

struct Bench {
    gfx::Device device;
    RenderContext rc{device, device.context()};
    gfx::Texture target, previousImage;
    PresetState current, previous;
    PresetFrameInputs engine;
    std::array<float, 576> wave{}, drawWave{};
    std::array<float, 512> spectrum{};

    bool setUp() {
        if (!device.valid() || !rc.create()) return false;
        target = device.makeTexture({.width = kWidth, .height = kHeight, .renderTarget = true});
        previousImage =
            device.makeTexture({.width = kWidth, .height = kHeight, .renderTarget = true});
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / "vortelle-drawables-bench.vort";
        std::ofstream(path, std::ios::binary) << drawablesBenchPreset(kShapeSides, kInstances);
        engine.fps = 60;
        engine.bass = engine.mid = engine.treb = 1;
        engine.aspectX = 1;
        engine.aspectY = double(kHeight) / kWidth;
        current.resetToDefaults();
        previous.resetToDefaults();
        const bool loaded = current.load(path.string(), engine, {});
        std::filesystem::remove(path);
        for (int i = 0; i < 576; ++i) {
            wave[size_t(i)] = 40.0f * std::sin(float(i) * 0.05f);
            drawWave[size_t(i)] = 0.3f * std::sin(float(i) * 0.05f);
        }
        for (int i = 0; i < 512; ++i) spectrum[size_t(i)] = 1.0f / float(1 + i);
        return loaded && target.valid() && previousImage.valid();
    }

    // The frame's state before the drawables.
    void prepareFrame(int frame) {
        engine.frame = frame;
        engine.time = engine.engineTime = float(frame) / 60.0f;
        runPerFrameEquations(current, previous, engine, 0);
        rc.resetState();
        rc.setRenderTarget(&target);
        rc.setSampler(0, gfx::Filter::linear, gfx::Address::wrap);
        rc.setDepth(false);
        rc.fixedPixelShaderIndex = 0;
        rc.setPixelShader(nullptr);
    }

    DrawableInputs inputs() {
        DrawableInputs in;
        in.context = &rc;
        in.current = &current;
        in.previous = &previous;
        in.engine = engine;
        in.waveL = in.waveR = wave;
        in.specL = in.specR = in.engineSpec = spectrum;
        in.drawWaveL = in.drawWaveR = drawWave;
        in.trebleImmediate = 1;
        in.textureWidth = kWidth;
        in.textureHeight = kHeight;
        in.aspectX = float(engine.aspectX);
        in.aspectY = float(engine.aspectY);
        in.previousImage = &previousImage;
        return in;
    }

    // The programs of the drawables with their variable exchange, and nothing drawn.
    void runPrograms() {
        for (CustomWave& w : current.waves) {
            w.loadFrameVariables(engine, current.frameVars.q);
            if (w.perFrameCode) w.perFrameCode->run();
            for (int i = 0; i < kQCount; ++i) *w.pointVars.q[size_t(i)] = *w.frameVars.q[size_t(i)];
            for (int i = 0; i < kTCount; ++i) *w.pointVars.t[size_t(i)] = *w.frameVars.t[size_t(i)];
            float x = 0;
            for (int k = 0; k < 512; ++k) {
                *w.pointVars.sample = float(k) / 511.0f;
                *w.pointVars.value1 = *w.pointVars.value2 = 0.01 * k;
                *w.pointVars.x = *w.pointVars.y = 0.5;
                *w.pointVars.r = *w.frameVars.r;
                *w.pointVars.g = *w.frameVars.g;
                *w.pointVars.b = *w.frameVars.b;
                *w.pointVars.a = *w.frameVars.a;
                if (w.perPointCode) w.perPointCode->run();
                x += float(*w.pointVars.x);
            }
            benchmark::DoNotOptimize(x);
        }
        for (CustomShape& s : current.shapes) {
            for (int k = 0; k < s.num_inst; ++k) {
                s.loadVariables(engine, current.frameVars.q, k);
                if (s.perFrameCode) s.perFrameCode->run();
                benchmark::DoNotOptimize(*s.vars.x);
            }
        }
    }
};

// The draw calls of the same vertex counts from ready arrays: per wave a line strip of
// 1023 vertices, per instance a fan of 24 triangles and an outline of 24 segments (four
// for the thick shape), and the waveform's closed circle smoothed to 481 vertices.
struct BareDraws {
    std::vector<ColorVertex> line = std::vector<ColorVertex>(1023);
    std::vector<ColorVertex> fan = std::vector<ColorVertex>(kShapeSides + 2);
    std::vector<TexturedVertex> texturedFan = std::vector<TexturedVertex>(kShapeSides + 2);

    BareDraws() {
        for (size_t i = 0; i < line.size(); ++i) {
            line[i] = {-1.0f + 2.0f * float(i) / 1022.0f,
                       0.3f * std::sin(float(i) * 0.1f),
                       0,
                       1,
                       1,
                       1,
                       0.8f};
        }
        for (size_t i = 1; i < fan.size(); ++i) {
            const float a = 6.2831853f * float(i - 1) / kShapeSides;
            fan[i] = {0.05f * std::cos(a), 0.05f * std::sin(a), 0, 1, 0, 0, 1};
            texturedFan[i] = {fan[i].x,
                              fan[i].y,
                              0,
                              1,
                              1,
                              1,
                              1,
                              0.5f + std::cos(a) * 0.5f,
                              0.5f + std::sin(a) * 0.5f};
        }
        fan[0] = {0, 0, 0, 1, 0, 0, 1};
        texturedFan[0] = {0, 0, 0, 1, 1, 1, 1, 0.5f, 0.5f};
    }

    void draw(RenderContext& rc) {
        rc.setPixelShader(&rc.fixedPixelShader(2));
        for (int s = 0; s < kShapeCount; ++s) {
            for (int k = 0; k < kInstances; ++k) {
                if (s == 0) {
                    rc.draw(PrimitiveType::triangleFan, kShapeSides, texturedFan.data(),
                            sizeof(TexturedVertex));
                } else {
                    rc.draw(PrimitiveType::triangleFan, kShapeSides, fan.data(),
                            sizeof(ColorVertex));
                }
                for (int copy = 0; copy < (s == 1 ? 4 : 1); ++copy) {
                    rc.draw(PrimitiveType::lineStrip, kShapeSides, fan.data() + 1,
                            sizeof(ColorVertex));
                }
            }
        }
        for (int w = 0; w < kWaveCount; ++w) {
            rc.draw(PrimitiveType::lineStrip, 1022, line.data(), sizeof(ColorVertex));
        }
        rc.draw(PrimitiveType::lineStrip, 480, line.data(), sizeof(ColorVertex));
    }
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Manual time: the drawables' calls on this thread per frame, the GL work finished
// outside it. Counters: programs_ms (programs alone), drawing_ms (the rest), bare_ms (the
// bare draw calls), drawing_vs_bare, and finished_ms (drawables with the GL work done).
void BM_Drawables(benchmark::State& state) {
    Bench b;
    if (!b.setUp()) {
        state.SkipWithError("no GL device or the preset did not load");
        return;
    }
    BareDraws bare;
    int frame = 0;
    double total = 0, programs = 0, bareTotal = 0, finished = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        b.prepareFrame(frame++);
        const DrawableInputs in = b.inputs();
        auto start = Clock::now();
        drawCustomShapes(in);
        drawCustomWaves(in);
        drawWaveform(in);
        const double ms = msSince(start);
        b.device.context().finish();
        finished += msSince(start);
        state.SetIterationTime(ms / 1000.0);
        total += ms;

        start = Clock::now();
        b.runPrograms();
        programs += msSince(start);

        b.prepareFrame(frame);
        start = Clock::now();
        bare.draw(b.rc);
        bareTotal += msSince(start);
        b.device.context().finish();
        ++frames;
    }
    const double n = double(std::max<int64_t>(frames, 1));
    state.counters["programs_ms"] = programs / n;
    state.counters["drawing_ms"] = (total - programs) / n;
    state.counters["bare_ms"] = bareTotal / n;
    state.counters["drawing_vs_bare"] = bareTotal > 0 ? (total - programs) / bareTotal : 0;
    state.counters["finished_ms"] = finished / n;
}
BENCHMARK(BM_Drawables)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace vortelle

BENCHMARK_MAIN();

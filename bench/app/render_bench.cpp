// `vortelle render` to an H.264 file at 1280 x 720 and 60 frames per second,
// with the demo track and two shipped presets held all along: one with warp
// and composite shaders and one with the fixed passes only. The reference is
// real time: each run prints its speed as a multiple of it (the goal is at
// least 2x) and where the time went, per frame: drawing and read-back on the
// render thread, colour conversion and encoding on their own threads, and
// the render thread's wait for those threads to take a frame. Beside each,
// the same frames drawn with nothing read back or encoded: the share of the
// render's time that the pipeline does not hide.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio_file.h"
#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "host/audio_intake.h"
#include "host/render_loop.h"
#include "render_job.h"

namespace vortelle::app {
namespace {

constexpr int kFrames = 240;  // four seconds of video

void renderVideo(benchmark::State& state, const char* preset) {
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("vortelle-render-bench-" + std::to_string(::getpid()) + ".mp4"))
                                .string();
    RenderOptions options;
    options.audioPath = VORTELLE_SOURCE_DIR "/data/demo.wav";
    options.videoPath = out;
    options.overwrite = true;
    options.quiet = true;
    options.frames = kFrames;
    options.firstPreset = std::string(VORTELLE_SOURCE_DIR "/data/presets/") + preset;
    RenderTimings spent;
    for (auto _ : state) {
        if (runRender(options, &spent) != 0) {
            state.SkipWithError("the render failed");
            break;
        }
        state.SetIterationTime(spent.wall);
    }
    std::filesystem::remove(out);
    const double perFrame = 1000.0 / static_cast<double>(kFrames);
    state.counters["x_real_time"] = kFrames / 60.0 / spent.wall;
    state.counters["draw_ms"] = spent.drawing * perFrame;
    state.counters["read_ms"] = spent.readBack * perFrame;
    state.counters["convert_ms"] = spent.writer.conversion * perFrame;
    state.counters["encode_ms"] = spent.writer.encoding * perFrame;
    state.counters["wait_ms"] = spent.handOver * perFrame;
}

// The render loop alone, as `vortelle render` drives it, on the same audio.
void drawOnly(benchmark::State& state, const char* preset) {
    DecodedAudio audio;
    std::string error;
    if (!decodeAudioFile(VORTELLE_SOURCE_DIR "/data/demo.wav", audio, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::int64_t period = audio.sampleRate / 60;
    double wall = 0.0;
    for (auto _ : state) {
        VirtualClock clock(1.0 / 60.0);
        AudioIntake intake;
        auto engine = std::make_unique<CPlugin>();
        RenderLoop loop(*engine, clock, intake);
        RenderLoopConfig config{.dataFolder = VORTELLE_SOURCE_DIR "/",
                                .renderWidth = 1280,
                                .renderHeight = 720,
                                .seed = 1u,
                                .shareOutput = false,
                                .waitForWholePresetList = true};
        config.options.firstPreset = std::string(VORTELLE_SOURCE_DIR "/data/presets/") + preset;
        config.options.automaticChanges = false;
        if (!loop.start(config)) {
            state.SkipWithError(loop.error().c_str());
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFrames; ++frame) {
            intake.submit(&audio.samples[static_cast<size_t>(frame * period) * 2],
                          static_cast<std::int32_t>(period), audio.sampleRate);
            loop.turn({.hostReady = true});
        }
        // Turns only flush an unshared surface; the last frames are still drawing.
        loop.device().context().finish();
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        loop.stop();
    }
    state.counters["x_real_time"] = kFrames / 60.0 / wall;
    state.counters["draw_ms"] = wall * 1000.0 / kFrames;
}

constexpr const char* kShaderPreset = "vortelle - ember spiral.vort";
constexpr const char* kFixedPassPreset = "vortelle - quiet grid.vort";

void BM_ShaderPreset(benchmark::State& state) { renderVideo(state, kShaderPreset); }
void BM_ShaderPresetDrawingOnly(benchmark::State& state) { drawOnly(state, kShaderPreset); }
void BM_FixedPassPreset(benchmark::State& state) { renderVideo(state, kFixedPassPreset); }
void BM_FixedPassPresetDrawingOnly(benchmark::State& state) { drawOnly(state, kFixedPassPreset); }

BENCHMARK(BM_ShaderPreset)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ShaderPresetDrawingOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FixedPassPreset)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FixedPassPresetDrawingOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vortelle::app

BENCHMARK_MAIN();

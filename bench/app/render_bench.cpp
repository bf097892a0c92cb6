// `vortelle render` to an H.264 file at 60 frames per second, 1280 x 720 and
// 1920 x 1080, with the demo track and two shipped presets held all along:
// one with warp and composite shaders and one with the fixed passes only. The
// reference is real time: each run prints its speed as a multiple of it (the
// goal is at least 2x at 720p, 1x at 1080p) and where the time went, per
// frame: drawing, the colour conversion with the start of the read-back and
// the wait for it on the render thread, conversion (or the copy into the
// encoder's picture) and encoding on their own threads, the render thread's
// wait for those threads to take a frame, and the CPU time of the whole
// process. Each size runs twice: colours converted on the device (what
// renders do) and on the CPU from RGBA read back, with the rasteriser's and
// the encoder's own thread counts (how they did it before).
// Beside them, the same frames drawn with nothing read back or encoded, the
// ceiling. BM_Budget splits the cores between the rasteriser's threads and
// the encoder's at 720p. Runs are long and the machine is shared, so compare
// runs of one process, alternated (--benchmark_enable_random_interleaving).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio_file.h"
#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "host/audio_intake.h"
#include "host/render_loop.h"
#include "render_budget.h"
#include "render_job.h"

namespace vortelle::app {
namespace {

constexpr int kFrames = 240;  // four seconds of video

double processCpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct VideoRun {
    const char* preset;
    int width = 1280;
    int height = 720;
    bool cpuConversion = false;
    std::optional<int> drawThreads = {};
    std::optional<int> encodeThreads = {};
};

void renderVideo(benchmark::State& state, const VideoRun& run) {
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("vortelle-render-bench-" + std::to_string(::getpid()) + ".mp4"))
                                .string();
    RenderOptions options;
    options.audioPath = VORTELLE_SOURCE_DIR "/data/demo.wav";
    options.videoPath = out;
    options.overwrite = true;
    options.quiet = true;
    options.frames = kFrames;
    options.width = run.width;
    options.height = run.height;
    options.firstPreset = std::string(VORTELLE_SOURCE_DIR "/data/presets/") + run.preset;
    options.cpuColourConversion = run.cpuConversion;
    options.drawThreads = run.drawThreads;
    options.encodeThreads = run.encodeThreads;
    if (run.cpuConversion) {
        // All as renders had it before: the drivers' own thread counts too.
        options.drawThreads = static_cast<int>(std::thread::hardware_concurrency());
        options.encodeThreads = 0;
    }
    RenderTimings spent;
    double cpu = 0.0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        if (runRender(options, &spent) != 0) {
            state.SkipWithError("the render failed");
            break;
        }
        cpu = processCpuSeconds() - cpuBefore;
        state.SetIterationTime(spent.wall);
    }
    std::filesystem::remove(out);
    const double perFrame = 1000.0 / static_cast<double>(kFrames);
    state.counters["x_real_time"] = kFrames / 60.0 / spent.wall;
    state.counters["draw_ms"] = spent.drawing * perFrame;
    state.counters["read_start_ms"] = spent.readStart * perFrame;
    state.counters["read_wait_ms"] = spent.readWait * perFrame;
    state.counters["convert_ms"] = spent.writer.conversion * perFrame;
    state.counters["encode_ms"] = spent.writer.encoding * perFrame;
    state.counters["wait_ms"] = spent.handOver * perFrame;
    state.counters["cpu_ms"] = cpu * perFrame;
}

// The render loop alone, as `vortelle render` drives it, on the same audio.
void drawOnly(benchmark::State& state, const char* preset, int width, int height) {
    DecodedAudio audio;
    std::string error;
    if (!decodeAudioFile(VORTELLE_SOURCE_DIR "/data/demo.wav", audio, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The rasteriser's threads as a render has them.
    setDrawThreads(defaultThreadBudget(std::thread::hardware_concurrency()).draw, false);
    const std::int64_t period = audio.sampleRate / 60;
    double wall = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        VirtualClock clock(1.0 / 60.0);
        AudioIntake intake;
        auto engine = std::make_unique<CPlugin>();
        RenderLoop loop(*engine, clock, intake);
        RenderLoopConfig config{.dataFolder = VORTELLE_SOURCE_DIR "/",
                                .renderWidth = width,
                                .renderHeight = height,
                                .seed = 1u,
                                .shareOutput = false,
                                .waitForWholePresetList = true};
        config.options.firstPreset = std::string(VORTELLE_SOURCE_DIR "/data/presets/") + preset;
        config.options.automaticChanges = false;
        if (!loop.start(config)) {
            state.SkipWithError(loop.error().c_str());
            break;
        }
        const double cpuBefore = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFrames; ++frame) {
            intake.submit(&audio.samples[static_cast<size_t>(frame * period) * 2],
                          static_cast<std::int32_t>(period), audio.sampleRate);
            loop.turn({.hostReady = true});
        }
        // Turns only flush an unshared surface; the last frames are still drawing.
        loop.device().context().finish();
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = processCpuSeconds() - cpuBefore;
        state.SetIterationTime(wall);
        loop.stop();
    }
    state.counters["x_real_time"] = kFrames / 60.0 / wall;
    state.counters["draw_ms"] = wall * 1000.0 / kFrames;
    state.counters["cpu_ms"] = cpu * 1000.0 / kFrames;
}

constexpr const char* kShaderPreset = "vortelle - ember spiral.vort";
constexpr const char* kFixedPassPreset = "vortelle - quiet grid.vort";

// Arguments: width, height, and 1 for the CPU's colour conversion.
void BM_ShaderPreset(benchmark::State& state) {
    renderVideo(state, {.preset = kShaderPreset,
                        .width = static_cast<int>(state.range(0)),
                        .height = static_cast<int>(state.range(1)),
                        .cpuConversion = state.range(2) != 0});
}
void BM_FixedPassPreset(benchmark::State& state) {
    renderVideo(state, {.preset = kFixedPassPreset,
                        .width = static_cast<int>(state.range(0)),
                        .height = static_cast<int>(state.range(1)),
                        .cpuConversion = state.range(2) != 0});
}
void BM_ShaderPresetDrawingOnly(benchmark::State& state) {
    drawOnly(state, kShaderPreset, static_cast<int>(state.range(0)),
             static_cast<int>(state.range(1)));
}
void BM_FixedPassPresetDrawingOnly(benchmark::State& state) {
    drawOnly(state, kFixedPassPreset, static_cast<int>(state.range(0)),
             static_cast<int>(state.range(1)));
}
// Arguments: the rasteriser's threads and the encoder's (0: its own choice),
// the shader preset at 720p.
void BM_Budget(benchmark::State& state) {
    renderVideo(state, {.preset = kShaderPreset,
                        .drawThreads = static_cast<int>(state.range(0)),
                        .encodeThreads = static_cast<int>(state.range(1))});
}

void videoSizes(benchmark::internal::Benchmark* b) {
    for (const auto& size : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        for (int cpu : {0, 1}) b->Args({size.first, size.second, cpu});
    }
    b->ArgNames({"w", "h", "cpu"})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}
void drawingSizes(benchmark::internal::Benchmark* b) {
    b->Args({1280, 720})->Args({1920, 1080})->ArgNames({"w", "h"});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}
void budgets(benchmark::internal::Benchmark* b) {
    for (int draw : {4, 8, 12, 15}) {
        for (int encode : {2, 4, 0}) b->Args({draw, encode});
    }
    b->ArgNames({"draw", "encode"})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

BENCHMARK(BM_ShaderPreset)->Apply(videoSizes);
BENCHMARK(BM_ShaderPresetDrawingOnly)->Apply(drawingSizes);
BENCHMARK(BM_FixedPassPreset)->Apply(videoSizes);
BENCHMARK(BM_FixedPassPresetDrawingOnly)->Apply(drawingSizes);
BENCHMARK(BM_Budget)->Apply(budgets);

}  // namespace
}  // namespace vortelle::app

BENCHMARK_MAIN();

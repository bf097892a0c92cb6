// `vortelle render` to an H.264 file at 1280 x 720 and 60 frames per second,
// with the demo track and two shipped presets held all along: one with warp
// and composite shaders and one with the fixed passes only. The reference is
// real time: each run prints its speed as a multiple of it (the goal is at
// least 2x) and where the time went, per frame: drawing and read-back on the
// render thread, colour conversion and encoding on their own threads, and
// the render thread's wait for those threads to take a frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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

void BM_ShaderPreset(benchmark::State& state) {
    renderVideo(state, "vortelle - ember spiral.vort");
}
void BM_FixedPassPreset(benchmark::State& state) {
    renderVideo(state, "vortelle - quiet grid.vort");
}

BENCHMARK(BM_ShaderPreset)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FixedPassPreset)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vortelle::app

BENCHMARK_MAIN();

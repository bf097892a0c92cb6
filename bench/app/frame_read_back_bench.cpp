// What taking a drawn frame out of the device costs an offline render, per
// frame, at 1280 x 720 and 1920 x 1080: the device's colour conversion into
// 4:2:0 (video, way 0) and into rounded RGB bytes (pictures, way 1), each read back
// through the two-buffer reader as the sinks do, against the ways renders
// took before: the float surface read as RGBA8 through the reader (the
// device's blit rounding it) for the CPU's colour conversion, and the floats
// themselves read at once for pictures. A clear of the surface stands in for
// the frame, so each read waits for fresh work; the clear alone (way 4) is
// the floor. cpu_ms is the CPU time of the whole process (the rasteriser's
// threads too) a frame.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <optional>
#include <vector>

#include "frame_sink.h"
#include "platform/gfx/gfx.h"

namespace vortelle::app {
namespace {

double processCpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

enum Way { kDeviceYuv420, kDeviceRgb8, kBlitRgba8, kFloatsAtOnce, kClearOnly };

void BM_FrameReadBack(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const Way way = static_cast<Way>(state.range(2));
    gfx::Device device;
    gfx::Texture surface = device.makeTexture(
        {.width = width, .height = height, .format = gfx::Format::rgba32f, .renderTarget = true});
    if (!device.valid() || !surface.valid()) {
        state.SkipWithError(device.error().c_str());
        return;
    }
    gfx::Context& context = device.context();
    FrameReadBack readBack;
    std::optional<FrameLayout> layout;
    if (way == kDeviceYuv420) layout = FrameLayout::yuv420;
    if (way == kDeviceRgb8) layout = FrameLayout::rgb8;
    if (way != kFloatsAtOnce && way != kClearOnly &&
        !readBack.attach(device, width, height, layout)) {
        state.SkipWithError(readBack.error().c_str());
        return;
    }
    std::vector<std::uint8_t> bytes;
    float shade = 0.0f;
    const auto frame = [&] {
        shade = shade > 1.0f ? 0.0f : shade + 0.01f;
        const float rgba[4] = {shade, 0.5f, 1.5f, 1.0f};
        context.setRenderTarget(&surface);
        context.clearRenderTarget(rgba);
        if (way == kClearOnly) {
            context.finish();
            return;
        }
        if (way == kFloatsAtOnce) {
            benchmark::DoNotOptimize(context.readRgba32f(surface));
            return;
        }
        readBack.begin(device, surface);
        if (readBack.full()) readBack.finish(device, bytes);
    };
    frame();  // the first draw generates the pass's code
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) frame();
    state.counters["cpu_ms"] = benchmark::Counter((processCpuSeconds() - cpuBefore) * 1000.0,
                                                  benchmark::Counter::kAvgIterations);
    while (readBack.pending() > 0) readBack.finish(device, bytes);
    readBack.reset();
}

void ways(benchmark::internal::Benchmark* b) {
    for (const auto& size : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        for (int way : {kDeviceYuv420, kBlitRgba8, kDeviceRgb8, kFloatsAtOnce, kClearOnly}) {
            b->Args({size.first, size.second, way});
        }
    }
    b->ArgNames({"w", "h", "way"})->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
}

BENCHMARK(BM_FrameReadBack)->Apply(ways);

}  // namespace
}  // namespace vortelle::app

BENCHMARK_MAIN();

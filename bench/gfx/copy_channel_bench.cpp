// What sharing a finished 1280 x 720 float frame with another device costs where the
// texels are copied (the copy channel on Direct3D 11 under Wine, the copy through a buffer
// between EGL displays on GL), on each side: the render thread's flush with and without a
// shared output, and the host thread taking the newest frame in, beside copying the same
// bytes once in memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/gfx/gfx.h"

namespace {

using namespace vortelle::gfx;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Producer {
    Device device;
    Texture output;
    float shade = 0;

    explicit Producer(bool shareable)
        : output(device.makeTexture({.width = kWidth,
                                     .height = kHeight,
                                     .format = Format::rgba32f,
                                     .renderTarget = true,
                                     .shareable = shareable})) {}
    // A new frame: the clear stands in for the drawing.
    void draw() {
        shade = shade > 1 ? 0 : shade + 0.01f;
        const float rgba[4] = {shade, 0.5f, 1.5f, 1.0f};
        device.context().setRenderTarget(&output);
        device.context().clearRenderTarget(rgba);
    }
};

// The host side: another device, on another EGL display on GL so that it takes copies.
struct Host {
    Device device{{.platform = EglPlatform::device}};
    Texture opened;
    explicit Host(const Texture& output)
        : opened(device.openSharedTexture(output.sharedHandle())) {}
};

bool usable(benchmark::State& state, Producer& p, Host* h) {
    if (!p.device.valid() || !p.output.valid()) {
        state.SkipWithError(p.device.error().c_str());
        return false;
    }
    if (h && (!h->opened.valid() || h->opened.shareKind() != ShareKind::copy)) {
        state.SkipWithError(h->opened.valid() ? "the texels are shared, not copied"
                                              : h->device.error().c_str());
        return false;
    }
    return true;
}

// The reference for the render thread: a frame flushed that no one shares. finish(), so
// that both this and the shared flush (which waits for its copy) count the whole frame.
void BM_RenderFlushUnshared(benchmark::State& state) {
    Producer p(false);
    if (!usable(state, p, nullptr)) return;
    for (auto _ : state) {
        p.draw();
        p.device.context().finish();
    }
}

// The render thread's side of the share: the frame, its copy out and its publication.
void BM_RenderFlushShared(benchmark::State& state) {
    Producer p(true);
    Host h(p.output);
    if (!usable(state, p, &h)) return;
    for (auto _ : state) {
        p.draw();
        p.device.context().finish();
    }
}

// The host thread's side: the newest frame taken in and uploaded to its own texture.
// Arg 0: the host thread's call alone; 1: until a draw has sampled the texture (a blit
// into one texel, which costs next to nothing itself) and the GPU is done, since a driver
// may upload the texels only when a draw first reads them.
void BM_HostRefresh(benchmark::State& state) {
    Producer p(true);
    Host h(p.output);
    if (!usable(state, p, &h)) return;
    const bool draw = state.range(0) != 0;
    Texture texel = h.device.makeTexture(
        {.width = 1, .height = 1, .format = Format::rgba32f, .renderTarget = true});
    for (auto _ : state) {
        state.PauseTiming();
        p.draw();
        p.device.context().flush();
        state.ResumeTiming();
        h.device.refreshShared(h.opened);
        if (draw) {
            h.device.context().blit(h.opened, texel);
            h.device.context().finish();
        }
    }
}

// The reference: the frame's bytes copied once in memory.
void BM_MemoryCopyRgba32f(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(kWidth) * kHeight * 16, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
}

}  // namespace

BENCHMARK(BM_MemoryCopyRgba32f)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFlushUnshared)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_RenderFlushShared)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_HostRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_MAIN();

// What taking a finished 1280 x 720 frame out of the device costs, on whichever device
// layer is built (GL on Linux, Direct3D 11 under Wine): a float target read back as bytes
// at once and through the two-copy pixel reader, beside copying the same bytes in memory,
// the floor of any read-back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/gfx/gfx.h"

namespace {

using namespace vortelle::gfx;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Frame {
    Device device;
    Texture target = device.makeTexture(
        {.width = kWidth, .height = kHeight, .format = Format::rgba32f, .renderTarget = true});
    float shade = 0;

    bool valid(benchmark::State& state) {
        if (device.valid() && target.valid()) return true;
        state.SkipWithError(device.error().c_str());
        return false;
    }
    // A new frame: the clear stands in for the drawing.
    void draw() {
        shade = shade > 1 ? 0 : shade + 0.01f;
        const float rgba[4] = {shade, 0.5f, 1.5f, 1.0f};
        device.context().setRenderTarget(&target);
        device.context().clearRenderTarget(rgba);
    }
};

void BM_ReadRgba8(benchmark::State& state) {
    Frame f;
    if (!f.valid(state)) return;
    for (auto _ : state) {
        f.draw();
        benchmark::DoNotOptimize(f.device.context().readRgba8(f.target));
    }
}

// Arg 0: read as bytes (converted from the floats); 1: as the floats themselves, which
// shows what the conversion costs apart from the transfer.
void BM_PixelReader(benchmark::State& state) {
    Frame f;
    if (!f.valid(state)) return;
    const Format format = state.range(0) ? Format::rgba32f : Format::rgba8;
    PixelReader reader =
        f.device.makePixelReader({.width = kWidth, .height = kHeight, .format = format});
    std::vector<uint8_t> pixels;
    Context& ctx = f.device.context();
    f.draw();
    ctx.beginRead(reader, f.target);
    for (auto _ : state) {
        f.draw();
        ctx.beginRead(reader, f.target);
        ctx.finishRead(reader, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    ctx.finishRead(reader, pixels);
}

// A float frame and a byte picture of the same size read two by two through one reader,
// as a tool that takes both out would: each of the reader's two buffers then sees the
// format change at every copy, which shows what that change costs.
void BM_PixelReaderAlternatingFormats(benchmark::State& state) {
    Frame f;
    if (!f.valid(state)) return;
    Texture bytes =
        f.device.makeTexture({.width = kWidth, .height = kHeight, .renderTarget = true});
    PixelReader reader = f.device.makePixelReader({.width = kWidth, .height = kHeight});
    std::vector<uint8_t> pixels;
    Context& ctx = f.device.context();
    int frame = 0;
    f.draw();
    ctx.beginRead(reader, f.target);
    for (auto _ : state) {
        f.draw();
        ctx.beginRead(reader, (frame++ / 2) % 2 ? bytes : f.target);
        ctx.finishRead(reader, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    ctx.finishRead(reader, pixels);
}

// The reference: the same bytes copied once in memory.
void BM_MemoryCopyRgba8(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(kWidth) * kHeight * 4, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
}

}  // namespace

BENCHMARK(BM_MemoryCopyRgba8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRgba8)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PixelReader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PixelReaderAlternatingFormats)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_MAIN();

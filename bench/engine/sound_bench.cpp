// One frame of sound work (shell stage, alignment, engine stage) and the
// transform alone, against FFTW's 1,024-point real transform in the same
// run. After the runs the ratios are printed: the frame against its 100 us
// budget and the transform against FFTW (bare, and with the same windowing
// and magnitudes around it).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/timing_reporter.h"
#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "sound_parts.h"

namespace {

using namespace vortelle;

// Setup stays outside the timed loop. The engine keeps its state from frame to frame, and the
// clock is declared first so that it outlives the engine using it.
void BM_SoundFrame(benchmark::State& state) {
    VirtualClock clock;
    CPlugin engine;
    engine.setClockSource(clock);
    engine.initShell("", nullptr);
    engine.setupShellTransform(1.0f);
    const auto blocks = makeBlocks();
    size_t i = 0;
    for (auto _ : state) {
        engine.runShellSound(blocks[i++ % blocks.size()]);
        engine.renderFrame(0);
        benchmark::DoNotOptimize(engine.sound.bass);
    }
}
BENCHMARK(BM_SoundFrame);

// Owns the buffers and the plan tied to them. Members are initialised in order, so both buffers
// exist when the constructor body plans. A real transform of 1024 points gives 1024 / 2 + 1 = 513
// complex values.
struct FftwPlan {
    float* in = fftwf_alloc_real(1024);
    fftwf_complex* out = fftwf_alloc_complex(513);
    fftwf_plan plan = nullptr;
    FftwPlan() {
        plan = fftwf_plan_dft_r2c_1d(1024, in, out, FFTW_MEASURE);
        // Planning with FFTW_MEASURE overwrites the buffers, so the input can only be zeroed
        // afterwards.
        for (int n = 0; n < 1024; ++n) in[n] = 0.0f;
    }
    ~FftwPlan() {
        fftwf_destroy_plan(plan);
        fftwf_free(out);
        fftwf_free(in);
    }
};

// FFTW's real transform alone, on a prepared buffer.
void BM_FftwReal1024(benchmark::State& state) {
    FftwPlan p;
    const auto in = makeInput();
    // Samples 576 to 1023 keep the zeros from the constructor. One fill is enough, because this
    // out-of-place transform leaves its input intact.
    for (int n = 0; n < 576; ++n) p.in[n] = in[n];
    for (auto _ : state) {
        fftwf_execute(p.plan);
        benchmark::DoNotOptimize(p.out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FftwReal1024);

// FFTW doing the whole job of our transform: envelope, padding, magnitudes.
void BM_FftwSameJob(benchmark::State& state) {
    FftwPlan p;
    // Supplies only the envelope and equalisation tables; its own transform is not run here.
    FrequencyTransform tables;
    tables.setup(1.0f);
    const auto in = makeInput();
    const float* env = tables.envelope().data();
    const float* eq = tables.equalisation().data();
    std::vector<float> out(512);
    for (auto _ : state) {
        for (int n = 0; n < 576; ++n) p.in[n] = in[n] * env[n];
        // The padding is written again in each iteration so that its cost counts as part of the
        // job.
        for (int n = 576; n < 1024; ++n) p.in[n] = 0.0f;
        fftwf_execute(p.plan);
        // Takes bins 0 to 511 and leaves out the last of the 513, matching the 512 values
        // BM_Transform asks for. With eq at 1, a bin of (3, 4) gives 5.
        for (int k = 0; k < 512; ++k) {
            out[k] = eq[k] * std::sqrt(p.out[k][0] * p.out[k][0] + p.out[k][1] * p.out[k][1]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FftwSameJob);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize() has already removed the flags it knows, so whatever is left is an error and
    // ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vortelle::bench::TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ns = [&](const char* name) { return reporter.nanoseconds(name); };
    // A filtered or failed benchmark reads as 0 ns, so each ratio is printed only when its runs
    // exist; otherwise it could divide by zero.
    auto have = [&](const char* name) { return reporter.has(name); };
    std::printf("\n");
    if (have("BM_SoundFrame")) {
        // The budget of 100 us is 100,000 ns: a frame of 25,000 ns prints as 0.250.
        std::printf("sound frame: %.0f ns, %.3f of the 100 us budget\n", ns("BM_SoundFrame"),
                    ns("BM_SoundFrame") / 100000.0);
    }
    if (have("BM_Transform") && have("BM_FftwReal1024")) {
        // Above 1 means our transform is slower: 3,000 ns against 2,000 ns prints 1.50x.
        std::printf("transform / FFTW real transform alone: %.2fx\n",
                    ns("BM_Transform") / ns("BM_FftwReal1024"));
    }
    if (have("BM_Transform") && have("BM_FftwSameJob")) {
        std::printf("transform / FFTW doing the same job:   %.2fx\n",
                    ns("BM_Transform") / ns("BM_FftwSameJob"));
    }
    benchmark::Shutdown();
    return 0;
}

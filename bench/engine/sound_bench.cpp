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
#include <random>
#include <string>
#include <vector>

#include "common/timing_reporter.h"
#include "engine/clock_source.h"
#include "engine/frequency_transform.h"
#include "engine/plugin.h"
#include "engine/sound_analysis.h"
#include "engine/wave_alignment.h"

namespace {

using namespace vortelle;

// A few different music-like blocks so alignment and smoothing do real work.
std::vector<AudioBlock> makeBlocks() {
    // The fixed seed makes each call return the same eight blocks, so the benchmarks that call
    // this work on equal input.
    std::mt19937 rng(99);
    std::normal_distribution<double> noise(0.0, 6.0);
    std::vector<AudioBlock> blocks(8);
    for (size_t b = 0; b < blocks.size(); ++b) {
        for (int n = 0; n < 576; ++n) {
            // Time runs on across blocks, block 1 starting at 576, so the sines continue from one
            // block to the next. Only the wrap from the last block to the first makes them jump.
            const double t = b * 576 + n;
            const double v = 60 * std::sin(t * 0.013) + 25 * std::sin(t * 0.21) + noise(rng);
            // Clamping comes first so that the rounded value fits a signed byte. The byte is then
            // stored by its bit pattern, -1 as 255, and readers cast it back to int8_t.
            blocks[b][n] = static_cast<std::uint8_t>(
                static_cast<std::int8_t>(std::lround(std::clamp(v, -128.0, 127.0))));
        }
    }
    return blocks;
}

std::vector<float> makeInput() {
    std::vector<float> in(576);
    for (int n = 0; n < 576; ++n) in[n] = static_cast<float>(70 * std::sin(n * 0.05) + (n % 7));
    return in;
}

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

void BM_ShellStage(benchmark::State& state) {
    SoundData sound;
    sound.resetShellStage();
    FrequencyTransform t;
    t.setup(1.0f);
    const auto blocks = makeBlocks();
    size_t i = 0;
    for (auto _ : state) {
        // One block serves as both audio inputs, while sound carries its state over from the
        // previous iteration.
        const AudioBlock& b = blocks[i++ % blocks.size()];
        runShellStage(sound, t, b.data(), b.data(), 60.0f);
        benchmark::DoNotOptimize(sound.imm);
    }
}
BENCHMARK(BM_ShellStage);

void BM_Alignment(benchmark::State& state) {
    WaveAligner aligner;
    aligner.reset();
    const auto blocks = makeBlocks();
    std::vector<WaveBlock> waves(blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b) {
        // The bytes are turned back into signed samples here, before timing starts.
        for (int n = 0; n < 576; ++n) waves[b][n] = static_cast<std::int8_t>(blocks[b][n]);
    }
    size_t i = 0;
    for (auto _ : state) {
        // align() gets fresh copies, so whatever it does to them cannot change the input of later
        // rounds. The copying is part of the measured time.
        WaveBlock l = waves[i % waves.size()];
        WaveBlock r = l;
        ++i;
        aligner.align(l, r);
        benchmark::DoNotOptimize(l);
    }
}
BENCHMARK(BM_Alignment);

void BM_EngineStage(benchmark::State& state) {
    SoundData sound;
    sound.resetShellStage();
    sound.resetEngineStage();
    FrequencyTransform t;
    t.setup(1.0f);
    const auto blocks = makeBlocks();
    // The wave is filled once, after both resets, and is not refilled between iterations.
    for (int n = 0; n < 576; ++n) sound.waveL[n] = static_cast<std::int8_t>(blocks[0][n]);
    sound.waveR = sound.waveL;
    for (auto _ : state) {
        runEngineStage(sound, t, 60.0f, 100);
        benchmark::DoNotOptimize(sound.bass);
    }
}
BENCHMARK(BM_EngineStage);

void BM_Transform(benchmark::State& state) {
    FrequencyTransform t;
    t.setup(1.0f);
    const auto in = makeInput();
    std::vector<float> out(512);
    for (auto _ : state) {
        t.transform(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat memory as read, so the writes to out cannot be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Transform);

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

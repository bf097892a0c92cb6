// The sound work of one frame in parts (transform, shell stage, alignment,
// engine stage), from the platform-free core alone, with inputs made by integer
// arithmetic so that they are the same on every platform. Included by one
// source of each benchmark program that runs them: sound_core_bench.cpp (built
// for Linux and Windows, which scripts/bench-windows compares) and
// sound_bench.cpp (with the whole frame and FFTW beside them).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/frequency_transform.h"
#include "engine/sound_analysis.h"
#include "engine/wave_alignment.h"

namespace {

using namespace vortelle;

// One channel of raw 8-bit sound, as the host hands it over.
using SoundBlock = std::array<std::uint8_t, kWaveSamples>;

// Music-like blocks from integer arithmetic alone, the same on every platform.
std::vector<SoundBlock> makeBlocks() {
    std::vector<SoundBlock> blocks(8);
    std::uint32_t state = 99;
    for (size_t b = 0; b < blocks.size(); ++b) {
        for (int n = 0; n < 576; ++n) {
            state = state * 1664525u + 1013904223u;
            const int t = static_cast<int>(b) * 576 + n;
            const int slow = (t % 480 < 240 ? t % 480 : 480 - t % 480) / 3 - 40;
            const int fast = (t % 30 < 15 ? t % 30 : 30 - t % 30) * 2 - 15;
            const int noise = static_cast<int>(state >> 28) - 8;
            const int v = std::clamp(slow + fast + noise, -128, 127);
            blocks[b][n] = static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
        }
    }
    return blocks;
}

std::vector<float> makeInput() {
    std::vector<float> in(576);
    for (int n = 0; n < 576; ++n) in[n] = static_cast<float>((n * 37) % 101 - 50 + (n % 7));
    return in;
}

void BM_Transform(benchmark::State& state) {
    FrequencyTransform t;
    t.setup(1.0f);
    const auto in = makeInput();
    std::vector<float> out(512);
    for (auto _ : state) {
        t.transform(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Transform);

void BM_TransformPlain(benchmark::State& state) {
    FrequencyTransform t;
    t.setup(1.0f);
    const auto in = makeInput();
    std::vector<float> out(512);
    for (auto _ : state) {
        t.transformPlain(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TransformPlain);

void BM_ShellStage(benchmark::State& state) {
    SoundData sound;
    sound.resetShellStage();
    FrequencyTransform t;
    t.setup(1.0f);
    const auto blocks = makeBlocks();
    size_t i = 0;
    for (auto _ : state) {
        const SoundBlock& b = blocks[i++ % blocks.size()];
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
        for (int n = 0; n < 576; ++n) waves[b][n] = static_cast<std::int8_t>(blocks[b][n]);
    }
    size_t i = 0;
    for (auto _ : state) {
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
    for (int n = 0; n < 576; ++n) sound.waveL[n] = static_cast<std::int8_t>(blocks[0][n]);
    sound.waveR = sound.waveL;
    for (auto _ : state) {
        runEngineStage(sound, t, 60.0f, 100);
        benchmark::DoNotOptimize(sound.bass);
    }
}
BENCHMARK(BM_EngineStage);

}  // namespace

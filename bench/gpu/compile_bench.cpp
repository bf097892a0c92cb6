// Shader compile times through the engine's path: reading nothing, but assembling,
// compiling (HLSL -> SPIR-V -> GLSL), reflecting into a ConstantTable and creating
// the device object. The reference is the bare shader compiler on the same
// assembled source in the same run, so the ratio shows what the path adds (the
// constant buffers and the GL shader object).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "gpu/shader_build.h"
#include "gpu/shader_record.h"
#include "gpu/shader_sources.h"
#include "platform/gfx/gfx.h"
#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle {
namespace {

gfx::Device& device() {
    static gfx::Device d;
    return d;
}

const EngineShaderTexts& texts() {
    static EngineShaderTexts t = [] {
        EngineShaderTexts out;
        readEngineShaderTexts(std::string(VORTELLE_SOURCE_DIR) + "/", out);
        return out;
    }();
    return t;
}

std::string lines(std::string text) {
    for (char& c : text)
        if (c == '\n') c = kLineSeparator;
    return text;
}

// A warp and a composite body of the kind presets carry: a few samples of the image,
// noise and blur, some arithmetic on the audio levels and a rotation.
const std::string& typicalWarp() {
    static const std::string s = lines(R"(shader_body
{
    float2 d = (uv - 0.5) * aspect.xy;
    float3 n = tex2D(sampler_noise_hq, uv * 0.5 + time * 0.01).xyz - 0.5;
    float2 uv2 = uv + n.xy * 0.004 * (1 + bass_att);
    ret = tex2D(sampler_main, uv2).xyz;
    ret += (ret - GetBlur1(uv)) * 0.3;
    ret -= 0.004 + 0.02 * lum(GetBlur2(uv_orig));
    float3 p = mul(float4(d, 0.3, 1), rot_s1);
    ret += 0.02 * saturate(sin(p * 10 + q1)) * treb;
    ret *= 0.98;
}
)");
    return s;
}

const std::string& typicalComp() {
    static const std::string s = lines(R"(shader_body
{
    float3 img = tex2D(sampler_main, uv).xyz;
    float3 glow = GetBlur1(uv) * 0.6 + GetBlur3(uv) * 0.4;
    ret = img + glow * (0.5 + 0.5 * mid_att);
    ret *= hue_shader;
    ret = lerp(ret, 1 - ret, saturate(q2));
    ret = pow(saturate(ret), 0.9 + 0.1 * sin(ang * 3 + time));
}
)");
    return s;
}

// The body with a comment line of its own: a source the compiler's cache has not
// seen, for the benchmarks of a first compile.
std::string unseen(const std::string& body, int64_t n) {
    return body + kLineSeparator + "// unseen " + std::to_string(n);
}

std::string assembled(const std::string& body, ShaderKind kind) {
    std::string out;
    assembleShaderSource(texts().include, body, "PS", "ps_4_0_level_9_3", kind, out);
    return out;
}

// After the first iteration the translation comes from the compiler's cache, as it
// does when a device comes back; the GL shader objects are made anew each time.
void BM_EngineShaders(benchmark::State& state) {
    TextureCache cache;
    for (auto _ : state) {
        EngineShaders shaders;
        bool ok = compileEngineShaders(device(), texts(), {.cache = &cache}, shaders);
        if (!ok) state.SkipWithError("an engine shader did not compile");
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_EngineShaders)->Unit(benchmark::kMillisecond);

void BM_PresetPair(benchmark::State& state) {
    TextureCache cache;
    EngineShaders engine;
    compileEngineShaders(device(), texts(), {.cache = &cache}, engine);
    PresetShaderEnvironment env{.device = &device(),
                                .include = texts().include,
                                .fallbacks = &engine,
                                .params = {.cache = &cache},
                                .shaderLevel = 4};
    const bool seenBefore = state.range(0) != 0;
    int64_t n = 0;
    for (auto _ : state) {
        // The source holds views: the texts live here for the iteration.
        const std::string warp = seenBefore ? typicalWarp() : unseen(typicalWarp(), n);
        const std::string comp = seenBefore ? typicalComp() : unseen(typicalComp(), n);
        PresetShaderSource source{
            .warpText = warp, .compText = comp, .warpVersion = 3, .compVersion = 3};
        ++n;
        PresetShaders preset;
        compilePresetShaders(env, source, preset, false);
        if (preset.warp.table == engine.warpPs.table || preset.comp.table == engine.compPs.table)
            state.SkipWithError("a typical preset shader fell back");
        benchmark::DoNotOptimize(preset.warp.table);
    }
}
// 0: a preset compiled for the first time; 1: one seen before (the compiler's cache).
BENCHMARK(BM_PresetPair)->Arg(0)->Arg(1)->ArgName("seen_before")->Unit(benchmark::kMillisecond);

// The reference: the bare compiler on the same two assembled sources.
void BM_PresetPairCompilerOnly(benchmark::State& state) {
    const std::string warp = assembled(typicalWarp(), ShaderKind::warp);
    const std::string comp = assembled(typicalComp(), ShaderKind::composite);
    for (auto _ : state) {
        auto a = shader_compiler::compile(
            {.source = warp, .entry = "PS", .profile = "ps_4_0_level_9_3"});
        auto b = shader_compiler::compile(
            {.source = comp, .entry = "PS", .profile = "ps_4_0_level_9_3"});
        if (!a.ok || !b.ok) state.SkipWithError("the reference did not compile");
        benchmark::DoNotOptimize(a.code.glsl.data());
        benchmark::DoNotOptimize(b.code.glsl.data());
    }
}
BENCHMARK(BM_PresetPairCompilerOnly)->Unit(benchmark::kMillisecond);

// A body that fails: what a broken preset costs before its fallback is used.
void BM_BrokenPresetFallsBack(benchmark::State& state) {
    TextureCache cache;
    EngineShaders engine;
    compileEngineShaders(device(), texts(), {.cache = &cache}, engine);
    PresetShaderEnvironment env{.device = &device(),
                                .include = texts().include,
                                .fallbacks = &engine,
                                .params = {.cache = &cache},
                                .shaderLevel = 4};
    const std::string broken = lines("shader_body\n{\n    ret = undefined_name * 2;\n}\n");
    int64_t n = 0;
    for (auto _ : state) {
        const std::string text = unseen(broken, n++);
        PresetShaderSource source{
            .warpText = text, .compText = text, .warpVersion = 2, .compVersion = 2};
        PresetShaders preset;
        compilePresetShaders(env, source, preset, false);
        benchmark::DoNotOptimize(preset.warp.table);
    }
}
BENCHMARK(BM_BrokenPresetFallsBack)->Unit(benchmark::kMillisecond);

// The smallest body: what the include text and the wrapping cost on their own.
void BM_TrivialBody(benchmark::State& state) {
    const std::string body = lines("shader_body { ret = 1; }");
    int64_t n = 0;
    for (auto _ : state) {
        CompiledShaderObject out;
        bool ok = compileShader(device(), texts().include, unseen(body, n++), "PS",
                                "ps_4_0_level_9_3", ShaderKind::warp, out);
        if (!ok) state.SkipWithError("the trivial body did not compile");
        benchmark::DoNotOptimize(out.table);
    }
}
BENCHMARK(BM_TrivialBody)->Unit(benchmark::kMillisecond);

// The same body without the include text, to show what the include costs.
void BM_TrivialBodyWithoutInclude(benchmark::State& state) {
    const std::string body = lines("shader_body { ret = 1; }");
    int64_t n = 0;
    for (auto _ : state) {
        CompiledShaderObject out;
        bool ok = compileShader(device(), "", unseen(body, n++), "PS", "ps_4_0_level_9_3",
                                ShaderKind::warp, out);
        if (!ok) state.SkipWithError("the trivial body did not compile");
        benchmark::DoNotOptimize(out.table);
    }
}
BENCHMARK(BM_TrivialBodyWithoutInclude)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vortelle

BENCHMARK_MAIN();

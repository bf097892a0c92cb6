// Costs of the drawing layers on the GL device: HLSL of a typical preset pixel shader to
// its first finished draw (each iteration a different shader text, so no cache helps),
// and one full-screen textured pass against a bare full-screen copy (glBlitFramebuffer)
// of the same size in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/shader_compiler/shader_compiler.h"
#include "render/render_context.h"

namespace vortelle {
namespace {

using Clock = std::chrono::steady_clock;

// Mesa keeps compiled shaders on disk between runs; a second run would then measure
// cache look-ups instead of compiles.
const bool kNoShaderDiskCache = [] {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    return true;
}();

// What a preset warp shader looks like after wrapping: the usual samplers and constants
// in front, a body of a dozen statements. variant changes a constant in the text.
std::string presetShader(int variant) {
    char body[2048];
    std::snprintf(body, sizeof body, R"(
sampler sampler_main;
sampler sampler_fc_main;
sampler sampler_blur1;
sampler sampler_noise_lq;
sampler3D sampler_noisevol_hq;
float4 _c0, _c2, _c3, _c4, _c5, _c7, _c8, _c9;
float4 _qa, _qb;
float4x3 rot_s1, rot_d2;
float4 texsize_noise_lq;
#define uv _uv.xy
#define uv_orig _uv.zw
#define rad _rad_ang.x
#define ang _rad_ang.y
void PS(float4 _vDiffuse : COLOR, float4 _uv : TEXCOORD0, float2 _rad_ang : TEXCOORD1,
        out float4 _return_value : COLOR0)
{
    float3 ret = 0;
    float2 d = (uv - 0.5) * %d.%03d;
    float3 n = tex2D(sampler_noise_lq, uv * texsize_noise_lq.xy * 0.01 + _c2.x * 0.1).xyz;
    float2 uv2 = uv + d * 0.01 * (n.xy - 0.5) + float2(cos(ang), sin(ang)) * rad * 0.002;
    ret = tex2D(sampler_main, uv2).xyz * 0.9;
    ret += tex2D(sampler_fc_main, uv_orig).xyz * 0.05;
    float3 blur = tex2D(sampler_blur1, uv).xyz * _c5.x + _c5.y;
    ret += (blur - ret) * 0.2 * _c3.x;
    float3 v = tex3D(sampler_noisevol_hq, float3(uv * 2, _c2.x * 0.05)).xyz;
    ret += mul(float4(v, 1), rot_s1) * 0.02 + mul(float4(n, 1), rot_d2) * 0.01;
    ret *= 1 + _qa.x * 0.1 * sin(_c2.x + rad * 6);
    ret = lerp(ret, ret.zxy, saturate(_qb.y));
    ret -= 0.004 * (1 + _c4.x);
    _return_value = float4(ret.xyz, _vDiffuse.w);
}
)",
                  1 + variant / 1000, variant % 1000);
    return body;
}

struct Fixture {
    gfx::Device device;
    RenderContext rc{device, device.context()};
    explicit Fixture() { rc.create(); }
};

TexturedVertex fullScreen[4] = {{-1, -1, 0, 1, 1, 1, 1, 0, 0},
                                {1, -1, 0, 1, 1, 1, 1, 1, 0},
                                {-1, 1, 0, 1, 1, 1, 1, 0, 1},
                                {1, 1, 0, 1, 1, 1, 1, 1, 1}};

MeshVertex meshQuad[4] = {{-1, -1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0.5f, 1},
                          {1, -1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0.5f, 1},
                          {-1, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0.5f, 1},
                          {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0.5f, 1}};

// The smallest shader worth the name, for the floor of the driver's code generation.
std::string simpleShader(int variant) {
    char body[512];
    std::snprintf(
        body, sizeof body,
        "sampler sampler_main;\nfloat4 _c0;\n"
        "void PS(float4 _vDiffuse : COLOR, float4 _uv : TEXCOORD0, out float4 r : COLOR0)\n"
        "{ r = tex2D(sampler_main, _uv.xy) * _c0 + %d.%03d; }\n",
        variant / 1000, variant % 1000);
    return body;
}

void BM_PresetShaderCompileToFirstDraw(benchmark::State& state) {
    auto text = state.range(0) ? presetShader : simpleShader;
    Fixture f;
    if (!f.device.valid()) {
        state.SkipWithError(f.device.error().c_str());
        return;
    }
    gfx::Texture target = f.device.makeTexture({.width = 64, .height = 64, .renderTarget = true});
    gfx::Texture source = f.device.makeTexture({.width = 64, .height = 64});
    f.rc.resetState();
    f.rc.setRenderTarget(&target);
    for (int slot = 0; slot < 5; ++slot) f.rc.setTexture(slot, &source);
    // The first compile of the process sets glslang up; keep it out of the figures.
    shader_compiler::compile({.source = presetShader(0), .entry = "PS", .profile = "ps_4_0"});
    std::vector<double> times, compileTimes, glslTimes, drawTimes;
    int variant = 1;
    for (auto _ : state) {
        std::string source = text(variant++);
        auto start = Clock::now();
        shader_compiler::CompiledShader cs = shader_compiler::compile(
            {.source = source, .entry = "PS", .profile = "ps_4_0_level_9_3"});
        auto compiled = Clock::now();
        gfx::PixelShader ps = f.device.makePixelShader(cs.code);
        auto made = Clock::now();
        f.rc.setPixelShader(&ps);
        f.rc.draw(PrimitiveType::triangleStrip, 2, meshQuad, sizeof(MeshVertex));
        f.device.context().finish();
        auto end = Clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        compileTimes.push_back(std::chrono::duration<double, std::milli>(compiled - start).count());
        glslTimes.push_back(std::chrono::duration<double, std::milli>(made - compiled).count());
        drawTimes.push_back(std::chrono::duration<double, std::milli>(end - made).count());
        if (!cs.ok || !ps.valid()) {
            state.SkipWithError("preset shader did not compile");
            break;
        }
        f.rc.setPixelShader(nullptr);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    // HLSL to GLSL; GL shader compile; link and the driver's code generation at first draw.
    state.counters["median_ms"] = median(times);
    state.counters["hlsl_ms"] = median(compileTimes);
    state.counters["glsl_ms"] = median(glslTimes);
    state.counters["draw_ms"] = median(drawTimes);
}
// Argument 1: a typical preset shader; 0: a one-line shader.
BENCHMARK(BM_PresetShaderCompileToFirstDraw)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

// Milliseconds per full-screen glBlitFramebuffer copy of a texture of that size.
double blitMilliseconds(Fixture& f, const gfx::Texture& src, const gfx::Texture& dst) {
    constexpr int kRuns = 30;
    f.device.context().blit(src, dst);
    f.device.context().finish();
    auto start = Clock::now();
    for (int i = 0; i < kRuns; ++i) {
        f.device.context().blit(src, dst);
        f.device.context().finish();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kRuns;
}

// One full-screen textured pass with a fixed shader (preset = 0) or a typical preset
// pixel shader (preset = 1), finished each time; "vs_blit" is its time over a bare copy.
void BM_FullScreenPass(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    bool preset = state.range(2) != 0;
    Fixture f;
    if (!f.device.valid()) {
        state.SkipWithError(f.device.error().c_str());
        return;
    }
    gfx::Texture target = f.device.makeTexture({.width = w, .height = h, .renderTarget = true});
    gfx::Texture source = f.device.makeTexture({.width = w, .height = h, .renderTarget = true});
    gfx::PixelShader ps;
    if (preset) {
        auto cs = shader_compiler::compile(
            {.source = presetShader(7), .entry = "PS", .profile = "ps_4_0_level_9_3"});
        ps = f.device.makePixelShader(cs.code);
    }
    f.rc.resetState();
    f.rc.setRenderTarget(&target);
    for (int slot = 0; slot < 5; ++slot) f.rc.setTexture(slot, &source);
    f.rc.setSampler(0, gfx::Filter::linear, gfx::Address::clamp);
    f.rc.fixedPixelShaderIndex = 0;
    f.rc.setPixelShader(preset ? &ps : nullptr);
    auto pass = [&] {
        if (preset) {
            f.rc.draw(PrimitiveType::triangleStrip, 2, meshQuad, sizeof(MeshVertex));
        } else {
            f.rc.draw(PrimitiveType::triangleStrip, 2, fullScreen, sizeof(TexturedVertex));
        }
        f.device.context().finish();
    };
    pass();  // first draw compiles the shader's machine code
    auto start = Clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        pass();
        ++n;
    }
    double passMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                    double(std::max<int64_t>(n, 1));
    double blitMs = blitMilliseconds(f, source, target);
    state.counters["blit_ms"] = blitMs;
    state.counters["vs_blit"] = passMs / blitMs;
}
BENCHMARK(BM_FullScreenPass)
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vortelle

BENCHMARK_MAIN();

// Whole engine frames against the bare full-screen passes they are made of, at
// 1280 x 720 and 1920 x 1080: (a) a preset with the fixed passes only, (b) one with
// warp and composite shaders that samples blur3 (so six blur passes run), (c) a
// blended change between the two (both warp and both composite passes run). Each
// frame and each reference is finished (the device's finish) so the figures are wall
// time on the software rasteriser, on the device layer built for: GL here, Direct3D 11
// under Wine in the Windows build (scripts/bench-windows runs the two side by side).
// Prints frame time, frames per second and the ratio of the frame to its bare passes
// drawn back to back, in wall time and in the CPU time of the whole process (the
// rasteriser's threads included), which a loaded machine disturbs much less.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "common/drawables_preset.h"
#include "common/process_cpu.h"
#include "common/timing_reporter.h"
#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "gpu/shader_params.h"
#include "platform/gfx/gfx.h"

namespace vortelle {
namespace {

const char* kFixedPreset = R"(VORTELLE_PRESET_VERSION=201
PSVERSION=0
PSVERSION_WARP=0
PSVERSION_COMP=0
[preset00]
fDecay=0.980
fGammaAdj=2.000
fWaveAlpha=0.000
zoom=1.010
rot=0.010
warp=0.500
mv_a=0.000
)";

const char* kShaderPreset = R"(VORTELLE_PRESET_VERSION=201
PSVERSION=2
PSVERSION_WARP=2
PSVERSION_COMP=2
[preset00]
fDecay=0.980
fWaveAlpha=0.000
zoom=1.010
rot=0.010
warp=0.500
mv_a=0.000
warp_1=`shader_body
warp_2=`{
warp_3=`    float2 d = (uv - 0.5) * 0.01;
warp_4=`    ret = tex2D(sampler_main, uv - d).xyz * 0.96;
warp_5=`    ret += (GetBlur3(uv) - ret) * 0.05;
warp_6=`    ret += tex2D(sampler_noise_lq, uv * 4 + time * 0.01).xyz * 0.01;
warp_7=`}
comp_1=`shader_body
comp_2=`{
comp_3=`    ret = tex2D(sampler_main, uv).xyz * 1.2;
comp_4=`    ret += GetBlur1(uv) * 0.3;
comp_5=`    ret *= 1 + 0.2 * sin(rad * 6 + time);
comp_6=`}
)";

gfx::Device& device() {
    static gfx::Device d;
    return d;
}

// A data folder with the engine's shader files and the two presets.
struct BenchFolder {
    std::filesystem::path root;
    BenchFolder() {
        namespace fs = std::filesystem;
        // A fresh name, as mkdtemp would give, on both platforms.
        std::random_device random;
        do {
            root = fs::temp_directory_path() / ("vortelle-frame-bench-" + std::to_string(random()));
        } while (!fs::create_directory(root));
        fs::create_directories(root / "data");
        fs::create_directories(root / "presets");
        for (const auto& e : fs::directory_iterator(fs::path(VORTELLE_SOURCE_DIR) / "data")) {
            if (e.path().extension() == ".fx")
                fs::copy_file(e.path(), root / "data" / e.path().filename());
        }
        std::ofstream(root / "presets" / "fixed.vort") << kFixedPreset;
        std::ofstream(root / "presets" / "shader.vort") << kShaderPreset;
        std::ofstream(root / "presets" / "drawables.vort") << drawablesBenchPreset(24, 32);
    }
    ~BenchFolder() {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
    std::string path() const { return root.generic_string() + "/"; }
    std::string preset(const char* name) const { return path() + "presets/" + name + ".vort"; }
};

// (d): four custom waves of 512 points with per-point code and four shapes of 32
// instances over the fixed passes; its bare passes are the fixed ones, so its ratio
// shows what the drawables add.
enum Case { kFixed = 0, kShader = 1, kBlend = 2, kDrawables = 3 };
const char* const kCaseNames[] = {"fixed", "shader", "blend", "drawables"};

struct Engine {
    VirtualClock clock{1.0 / 60.0};
    CPlugin engine;
    char name[kHostPresetNameSize] = {};
    gfx::Texture output, depth;
    bool ok = false;

    Engine(const BenchFolder& folder, int w, int h, Case c) {
        output = device().makeTexture(
            {.width = w, .height = h, .format = gfx::Format::rgba32f, .renderTarget = true});
        depth =
            device().makeTexture({.width = w, .height = h, .format = gfx::Format::depth24Stencil8});
        engine.setClockSource(clock);
        ok = engine.bringUp(device(), folder.path(), name, w, h);
        if (!ok) return;
        engine.settings.automaticChanges = false;
        load(folder.preset(c == kShader      ? "shader"
                           : c == kDrawables ? "drawables"
                                             : "fixed"),
             0.0f);
        if (c == kBlend) {
            // A blend too long to end during the run: both presets draw every frame.
            run(1);
            load(folder.preset("shader"), 1.0e6f);
            run(10);
        }
        run(5);
    }
    ~Engine() {
        if (ok) engine.shutDown();
    }
    void load(const std::string& path, float blend) {
        MutexLock hold(engine.engineLock());
        loadPreset(engine.switcher, path, blend, engine.presetFrameInputs());
    }
    void run(int frames) {
        gfx::Context& ctx = device().context();
        AudioBlock block{};
        for (int i = 0; i < frames; ++i) {
            for (int n = 0; n < 576; ++n) block[size_t(n)] = uint8_t((n * 37 + i * 11) & 0x7f);
            ctx.setRenderTarget(&output, &depth);
            const float clear[4] = {0, 0, 0, 0};
            ctx.clearRenderTarget(clear);
            engine.frameStep(block);
        }
        ctx.finish();
    }
};

// The bare passes of a frame of case c drawn back to back with the engine's own
// shaders: each pass one full-target quad, no mesh, no blending, no bookkeeping.
struct BarePasses {
    Engine& e;
    Case c;
    RenderContext& rc;
    explicit BarePasses(Engine& engine, Case kind)
        : e(engine), c(kind), rc(*engine.engine.renderContext()) {}

    void quad(const gfx::PixelShader* ps, ConstantTable* table) {
        static const MeshVertex q[4] = {{-1, -1, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0.5f, 1},
                                        {1, -1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0.5f, 1},
                                        {-1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0.5f, 1},
                                        {1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0.5f, 1}};
        rc.setPixelShader(ps, table);
        rc.draw(PrimitiveType::triangleStrip, 2, q, sizeof(MeshVertex));
    }
    void fixedPass(const gfx::Texture& target, const gfx::Texture& source) {
        rc.setRenderTarget(&target);
        rc.setVertexShader(nullptr);
        rc.setSampler(0, gfx::Filter::linear, gfx::Address::wrap);
        rc.setTexture(0, &source);
        rc.fixedPixelShaderIndex = 0;
        quad(nullptr, nullptr);
    }
    // A preset shader's pass reads the textures its names bind, through the samplers
    // they ask for, as in the frame: what a pixel costs depends on both (a small blur
    // level or noise texture stays in cache where a full-size image does not, and a
    // point read is much cheaper than a filtered one).
    void presetPass(const gfx::Texture& target, const ShaderRecord& vs, ShaderRecord& ps) {
        rc.setRenderTarget(&target);
        rc.setVertexShader(vs.vertexShader.get(), vs.table.get());
        ShaderFrameValues values;
        values.mainTexture = &e.engine.resources.frameTextures[0];
        values.outputWidth = values.textureWidth = e.output.width();
        values.outputHeight = values.textureHeight = e.output.height();
        int blurLevel = 0;
        if (ps.table) applyShaderParams(ps.params, *ps.table, values, rc, blurLevel);
        quad(ps.pixelShader.get(), ps.table.get());
    }
    // A blur pass reads the level before through the blur passes' linear clamp sampler.
    void blurPass(const gfx::Texture& target, const ShaderRecord& vs, ShaderRecord& ps,
                  const gfx::Texture& source) {
        rc.setRenderTarget(&target);
        rc.setVertexShader(vs.vertexShader.get(), vs.table.get());
        rc.setSampler(0, gfx::Filter::linear, gfx::Address::clamp);
        rc.setTexture(0, &source);
        quad(ps.pixelShader.get(), ps.table.get());
    }
    void draw() {
        DeviceResources& res = e.engine.resources;
        PresetShaders& current = e.engine.presetShaders[size_t(e.engine.switcher.currentShaders)];
        EngineShaders& es = res.engineShaders;
        rc.resetState();
        rc.setDepth(false);
        const bool shader = c == kShader || c == kBlend;
        if (shader) {
            presetPass(res.frameTextures[1], es.warpVs, current.warp);
        } else {
            fixedPass(res.frameTextures[1], res.frameTextures[0]);
        }
        if (c == kBlend) fixedPass(res.frameTextures[1], res.frameTextures[0]);
        if (shader) {
            for (int i = 0; i < kBlurTextureCount; ++i) {
                const gfx::Texture& src = i == 0 ? res.frameTextures[0] : res.blurTextures[i - 1];
                ShaderRecord& ps = i % 2 == 0 ? es.blur1Ps : es.blur2Ps;
                blurPass(res.blurTextures[i], es.blur1Vs, ps, src);
            }
        }
        if (c != kShader) {
            // The fixed preset's gamma of 2 draws the picture twice, the second added.
            fixedPass(e.output, res.frameTextures[1]);
            rc.setBlend(true, gfx::Blend::one, gfx::Blend::one);
            fixedPass(e.output, res.frameTextures[1]);
            rc.setBlend(false, gfx::Blend::one, gfx::Blend::zero);
        }
        if (shader) presetPass(e.output, es.compVs, current.comp);
        device().context().finish();
    }
};

std::unique_ptr<BenchFolder> gFolder;

void BM_Frame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const Case c = Case(state.range(2));
    Engine e(*gFolder, w, h, c);
    if (!e.ok) {
        state.SkipWithError(e.engine.lastError().c_str());
        return;
    }
    const double cpuBefore = bench::processCpuMilliseconds();
    for (auto _ : state) e.run(1);
    state.counters["cpu_ms"] = benchmark::Counter(bench::processCpuMilliseconds() - cpuBefore,
                                                  benchmark::Counter::kAvgIterations);
    state.SetLabel(kCaseNames[c]);
}

void BM_BarePasses(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const Case c = Case(state.range(2));
    Engine e(*gFolder, w, h, c);
    if (!e.ok) {
        state.SkipWithError(e.engine.lastError().c_str());
        return;
    }
    BarePasses bare(e, c);
    bare.draw();
    const double cpuBefore = bench::processCpuMilliseconds();
    for (auto _ : state) bare.draw();
    state.counters["cpu_ms"] = benchmark::Counter(bench::processCpuMilliseconds() - cpuBefore,
                                                  benchmark::Counter::kAvgIterations);
    state.SetLabel(kCaseNames[c]);
}

void sizesAndCases(benchmark::internal::Benchmark* b) {
    for (auto size : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        for (int c : {kFixed, kShader, kBlend}) b->Args({size.first, size.second, c});
        if (size.first == 1280) b->Args({size.first, size.second, kDrawables});
    }
}
BENCHMARK(BM_Frame)->Apply(sizesAndCases)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BarePasses)->Apply(sizesAndCases)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace vortelle

// Run names carry their options after the arguments ("/min_time:1.000"); the first
// match is taken.
std::string runName(const vortelle::bench::TimingReporter& reporter, const std::string& prefix) {
    for (const auto& [name, ns] : reporter.all()) {
        if (name == prefix || name.rfind(prefix + "/", 0) == 0) return name;
    }
    return {};
}

int main(int argc, char** argv) {
    // Compiles are not what this measures, but a warm cache keeps start-up short.
    benchmark::Initialize(&argc, argv);
    vortelle::gFolder = std::make_unique<vortelle::BenchFolder>();
    vortelle::bench::TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %10s %8s %10s %8s %10s %10s %8s\n", "frame", "ms", "fps", "bare ms",
                "ratio", "cpu ms", "bare cpu", "ratio");
    for (auto size : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        for (int c = 0; c < 4; ++c) {
            char args[64];
            std::snprintf(args, sizeof args, "/%d/%d/%d", size.first, size.second, c);
            const std::string frameRun = runName(reporter, std::string("BM_Frame") + args);
            const std::string bareRun = runName(reporter, std::string("BM_BarePasses") + args);
            if (frameRun.empty() || bareRun.empty()) continue;
            const double frame = reporter.nanoseconds(frameRun) / 1e6;
            const double bare = reporter.nanoseconds(bareRun) / 1e6;
            const double frameCpu = reporter.counter(frameRun, "cpu_ms");
            const double bareCpu = reporter.counter(bareRun, "cpu_ms");
            if (frame <= 0 || bare <= 0) continue;
            char label[32];
            std::snprintf(label, sizeof label, "%dx%d %s", size.first, size.second,
                          vortelle::kCaseNames[c]);
            std::printf("%-22s %10.2f %8.1f %10.2f %8.2f %10.2f %10.2f %8.2f\n", label, frame,
                        1000.0 / frame, bare, frame / bare, frameCpu, bareCpu,
                        bareCpu > 0 ? frameCpu / bareCpu : 0.0);
        }
    }
    vortelle::gFolder.reset();
    benchmark::Shutdown();
    return 0;
}

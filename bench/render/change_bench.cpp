// Frame times through blended preset changes at 1280 x 720 on the real clock, with the
// shader worker and without it (the render thread compiling on the pending load's
// stages). 20 changes cycle through the shipped presets that have shaders; every
// change gets shader texts of its own (a factor in both bodies), so neither the
// process nor the driver's disk cache has seen them, as with a new preset. Mesa's disk
// cache is on, in a fresh folder: it is how the worker's warm-up reaches the render
// thread's context.
//
// A frame is the engine's frame step and the GPU finishing it (glFinish), without the
// limiter's sleep. Reported over the frames from each load until its blend has ended:
// median, 99th percentile and longest frame, and longest / median (goal: at most 1.5);
// the same for the render thread's CPU time, which other processes do not inflate.
//
// With VORTELLE_CHANGE_TRACE set, each frame over 12 ms of render-thread CPU is printed
// (change, frame of the change, the driver cache's file count) on stderr, with the
// cycle's presets, to find which changes still generate code on the render thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "platform/gfx/gfx.h"

namespace vortelle {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kChanges = 20;
constexpr float kBlendSeconds = 1.0f;
constexpr int kSettleFrames = 10;  // ordinary frames before each change

// The real clock, with the time the limiter sleeps counted apart.
class BenchClock final : public ClockSource {
  public:
    std::int64_t counterFrequency() override { return real_.counterFrequency(); }
    bool readCounter(std::int64_t& ticks) override { return real_.readCounter(ticks); }
    std::uint64_t tickCountMs() override { return real_.tickCountMs(); }
    void sleepMs(int ms) override {
        const auto start = Clock::now();
        real_.sleepMs(ms);
        slept += Clock::now() - start;
    }
    Clock::duration slept{};

  private:
    MonotonicClock real_;
};

bool tracing() { return std::getenv("VORTELLE_CHANGE_TRACE") != nullptr; }

int filesIn(const fs::path& folder) {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
    return n;
}

struct BenchFolder {
    fs::path root;
    std::vector<std::string> presetTexts;  // the shipped presets with shaders

    BenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "vortelle-change-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        fs::create_directories(root / "data");
        fs::create_directories(root / "presets");
        fs::create_directories(root / "shader-cache");
        const fs::path data = fs::path(VORTELLE_SOURCE_DIR) / "data";
        for (const auto& e : fs::directory_iterator(data)) {
            if (e.path().extension() == ".fx")
                fs::copy_file(e.path(), root / "data" / e.path().filename());
        }
        std::vector<fs::path> shipped;
        for (const auto& e : fs::directory_iterator(data / "presets")) shipped.push_back(e.path());
        std::sort(shipped.begin(), shipped.end());
        for (const fs::path& p : shipped) {
            std::ifstream in(p, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find("PSVERSION_WARP=2") != std::string::npos) {
                presetTexts.push_back(text.str());
                if (tracing()) {
                    std::fprintf(stderr, "preset %zu: %s\n", presetTexts.size() - 1,
                                 p.filename().c_str());
                }
            }
        }
    }
    ~BenchFolder() {
        std::error_code error;
        fs::remove_all(root, error);
    }
    std::string path() const { return root.string() + "/"; }

    // Preset `index` of the cycle, its shader bodies ending in a factor of its own.
    std::string writeVariant(int index, const char* run) const {
        const std::string& base = presetTexts[size_t(index) % presetTexts.size()];
        char factor[64];
        // Each run has texts of its own too, so one run's compiles do not serve the other.
        const int variant = index + 1 + (run[0] == 'w' ? 0 : 5000);
        std::snprintf(factor, sizeof factor, "`    ret *= %.6f; }", 1.0 + 1e-6 * variant);
        static const std::regex closing(R"(^((warp|comp)_\d+=)`\}\s*$)", std::regex::multiline);
        const std::string text = std::regex_replace(base, closing, "$1" + std::string(factor));
        const std::string path = this->path() + "presets/" + run + std::to_string(index) + ".vort";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

struct FrameStats {
    double median = 0, p99 = 0, longest = 0;
};

FrameStats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return {};
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    return {at(0.5), at(0.99), ms.back()};
}

std::unique_ptr<BenchFolder> gFolder;

// CPU time of the calling thread: the driver generates code on the thread that draws,
// while its rasterising threads (and other processes) do not count here.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The frames from each load to the end of its blend: wall time, and the render
// thread's CPU time (where the driver's code generation shows, whatever else the
// machine runs).
struct ChangeFrames {
    std::vector<double> wall;
    std::vector<double> cpu;
    // The bring-up and the first frame, which warms the engine's own drawing states.
    double startMs = 0;
};

// Runs the 20 changes once.
ChangeFrames changeFrames(ShaderWorkerUse use, const char* run, std::string* error) {
    ChangeFrames out;
    gfx::Device device;
    if (!device.valid()) {
        *error = device.error();
        return out;
    }
    gfx::Texture output = device.makeTexture(
        {.width = kWidth, .height = kHeight, .format = gfx::Format::rgba32f, .renderTarget = true});
    gfx::Texture depth = device.makeTexture({.width = kWidth,
                                             .height = kHeight,
                                             .format = gfx::Format::depth24Stencil8,
                                             .renderTarget = true});
    BenchClock clock;
    CPlugin engine;
    char name[kHostPresetNameSize] = {};
    engine.setClockSource(clock);
    engine.startOptions.automaticChanges = false;
    engine.startOptions.shaderWorker = use;
    engine.startOptions.firstPreset = gFolder->writeVariant(1000, run);
    const auto bringUpStart = Clock::now();
    if (!engine.bringUp(device, gFolder->path(), name, kWidth, kHeight)) {
        *error = engine.lastError();
        return out;
    }
    gfx::Context& ctx = device.context();
    AudioBlock block{};
    int frameIndex = 0;
    double lastCpu = 0;
    auto frame = [&] {
        for (int n = 0; n < 576; ++n) block[size_t(n)] = uint8_t((n * 37 + frameIndex * 11) & 0x7f);
        ++frameIndex;
        ctx.setRenderTarget(&output, &depth);
        const float clear[4] = {0, 0, 0, 0};
        ctx.clearRenderTarget(clear);
        const auto slept = clock.slept;
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        engine.frameStep(block);
        ctx.finish();
        const auto work = (Clock::now() - start) - (clock.slept - slept);
        lastCpu = threadCpuMs() - cpuStart;
        return std::chrono::duration<double, std::milli>(work).count();
    };

    frame();
    out.startMs = std::chrono::duration<double, std::milli>(Clock::now() - bringUpStart).count();
    std::vector<double>& during = out.wall;
    std::vector<double>& duringCpu = out.cpu;
    for (int change = 0; change < kChanges; ++change) {
        for (int i = 0; i < kSettleFrames; ++i) frame();
        {
            MutexLock hold(engine.engineLock());
            loadPreset(engine.switcher, gFolder->writeVariant(change, run), kBlendSeconds,
                       engine.presetFrameInputs());
        }
        // The load itself happened in the frame before on the render thread too.
        for (int inChange = 0;
             engine.switcher.pendingStage > 0 || engine.switcher.currentState->isBlending;
             ++inChange) {
            during.push_back(frame());
            duringCpu.push_back(lastCpu);
            if (tracing() && lastCpu > 12.0) {
                std::fprintf(
                    stderr,
                    "change %d (preset %zu) frame %d: %.1f ms, cpu %.1f ms, %d cache files\n",
                    change, size_t(change) % gFolder->presetTexts.size(), inChange, during.back(),
                    lastCpu, filesIn(gFolder->root / "shader-cache"));
            }
        }
    }
    engine.shutDown();
    return out;
}

void BM_Changes(benchmark::State& state) {
    const bool worker = state.range(0) != 0;
    ChangeFrames frames;
    for (auto _ : state) {
        std::string error;
        frames = changeFrames(worker ? ShaderWorkerUse::background : ShaderWorkerUse::off,
                              worker ? "worker" : "inline", &error);
        if (frames.wall.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const FrameStats wall = stats(frames.wall);
    const FrameStats cpu = stats(frames.cpu);
    state.counters["median_ms"] = wall.median;
    state.counters["p99_ms"] = wall.p99;
    state.counters["longest_ms"] = wall.longest;
    state.counters["longest/median"] = wall.longest / wall.median;
    state.counters["cpu_median_ms"] = cpu.median;
    state.counters["cpu_p99_ms"] = cpu.p99;
    state.counters["cpu_longest_ms"] = cpu.longest;
    state.counters["frames"] = double(frames.wall.size());
    state.counters["start_ms"] = frames.startMs;
    state.SetLabel(worker ? "with the worker" : "without the worker");
}
BENCHMARK(BM_Changes)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vortelle

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vortelle::gFolder = std::make_unique<vortelle::BenchFolder>();
    // The driver's cache on, starting empty: only what this run compiles is in it.
    setenv("MESA_SHADER_CACHE_DISABLE", "false", 1);
    setenv("MESA_SHADER_CACHE_DIR", (vortelle::gFolder->root / "shader-cache").c_str(), 1);
    benchmark::RunSpecifiedBenchmarks();
    vortelle::gFolder.reset();
    return 0;
}

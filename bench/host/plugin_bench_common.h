// What the plug-in benchmark's two forms share (bench/host/plugin_bench.cpp on
// Linux, bench/host/d3d11/plugin_bench.cpp on Windows): the host's callbacks and
// folder, starting the plug-in, the timing of draws, the audio_to_picture
// measurement on a host loop, and the report of the draw's CPU time against the
// bare quad's. Each form keeps its platform's part: the host's device and target,
// loading the library, and the bare quad.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "vortelle/hdx_sdk.h"

namespace vortelle::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720;
constexpr double kFramePeriod = 1.0 / 60.0;
constexpr int kChunk = 735;  // 1/60 s at 44.1 kHz

// Black while the sound is steady or silent, white when its bass jumps.
constexpr const char* kPreset =
    "VORTELLE_PRESET_VERSION=201\nPSVERSION=2\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
    "[preset00]\nfRating=3.000\n"
    "comp_1=`shader_body\ncomp_2=`{\ncomp_3=`    ret = saturate(bass - 2.0).xxx;\ncomp_4=`}\n";

// The host as the plug-in sees it: its folder, its device (of the platform's
// kind) and a vertex array over the whole target.
struct BenchHost {
    HdxHostCallbacks callbacks;
    HdxHostVideoCallbacks video;
    std::string folder;
    void* device = nullptr;
    HdxHostVertex vertices[4];
};

inline BenchHost* hostOf(HdxHostVideoCallbacks* v) {
    return reinterpret_cast<BenchHost*>(reinterpret_cast<char*>(v) - offsetof(BenchHost, video));
}

inline const HdxHostCallbacksVtbl kCallbacks = {
    [](HdxHostCallbacks*) { return HDX_E_NOTIMPL; },
    [](HdxHostCallbacks*) { return HDX_E_NOTIMPL; },
    [](HdxHostCallbacks* self, const char*, char* buffer, int32_t size) {
        std::snprintf(buffer, size_t(size), "%s",
                      reinterpret_cast<BenchHost*>(self)->folder.c_str());
        return HDX_OK;
    },
    [](HdxHostCallbacks*, void*, int32_t, int32_t, const char*, const char*, float) {
        return HDX_OK;
    },
};
inline const HdxHostVideoCallbacksVtbl kVideo = {
    [](HdxHostVideoCallbacks*) { return HDX_E_NOTIMPL; },
    [](HdxHostVideoCallbacks* self, int32_t, void** device) {
        *device = hostOf(self)->device;
        return HDX_OK;
    },
    [](HdxHostVideoCallbacks* self, int32_t, void** texture, const HdxHostVertex** vertices) {
        *texture = nullptr;
        *vertices = hostOf(self)->vertices;
        return HDX_OK;
    },
};

// A temporary host folder with the engine's files and the preset above, and the
// host's callbacks answering with it; removed with the folder.
struct HostFolder {
    fs::path root;
    HostFolder(BenchHost& host, unsigned long processId);
    ~HostFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;
};

inline HostFolder::HostFolder(BenchHost& host, unsigned long processId)
    : root(fs::temp_directory_path() / ("vortelle-plugin-bench-" + std::to_string(processId))) {
    const fs::path data = root / "Plugins64" / "Vortelle2";
    fs::create_directories(data / "data");
    fs::create_directories(data / "presets");
    for (const auto& e : fs::directory_iterator(fs::path(VORTELLE_SOURCE_DIR) / "data")) {
        if (e.path().extension() == ".fx")
            fs::copy_file(e.path(), data / "data" / e.path().filename());
    }
    std::ofstream(data / "presets" / "volume jump.vort") << kPreset;
    host.callbacks.vtbl = &kCallbacks;
    host.video.vtbl = &kVideo;
    host.folder = root.string();
    const HdxHostVertex corners[4] = {
        {-1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 1, 0}, {1, -1, 0, 0, 1, 1}, {-1, -1, 0, 0, 0, 1}};
    std::copy(corners, corners + 4, host.vertices);
}

// Makes the plug-in object with the library's entry (null: none), connects it to
// the host, loads it and initialises its device. Empty on success, else what failed.
inline std::string loadPlugin(HdxGetClassObjectFn get, BenchHost& host,
                              IHdxPluginVideoFx8*& plugin) {
    void* object = nullptr;
    if (!get || get(&HDX_CLSID_VORTELLE, &HDX_IID_VIDEO_FX8, &object) != HDX_OK)
        return "cannot load the plug-in library";
    plugin = static_cast<IHdxPluginVideoFx8*>(object);
    plugin->host = &host.callbacks;
    plugin->sampleRate = 44100;
    plugin->video = &host.video;
    if (plugin->vtbl->plugin8.load(plugin) != HDX_OK || plugin->vtbl->deviceInit(plugin) != HDX_OK)
        return "load or device initialisation failed";
    return {};
}

// The plug-in draws nothing until its render thread has shown a first frame; on
// a loaded machine that takes a while after the start.
inline std::string waitForFirstFrame(IHdxPluginVideoFx8* plugin) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (plugin->vtbl->draw(plugin) != HDX_OK) {
        if (Clock::now() > deadline) return "no frame within a minute of the start";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// Times draw() alone. The host's own end of frame is not the draw's: each draw
// starts with the host's previous frame done (finish()), as at 60 frames per
// second.
template <class Draw, class Finish>
void timeDraws(benchmark::State& state, Draw draw, Finish finish) {
    for (auto _ : state) {
        if (!draw()) return state.SkipWithError("nothing drawn");
        state.PauseTiming();
        finish();
        state.ResumeTiming();
    }
    finish();
}

// Host frames on the real clock: each fed with 1/60 s of audio, then drawn by
// drawFrame() (the host's clear and the plug-in's draw); centreIsBright() reads
// the host's target.
template <class DrawFrame, class CentreIsBright>
struct HostLoop {
    IHdxPluginVideoFx8* plugin;
    DrawFrame drawFrame;
    CentreIsBright centreIsBright;
    Clock::time_point next = Clock::now();
    std::vector<float> samples = std::vector<float>(2 * kChunk);
    double phase = 0;

    // One frame; returns the time of its draw and whether its centre is bright.
    bool frame(bool loud, Clock::time_point* drawnAt) {
        std::this_thread::sleep_until(next);
        next += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(kFramePeriod));
        for (int i = 0; i < kChunk; ++i) {
            const float s = loud ? 0.8f * float(std::sin(phase)) : 0.0f;
            samples[2 * i] = samples[2 * i + 1] = s;
            phase += 2.0 * std::numbers::pi * 220.0 / 44100.0;
        }
        plugin->vtbl->audioSamples(plugin, samples.data(), kChunk);
        drawFrame();
        *drawnAt = Clock::now();
        return centreIsBright();
    }
};

// The time from the first block of a loud tone after silence reaching the audio
// slot to the first host frame whose centre shows it, in frame periods too.
template <class DrawFrame, class CentreIsBright>
void measureAudioToPicture(benchmark::State& state, IHdxPluginVideoFx8* plugin, DrawFrame drawFrame,
                           CentreIsBright centreIsBright) {
    HostLoop<DrawFrame, CentreIsBright> loop{plugin, drawFrame, centreIsBright};
    Clock::time_point at;
    double periods = 0;
    for (auto _ : state) {
        // Silence until the picture is dark, for at least half a second.
        int dark = 0;
        for (int f = 0; f < 600 && dark < 30; ++f) dark = loop.frame(false, &at) ? 0 : dark + 1;
        if (dark < 30) return state.SkipWithError("the picture never went dark");
        Clock::time_point sent = Clock::now();
        bool shown = false;
        for (int f = 0; f < 60 && !shown; ++f) {
            if (f == 0) sent = Clock::now();
            shown = loop.frame(true, &at);
        }
        if (!shown) return state.SkipWithError("the tone never showed");
        const double delay = std::chrono::duration<double>(at - sent).count();
        state.SetIterationTime(delay);
        periods += delay / kFramePeriod;
    }
    state.counters["frame_periods"] = benchmark::Counter(periods / double(state.iterations()));
}

// Prints the draw's CPU time against the bare quad's.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations > 0 && !run.error_occurred) {
                cpu_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (cpu_.count("host_draw") && cpu_.count("bare_textured_quad")) {
            std::printf("host draw CPU time: %.2f us (goal under 100 us), %.2fx the bare quad\n",
                        cpu_["host_draw"], cpu_["host_draw"] / cpu_["bare_textured_quad"]);
        }
    }

  private:
    std::map<std::string, double> cpu_;
};

// The program's main: the benchmarks with the report above.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace vortelle::bench

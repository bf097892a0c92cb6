// Loading a large preset: reading the file, indexing its keys, collecting
// program lines and compiling every program (shaders are not compiled here).
// The reference is reading the same file's bytes alone, so the ratio shows
// what the reader and the compiler add to plain file access.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/timing_reporter.h"
#include "preset/preset_keys.h"
#include "preset/preset_state.h"

namespace {

// A preset with every key, long per-frame and per-vertex programs and code in
// all four waves and shapes: far more program text than presets usually carry.
std::string largePreset(const char* linePrefix) {
    std::string file =
        "VORTELLE_PRESET_VERSION=201\nPSVERSION=2\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
        "[preset00]\nfRating=3.0\nfDecay=0.98\nfGammaAdj=2.0\nzoom=1.01\nrot=0.01\n"
        "bMotionVectorsOn=0\n";
    auto program = [&](const std::string& prefix, int lines, const char* body) {
        for (int n = 1; n <= lines; ++n) {
            char line[256];
            std::snprintf(line, sizeof line, "%s%d=%sv%d = %s;\n", prefix.c_str(), n, linePrefix,
                          n % 17, body);
            file += line;
        }
    };
    for (int w = 0; w < 4; ++w) {
        const std::string n = std::to_string(w);
        file += "wavecode_" + n + "_enabled=1\nwavecode_" + n + "_samples=512\n";
        program("wave_" + n + "_init", 10, "t1 + q1*0.5");
        program("wave_" + n + "_per_frame", 20, "sin(time*0.3 + t2)*0.5 + bass*r");
        program("wave_" + n + "_per_point", 30, "x + value1*cos(sample*6.28 + time)");
    }
    for (int s = 0; s < 4; ++s) {
        const std::string n = std::to_string(s);
        file += "shapecode_" + n + "_enabled=1\nshapecode_" + n + "_num_inst=4\n";
        program("shape_" + n + "_init", 10, "t3 + instance*0.25");
        program("shape_" + n + "_per_frame", 30, "x + 0.1*sin(time + instance)*rad");
    }
    program("per_frame_init_", 20, "q1 + 0.5*above(q2, 0.1)");
    program("per_frame_", 200, "if(above(bass_att, 1.2), zoom*1.01, zoom) + sin(time*1.7)*0.01");
    program("per_pixel_", 100, "rot + 0.01*sin(rad*10 - time)*cos(ang*3) + q1*x*y");
    return file;
}

class LargePresetFile {
  public:
    LargePresetFile(const char* name, const char* linePrefix) {
        path_ = (std::filesystem::temp_directory_path() / name).string();
        const std::string bytes = largePreset(linePrefix);
        if (FILE* out = std::fopen(path_.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    }
    ~LargePresetFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

const LargePresetFile& benchFile() {
    static const LargePresetFile file("vortelle-load-bench.vort", "");
    return file;
}

// The same file with every program line commented out: what reading, binding
// and text preparation cost without the expression compiler.
const LargePresetFile& commentedFile() {
    static const LargePresetFile file("vortelle-load-bench-commented.vort", "//");
    return file;
}

void BM_ReadFileOnly(benchmark::State& state) {
    vortelle::PresetKeyIndex index;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.open(benchFile().path()));
    }
    state.SetLabel(std::to_string(std::filesystem::file_size(benchFile().path())) + " bytes");
}
BENCHMARK(BM_ReadFileOnly)->Unit(benchmark::kMicrosecond);

void BM_LoadAndCompileLargePreset(benchmark::State& state) {
    auto preset = std::make_unique<vortelle::PresetState>();
    vortelle::PresetFrameInputs engine;
    engine.engineTime = 1.0f;
    engine.fps = 60.0;
    for (auto _ : state) {
        const bool loaded = preset->load(benchFile().path(), engine, {});
        benchmark::DoNotOptimize(loaded);
    }
    state.SetLabel(preset->perFrameCode ? "programs compiled" : "per-frame program missing");
}
BENCHMARK(BM_LoadAndCompileLargePreset)->Unit(benchmark::kMicrosecond);

void BM_LoadLargePresetProgramsCommentedOut(benchmark::State& state) {
    auto preset = std::make_unique<vortelle::PresetState>();
    vortelle::PresetFrameInputs engine;
    for (auto _ : state) {
        const bool loaded = preset->load(commentedFile().path(), engine, {});
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadLargePresetProgramsCommentedOut)->Unit(benchmark::kMicrosecond);

// A preset of ordinary size: one of the shipped ones.
void BM_LoadShippedPreset(benchmark::State& state) {
    auto preset = std::make_unique<vortelle::PresetState>();
    const std::string path = VORTELLE_SOURCE_DIR "/data/presets/vortelle - first light.vort";
    vortelle::PresetFrameInputs engine;
    for (auto _ : state) {
        const bool loaded = preset->load(path, engine, {});
        benchmark::DoNotOptimize(loaded);
    }
    state.SetLabel(preset->perFrameCode ? "programs compiled" : "per-frame program missing");
}
BENCHMARK(BM_LoadShippedPreset)->Unit(benchmark::kMicrosecond);

// The load against the plain file read, run beside it.
void printRatio(const vortelle::bench::TimingReporter& reporter) {
    const double reference = reporter.nanoseconds("BM_ReadFileOnly");
    const double measured = reporter.nanoseconds("BM_LoadAndCompileLargePreset");
    if (reference > 0.0 && measured > 0.0) {
        std::printf("load and compile / file read: %.1fx\n", measured / reference);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    vortelle::bench::TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter);
    benchmark::Shutdown();
    return 0;
}

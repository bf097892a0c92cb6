// Preset folder scan on generated folders of up to 10,000 presets: the time
// until the first 30 entries are published (the engine starts its first preset
// then) and until the sorted list is complete. The reference is a bare listing
// of the same folder that opens and reads the head of every preset file, the
// least any scan has to do.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "preset/preset_scan.h"

namespace {

using Clock = std::chrono::steady_clock;

// One generated folder per size, made on first use and removed at exit.
class GeneratedFolder {
  public:
    explicit GeneratedFolder(int presets) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vortelle-scan-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        root_ = pattern;
        std::srand(17);
        for (int i = 0; i < presets; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%c%c generated preset %05d.vort",
                          'A' + std::rand() % 26, 'a' + std::rand() % 26, i);
            std::FILE* file = std::fopen((root_ / name).c_str(), "w");
            std::fprintf(file,
                         "VORTELLE_PRESET_VERSION=201\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
                         "[preset00]\nfRating=%d.%d\nfGammaAdj=2.0\nfDecay=0.98\nzoom=1.01\n"
                         "per_frame_1=rot = 0.1*sin(time);\n",
                         std::rand() % 5, std::rand() % 10);
            std::fclose(file);
        }
    }
    ~GeneratedFolder() {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    std::string path() const { return root_.string() + "/"; }

  private:
    std::filesystem::path root_;
};

const GeneratedFolder& folderOf(int presets) {
    static std::map<int, std::unique_ptr<GeneratedFolder>> folders;
    std::unique_ptr<GeneratedFolder>& folder = folders[presets];
    if (!folder) {
        folder = std::make_unique<GeneratedFolder>(presets);
    }
    return *folder;
}

// One scan on its own thread, as the engine runs it; returns the seconds until
// 30 entries were published and until the list was complete.
std::pair<double, double> timedScan(const std::string& folder) {
    vortelle::PresetLibrary library;
    library.presetFolder = folder;
    std::atomic<int64_t> first30{0};
    library.onPublish = [&first30](const vortelle::PresetLibrary& published) {
        if (published.presetCount >= vortelle::kFirstPresetsWanted && first30 == 0) {
            first30 = Clock::now().time_since_epoch().count();
        }
    };
    const Clock::time_point start = Clock::now();
    vortelle::startPresetScan(library);
    library.scanThread.join();
    const Clock::time_point end = Clock::now();
    const double toFirst =
        std::chrono::duration<double>(Clock::time_point(Clock::duration(first30.load())) - start)
            .count();
    return {toFirst, std::chrono::duration<double>(end - start).count()};
}

// Reference: list the folder and read the head of every preset file, nothing
// else. Returns the seconds it took.
double referenceSeconds(const std::string& folder) {
    const Clock::time_point start = Clock::now();
    DIR* dir = ::opendir(folder.c_str());
    int read = 0;
    char head[159];
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            read += ::read(fd, head, sizeof head) > 0 ? 1 : 0;
            ::close(fd);
        }
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(read);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ReferenceListAndReadHeads(benchmark::State& state) {
    const std::string folder = folderOf(static_cast<int>(state.range(0))).path();
    for (auto _ : state) {
        state.SetIterationTime(referenceSeconds(folder));
    }
}

void BM_ScanUntil30Published(benchmark::State& state) {
    const std::string folder = folderOf(static_cast<int>(state.range(0))).path();
    for (auto _ : state) {
        state.SetIterationTime(timedScan(folder).first);
    }
}

// Also times the reference on the same folder in every iteration (outside the
// measured time) and reports how many times slower the whole scan is.
void BM_ScanUntilSortedListComplete(benchmark::State& state) {
    const std::string folder = folderOf(static_cast<int>(state.range(0))).path();
    double scanTotal = 0.0;
    double referenceTotal = 0.0;
    for (auto _ : state) {
        const double scan = timedScan(folder).second;
        state.SetIterationTime(scan);
        scanTotal += scan;
        state.PauseTiming();
        referenceTotal += referenceSeconds(folder);
        state.ResumeTiming();
    }
    state.counters["presets"] = static_cast<double>(state.range(0));
    state.counters["x_reference"] = referenceTotal > 0.0 ? scanTotal / referenceTotal : 0.0;
}

BENCHMARK(BM_ReferenceListAndReadHeads)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanUntil30Published)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanUntilSortedListComplete)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The texture cache at its budget: preset after preset asks for new image
// files until the default budget (32 textures, 16,000,000 bytes) makes the
// cache evict. Counters give what the cache holds then: its own estimate, the
// texel bytes of the textures, and the heap memory freed when the cache is
// released (llvmpipe keeps textures in system memory, so that is their real cost).
// The reference in the same run decodes the same files without a cache or a
// device, so the time ratio shows what upload, lookup and eviction add.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gpu/texture_cache.h"
#include "platform/gfx/gfx.h"
#include "platform/image/image.h"

namespace vortelle {
namespace {

gfx::Device& device() {
    static gfx::Device d;
    return d;
}

constexpr int kFiles = 48;

// A data folder of kFiles noisy PNG files of side x side, made once per size.
std::string folderFor(int side) {
    std::string root = (std::filesystem::temp_directory_path() /
                        ("vortelle-cache-bench-" + std::to_string(side) + "/"))
                           .string();
    std::filesystem::create_directories(root + "textures");
    for (int i = 0; i < kFiles; ++i) {
        std::string path = root + "textures/t" + std::to_string(i) + ".png";
        if (std::filesystem::exists(path)) continue;
        char command[512];
        std::snprintf(command, sizeof command,
                      "convert -size %dx%d xc:gray -seed %d +noise Random '%s'", side, side, i + 1,
                      path.c_str());
        if (std::system(command) != 0) return {};
    }
    return root;
}

// Heap bytes in use, mapped blocks included: llvmpipe's texture storage comes
// from malloc, and the process keeps freed pages, so resident size would not drop.
long heapBytes() {
    struct mallinfo2 info = mallinfo2();
    return long(info.uordblks + info.hblkhd);
}

// One preset switch per texture, so every earlier texture becomes evictable.
void BM_FillCacheToBudget(benchmark::State& state) {
    const int side = int(state.range(0));
    const std::string root = folderFor(side);
    if (root.empty() || !device().valid()) {
        state.SkipWithError("no folder or no device");
        return;
    }
    int64_t held = 0, texels = 0, entries = 0, evictions = 0;
    long resident = 0;
    for (auto _ : state) {
        long withCache = 0;
        {
            TextureCache cache;
            cache.setDevice(&device());
            cache.setFolders(root, root);
            for (int i = 0; i < kFiles; ++i) {
                size_t count = cache.entries().size();
                if (cache.acquire("t" + std::to_string(i), 2 * i) == nullptr) {
                    state.SkipWithError("load failed");
                    return;
                }
                evictions += int64_t(count + 1 - cache.entries().size());
            }
            device().context().finish();
            withCache = heapBytes();
            held = cache.evictableBytes();
            entries = int64_t(cache.entries().size());
            texels = 0;
            for (const TexInfo& e : cache.entries()) texels += int64_t(e.width) * e.height * 4;
        }
        device().context().finish();
        // What the process gives back when the cache goes is what it held.
        resident = withCache - heapBytes();
    }
    state.counters["held_estimate_MB"] = double(held) / 1e6;
    state.counters["held_texels_MB"] = double(texels) / 1e6;
    state.counters["heap_released_MB"] = double(resident) / 1e6;
    state.counters["entries"] = double(entries);
    state.counters["evictions_per_fill"] = double(evictions) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// Reference: the same files decoded on the CPU, one after the other.
void BM_DecodeOnly(benchmark::State& state) {
    const int side = int(state.range(0));
    const std::string root = folderFor(side);
    if (root.empty()) {
        state.SkipWithError("no folder");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kFiles; ++i) {
            image::ImageData data;
            image::decodeImageFile(root + "textures/t" + std::to_string(i) + ".png", data);
            benchmark::DoNotOptimize(data.pixels.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// A lookup of a cached name, as every shader resolution does per sampler.
void BM_CachedLookup(benchmark::State& state) {
    const std::string root = folderFor(256);
    TextureCache cache;
    cache.setDevice(&device());
    cache.setFolders(root, root);
    for (int i = 0; i < 32; ++i) cache.acquire("t" + std::to_string(i), 0);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.acquire("t" + std::to_string(i), 1));
        i = (i + 1) % 32;
    }
}

BENCHMARK(BM_FillCacheToBudget)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOnly)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedLookup);

}  // namespace
}  // namespace vortelle

BENCHMARK_MAIN();

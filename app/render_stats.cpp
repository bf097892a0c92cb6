/*
 * Reports the health of a long render as text lines on stdout. The constructor turns an interval
 * in seconds into a number of frames. frameDone() then collects the device's GL error after a
 * frame and prints when the count reaches a multiple of that interval. finish() adds a closing
 * line unless the last one already covers the final frame.
 */
#include "render_stats.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/plugin.h"
#include "gpu/texture_cache.h"
#include "platform/gfx/gfx.h"

namespace vortelle::app {

namespace {

// Takes the second number of statm, the resident pages, and scales it by the page size: 2560 pages
// of 4096 bytes give 10240 KiB. A failed open or parse gives -1, which is printed as it is.
long residentKiB() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    long size = 0, resident = -1;
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
    std::fclose(statm);
    return resident < 0 ? -1 : resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

// Half a second at 60 fps gives 30 frames; an interval that rounds to 0 is raised to 1. Zero is
// kept for "no interval", which also keeps frameDone() from dividing by it.
StatsReporter::StatsReporter(std::optional<double> everySeconds, int fps)
    : everyFrames_(everySeconds ? std::max<std::int64_t>(1, std::llround(*everySeconds * fps)) : 0),
      fps_(fps) {}

void StatsReporter::frameDone(std::int64_t done, CPlugin& engine, gfx::Device& device) {
    if (!enabled()) return;
    if (const std::uint32_t error = device.context().takeError(); error != 0) {
        if (errorFrames_ == 0) firstError_ = error;
        ++errorFrames_;
    }
    if (done % everyFrames_ == 0) print(done, engine, device);
}

// lastPrinted_ starts at 0, so a run of no frames prints nothing.
void StatsReporter::finish(std::int64_t done, CPlugin& engine, gfx::Device& device) {
    if (enabled() && done != lastPrinted_) print(done, engine, device);
}

void StatsReporter::print(std::int64_t done, CPlugin& engine, gfx::Device& device) {
    const TextureCache& cache = engine.textureCache;
    std::printf(
        "stats at %.3f s: frames %lld, resident %ld KiB, gl error frames %d (first 0x%x), "
        "evictable textures %d of %d, evictable bytes %lld of %d, cache entries %zu, "
        "cache bytes %lld, gl objects %d\n",
        static_cast<double>(done) / fps_, static_cast<long long>(done), residentKiB(), errorFrames_,
        firstError_, cache.evictableCount(), cache.settings.maxTextureCount,
        static_cast<long long>(cache.evictableBytes()), cache.settings.maxTextureBytes,
        cache.entries().size(), static_cast<long long>(cache.totalBytes()),
        device.liveObjectCount());
    // Flushed at once so that a reader on a pipe sees the line while the run goes on.
    std::fflush(stdout);
    lastPrinted_ = done;
}

}  // namespace vortelle::app

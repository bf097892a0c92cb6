// The figures a long run watches for leaks and faults (`vortelle render
// --stats-every S`), printed one line at a time on stdout: resident memory from
// /proc/self/statm, how many frames left a GL error (and the first error's
// code), the texture cache's evictable entries and bytes against its budget,
// and the GL objects alive on the device. scripts/soak reads these lines.
#pragma once

#include <cstdint>
#include <optional>

namespace vortelle {
class CPlugin;
namespace gfx {
class Device;
}
}  // namespace vortelle

namespace vortelle::app {

class StatsReporter {
  public:
    StatsReporter(std::optional<double> everySeconds, int fps);

    bool enabled() const { return everyFrames_ > 0; }
    // After each frame; `done` counts the frames rendered so far.
    void frameDone(std::int64_t done, CPlugin& engine, gfx::Device& device);
    // After the last frame, unless its line was just printed.
    void finish(std::int64_t done, CPlugin& engine, gfx::Device& device);

  private:
    void print(std::int64_t done, CPlugin& engine, gfx::Device& device);

    std::int64_t everyFrames_;
    int fps_;
    int errorFrames_ = 0;
    std::uint32_t firstError_ = 0;
    std::int64_t lastPrinted_ = 0;
};

}  // namespace vortelle::app

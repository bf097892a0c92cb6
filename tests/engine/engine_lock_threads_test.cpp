// The engine lock serialises the frame against other threads (the preset
// scan publishes its list under it): a frame waits while another thread
// holds the lock and runs once it is released.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/clock_source.h"
#include "engine/plugin.h"

namespace vortelle {
namespace {

TEST(EngineLock, FrameWaitsForTheLock) {
    VirtualClock clock;
    CPlugin plugin;
    plugin.setClockSource(clock);
    plugin.initShell("", nullptr);
    plugin.createDisplayRecord(64, 64);
    plugin.setupShellTransform(1.0f);

    std::atomic<int> framesDone{0};
    std::unique_lock<std::mutex> held(plugin.engineLock());
    std::thread render([&] {
        for (int i = 0; i < 20; ++i) {
            plugin.frameStep(AudioBlock{});
            framesDone.fetch_add(1);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(framesDone.load(), 0);
    held.unlock();
    render.join();
    EXPECT_EQ(framesDone.load(), 20);
    std::lock_guard<std::mutex> hold(plugin.engineLock());
    EXPECT_EQ(plugin.renderedFrameCount, 20);
}

}  // namespace
}  // namespace vortelle

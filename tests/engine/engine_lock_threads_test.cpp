// The engine lock serialises the frame against other threads (the preset
// scan publishes its list under it): a frame waits while another thread
// holds the lock and runs once it is released.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "engine/clock_source.h"
#include "engine/plugin.h"

namespace vortelle {
namespace {

// The scheduler's state of one of this process's threads ('R' running, 'S'
// sleeping, ...), from /proc; '?' when it cannot be read.
char threadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return '?';
    // The name in parentheses may hold spaces; the state follows it.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return '?';
    return line[close + 2];
}

TEST(EngineLock, FrameWaitsForTheLock) {
    VirtualClock clock;
    CPlugin plugin;
    plugin.setClockSource(clock);
    plugin.initShell("", nullptr);
    plugin.createDisplayRecord(64, 64);
    plugin.setupShellTransform(1.0f);

    std::atomic<int> framesDone{0};
    std::atomic<pid_t> renderTid{0};
    std::unique_lock<std::mutex> held(plugin.engineLock());
    std::thread render([&] {
        renderTid.store(pid_t(syscall(SYS_gettid)));
        for (int i = 0; i < 20; ++i) {
            plugin.frameStep(AudioBlock{});
            framesDone.fetch_add(1);
        }
    });
    // With the virtual clock a frame never sleeps on its own, so once the
    // render thread sleeps it waits for the lock; were the frame not to take
    // the lock, the frames would run to the end instead and be counted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool sleeping = false;
    while (!sleeping && framesDone.load() < 20 && std::chrono::steady_clock::now() < deadline) {
        const pid_t tid = renderTid.load();
        sleeping = tid != 0 && threadState(tid) == 'S';
        if (!sleeping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sleeping) << "the render thread never waited while the lock was held";
    EXPECT_EQ(framesDone.load(), 0);
    EXPECT_EQ(plugin.renderedFrameCount, 0);
    held.unlock();
    render.join();
    EXPECT_EQ(framesDone.load(), 20);
    std::lock_guard<std::mutex> hold(plugin.engineLock());
    EXPECT_EQ(plugin.renderedFrameCount, 20);
}

}  // namespace
}  // namespace vortelle

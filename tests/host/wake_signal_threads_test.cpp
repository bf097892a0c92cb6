// The render thread's sleep: a waiter that reads the count, then sleeps on it,
// against a notifier that moves it in between. With std::atomic::wait on
// mingw-w64's libstdc++ this shape lost a wake-up within a few thousand rounds
// under Wine; every round here must wake within a few seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "host/wake_signal.h"

namespace vortelle {
namespace {

TEST(WakeSignal, AWaitReturnsAtOnceForANotifySinceTheCountWasRead) {
    WakeSignal wake;
    const std::uint32_t seen = wake.current();
    wake.notify();
    wake.waitWhile(seen);
    EXPECT_EQ(wake.current(), seen + 1);
}

TEST(WakeSignal, NoNotifyIsLostBetweenReadingTheCountAndSleeping) {
    constexpr std::uint32_t kRounds = 50000;
    WakeSignal wake;
    std::atomic<std::uint32_t> woken{0};
    std::thread waiter([&] {
        for (std::uint32_t round = 0; round < kRounds; ++round) {
            // The render loop's order: read the count, look at the flags, sleep.
            const std::uint32_t seen = wake.current();
            if (seen == round) wake.waitWhile(seen);
            woken = round + 1;
        }
    });
    for (std::uint32_t round = 0; round < kRounds; ++round) {
        wake.notify();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (woken.load() != round + 1) {
            if (std::chrono::steady_clock::now() > giveUp) {
                // The waiter sleeps for good and cannot be joined: say so and stop here.
                std::fprintf(stderr, "round %u: the waiter slept through its notify\n",
                             static_cast<unsigned>(round));
                std::_Exit(1);
            }
            std::this_thread::yield();
        }
    }
    waiter.join();
}

}  // namespace
}  // namespace vortelle

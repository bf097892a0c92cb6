// The frame clock driven by scripted frame times on the virtual clock: the
// warm-up, the replacement of implausible frame times, the jump rule, the
// fallback to the tick count, and the limiter's spacing of frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/clock_source.h"
#include "engine/frame_clock.h"

namespace vortelle {
namespace {

struct ScriptedClock {
    VirtualClock source{0.0};
    FrameClock clock;
    ScriptedClock() { clock.reset(source); }
    // One frame whose measured duration is `dt` seconds.
    void frame(double dt) {
        source.advance(dt);
        clock.beginFrame(source);
        clock.endFrame();
    }
};

TEST(FrameClock, FirstTwoFramesUseAThirtiethWhateverWasMeasured) {
    ScriptedClock c;
    c.frame(0.5);
    EXPECT_FLOAT_EQ(static_cast<float>(c.clock.lastFrameTime()), 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(c.clock.time, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(c.clock.fps, 30.0f);
    c.frame(0.2);
    EXPECT_FLOAT_EQ(static_cast<float>(c.clock.lastFrameTime()), 1.0f / 30.0f);
    EXPECT_NEAR(c.clock.fps, 30.0f, 1e-3f);
    // Frame 2 counts: fps = 0.6 * 30 + 0.4 * 2 / (1/30 + 0.2).
    c.frame(0.2);
    EXPECT_NEAR(c.clock.fps, 18.0 + 0.4 * 2.0 / (1.0 / 30.0 + 0.2), 1e-3);
    EXPECT_NEAR(c.clock.time, 2.0 / 30.0 + 1.0 / 30.0, 1e-6) << "time uses the old estimate";
}

TEST(FrameClock, WarmUpConvergesAndTimeFollowsTheEstimate) {
    ScriptedClock c;
    double expectedTime = 0.0;
    for (int i = 0; i < 300; ++i) {
        expectedTime += 1.0 / c.clock.fps;
        c.frame(1.0 / 60.0);
    }
    EXPECT_NEAR(c.clock.fps, 60.0f, 0.01f);
    EXPECT_NEAR(c.clock.time, expectedTime, 1e-3);
    EXPECT_EQ(c.clock.frameCount, 300);
}

TEST(FrameClock, ImplausibleFrameTimesAreReplaced) {
    // Warm-up: more than a second, or negative, becomes 1 / fps.
    ScriptedClock w;
    for (int i = 0; i < 10; ++i) w.frame(1.0 / 60.0);
    const float fpsBefore = w.clock.fps;
    w.frame(2.0);
    EXPECT_FLOAT_EQ(static_cast<float>(w.clock.lastFrameTime()), 1.0f / fpsBefore);

    // Steady state: a stall of 2 s counts as a thirtieth and barely moves fps.
    ScriptedClock s;
    for (int i = 0; i < 200; ++i) s.frame(1.0 / 60.0);
    s.frame(2.0);
    EXPECT_FLOAT_EQ(static_cast<float>(s.clock.lastFrameTime()), 1.0f / 30.0f);
    EXPECT_GT(s.clock.fps, 58.0f);
    // More than five frame periods is a stall too.
    s.frame(0.1);
    EXPECT_FLOAT_EQ(static_cast<float>(s.clock.lastFrameTime()), 1.0f / 30.0f);
}

TEST(FrameClock, EstimatesFarFromFpsReplaceItAndNearOnesAreBlended) {
    ScriptedClock c;
    for (int i = 0; i < 200; ++i) c.frame(1.0 / 60.0);
    ASSERT_NEAR(c.clock.fps, 60.0f, 0.01f);
    // From 60 to 120 frames per second: after k fast frames the 64-frame
    // window holds 64 - k sixtieths and k hundred-twentieths.
    int jumps = 0;
    int blends = 0;
    for (int k = 1; k <= 64; ++k) {
        const double before = c.clock.fps;
        c.frame(1.0 / 120.0);
        const double estimate = 64.0 / ((64 - k) / 60.0 + k / 120.0);
        if (std::fabs(before - estimate) > 3.0) {
            EXPECT_NEAR(c.clock.fps, estimate, 0.01) << "frame " << k;
            ++jumps;
        } else {
            EXPECT_NEAR(c.clock.fps, 0.87 * before + 0.13 * estimate, 0.01) << "frame " << k;
            ++blends;
        }
    }
    EXPECT_GT(jumps, 0);
    EXPECT_GT(blends, 0);
    for (int i = 0; i < 40; ++i) c.frame(1.0 / 120.0);
    EXPECT_NEAR(c.clock.fps, 120.0f, 0.05f);
}

TEST(FrameClock, FailingCounterSwitchesToTheTickCountForGood) {
    ScriptedClock c;
    for (int i = 0; i < 200; ++i) c.frame(1.0 / 60.0);
    ASSERT_TRUE(c.clock.usesCounter());
    c.source.setCounterFails(true);
    c.frame(1.0 / 60.0);
    EXPECT_FALSE(c.clock.usesCounter());
    EXPECT_GT(c.clock.fps, 55.0f) << "the switch of units is not taken as a frame time";
    c.source.setCounterFails(false);
    for (int i = 0; i < 400; ++i) c.frame(1.0 / 60.0);
    EXPECT_FALSE(c.clock.usesCounter());
    EXPECT_NEAR(c.clock.fps, 60.0f, 1.0f);
}

TEST(FrameLimiter, HoldsFastFramesToTheFastLimit) {
    double fast = 0.0, slow = 0.0;
    FrameClock::limits(true, fast, slow);
    EXPECT_NEAR(fast, 65.6, 0.05);
    EXPECT_NEAR(slow, 54.8, 0.05);

    VirtualClock source(0.0);
    source.advance(1.0);
    FrameClock clock;
    clock.reset(source);
    clock.limit(source);
    EXPECT_EQ(source.sleptTicks(), 0) << "the first frame has nothing to wait for";
    std::int64_t previousEnd = source.now();
    for (int frame = 0; frame < 50; ++frame) {
        source.advance(0.010);  // a hundred frames per second of work
        clock.limit(source);
        const double gap = static_cast<double>(source.now() - previousEnd) / 1e9;
        ASSERT_GE(gap, 1.0 / fast);
        ASSERT_LT(gap, 1.0 / fast + 0.0011) << "waits end within a millisecond";
        previousEnd = source.now();
    }

    // Slow frames do not wait at all.
    const std::int64_t slept = source.sleptTicks();
    source.advance(0.020);
    clock.limit(source);
    EXPECT_EQ(source.sleptTicks(), slept);
}

TEST(FrameLimiter, WithoutACounterSleepsSixteenMilliseconds) {
    VirtualClock source(0.0);
    source.setCounterAbsent(true);
    FrameClock clock;
    clock.reset(source);
    EXPECT_FALSE(clock.usesCounter());
    clock.limit(source);
    EXPECT_EQ(source.sleptTicks(), 16'000'000);
}

}  // namespace
}  // namespace vortelle

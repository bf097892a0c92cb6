// Programs that write NaN, infinities and huge values into every motion, colour,
// border, echo, gamma, blur and motion-vector variable: frames still complete,
// nothing hangs and the device reports no error, alone and while blending. Shaders
// whose loops would run for seconds stop at the trip cap and draw.
#include <gtest/gtest.h>

#include "engine_frames.h"

namespace vortelle {
namespace {

using testing::EngineFrames;
using testing::frameTestDevice;

const char* const kBadPresets[] = {"bad_nan", "bad_inf", "bad_minus_inf", "bad_huge",
                                   "bad_minus_huge"};

TEST(BadValues, FramesCompleteWithoutGlErrors) {
    for (const char* name : kBadPresets) {
        SCOPED_TRACE(name);
        EngineFrames e({name, "identity"}, 48, 32);
        ASSERT_TRUE(e.ok()) << e.error();
        frameTestDevice().context().takeError();
        e.run(4);
        EXPECT_EQ(frameTestDevice().context().takeError(), 0u);
        EXPECT_EQ(e.engine.renderedFrameCount, 4);
    }
}

// A warp for and a composite while of 100,000,000 trips each, at every pixel (hours a
// frame without the cap), stop after the cap's trips of 1/4096: both sums are 1, green
// from the warp and red from the composite.
TEST(BadValues, ShaderLoopsOfAHundredMillionTripsStopAtTheCapAndDraw) {
    EngineFrames e({"long_loops"});
    ASSERT_TRUE(e.ok()) << e.error();
    const PresetShaders& own = e.engine.presetShaders[size_t(e.engine.switcher.currentShaders)];
    const EngineShaders& fallbacks = e.engine.resources.engineShaders;
    ASSERT_NE(own.warp.pixelShader.get(), fallbacks.warpPs.pixelShader.get());
    ASSERT_NE(own.comp.pixelShader.get(), fallbacks.compPs.pixelShader.get());
    frameTestDevice().context().takeError();
    e.run(2);
    EXPECT_EQ(frameTestDevice().context().takeError(), 0u);
    EXPECT_EQ(e.engine.renderedFrameCount, 2);
    const testing::Rgba p = e.output(32, 32);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g, 255);
    EXPECT_EQ(p.b, 0);
}

TEST(BadValues, BlendsBetweenBadPresetsComplete) {
    EngineFrames e({"bad_nan", "bad_huge"}, 48, 32);
    ASSERT_TRUE(e.ok()) << e.error();
    frameTestDevice().context().takeError();
    e.run(1);
    e.load("bad_huge", 2.0f);
    e.run(12);
    EXPECT_TRUE(e.current().isBlending);
    EXPECT_EQ(e.current().description, "bad_huge");
    EXPECT_EQ(frameTestDevice().context().takeError(), 0u);
}

}  // namespace
}  // namespace vortelle

// Programs that write NaN, infinities and huge values into every motion, colour,
// border, echo, gamma, blur and motion-vector variable: frames still complete,
// nothing hangs and the GL reports no error, alone and while blending.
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

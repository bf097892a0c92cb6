// PresetState basics: BlendedParam timing, defaults, per-preset random values
// and the variables bound in every context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "preset/preset_state.h"
#include "support/engine_random.h"

namespace vortelle {
namespace {

// Checks what one preset's state holds: how a BlendedParam glides between values, what a reset
// restores or leaves alone, the ranges of the random values, and the variables registered in each
// expression context. The glide tests write the fields of a BlendedParam to put it in mid-glide
// and read it through valueAt, which can also end the glide, so the order of reads matters. The
// PresetState tests reset the state first, then change it and look at the result. The binding test
// compares names by index and checks that looking a name up returns the cell the state already
// points to.
BlendedParam gliding(float from, float to, float start, float length) {
    BlendedParam p;
    // The end value goes in first; the fields written after it then describe the glide whatever
    // set does to them.
    p.set(to);
    p.fromValue = from;
    p.startTime = start;
    p.duration = length;
    p.active = true;
    return p;
}

TEST(BlendedParamTest, ValueAtFollowsTheGlideAndEndsIt) {
    struct Case {
        float t;
        float expected;
        bool stillActive;
    };
    // A glide from 2 to 4 between t = 10 and t = 12.
    const Case cases[] = {
        {10.0f, 2.0f, true},   {11.0f, 3.0f, true},  {11.5f, 3.5f, true}, {12.0f, 4.0f, true},
        {12.01f, 4.0f, false}, {9.99f, 4.0f, false}, {-1.0f, 4.0f, true},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because valueAt may clear active and would spoil the next
        // reading.
        BlendedParam p = gliding(2.0f, 4.0f, 10.0f, 2.0f);
        EXPECT_FLOAT_EQ(p.valueAt(c.t), c.expected) << c.t;
        EXPECT_EQ(p.active, c.stillActive) << c.t;
    }
    BlendedParam idle;
    idle.set(7.0f);
    for (float t : {-5.0f, 0.0f, 1e6f}) {
        EXPECT_EQ(idle.valueAt(t), 7.0f);
    }
    BlendedParam ended = gliding(2.0f, 4.0f, 10.0f, 2.0f);
    // Called only for its side effect: 13 is past the end at 12, so the glide is switched off.
    ended.valueAt(13.0f);
    EXPECT_EQ(ended.valueAt(11.0f), 4.0f) << "a finished glide does not come back";
}

TEST(BlendedParamTest, StartBlendStartsFromWhatTheOutgoingShows) {
    BlendedParam incoming;
    incoming.set(10.0f);
    BlendedParam outgoing = gliding(0.0f, 4.0f, 0.0f, 4.0f);
    incoming.startBlend(outgoing, 2.0f, 3.0f);
    EXPECT_TRUE(incoming.active);
    EXPECT_FLOAT_EQ(incoming.fromValue, 2.0f);  // halfway through the outgoing glide
    EXPECT_EQ(incoming.startTime, 2.0f);
    EXPECT_EQ(incoming.duration, 3.0f);
    // Halfway through the new blend: 2 + (10 - 2) * 1.5 / 3 = 6. At t = 5 the three seconds are
    // over and the incoming value stands alone.
    EXPECT_FLOAT_EQ(incoming.valueAt(3.5f), 6.0f);
    EXPECT_FLOAT_EQ(incoming.valueAt(5.0f), 10.0f);

    // Blends under a millisecond are cuts: nothing changes on either side.
    BlendedParam cutIn;
    cutIn.set(1.0f);
    BlendedParam cutOut = gliding(0.0f, 4.0f, 0.0f, 4.0f);
    cutIn.startBlend(cutOut, 2.0f, 0.0009f);
    EXPECT_FALSE(cutIn.active);
    EXPECT_TRUE(cutOut.active);

    // Before the clock runs, the outgoing glide is dropped and its own value used.
    BlendedParam early;
    early.set(1.0f);
    BlendedParam earlyOut = gliding(0.0f, 4.0f, 0.0f, 4.0f);
    // A negative start time means the clock is not running. valueAt alone would leave the outgoing
    // glide active at such a time, so startBlend has to end it itself; fromValue is then the
    // glide's target 4, not its start 0.
    early.startBlend(earlyOut, -1.0f, 2.0f);
    EXPECT_FALSE(earlyOut.active);
    EXPECT_EQ(early.fromValue, 4.0f);
}

TEST(PresetStateTest, ResetRestoresDefaultsAndKeepsBlendBookkeeping) {
    auto state = std::make_unique<PresetState>();
    state->resetToDefaults();
    state->description = "x";
    state->fDecay.set(0.5f);
    // Switched on separately so the test shows that a reset stops a glide as well as restoring the
    // value.
    state->fDecay.active = true;
    state->waves[2].samples = 3;
    state->shapes[1].perFrameText = "x=1;";
    state->perFrameText = "y=2;";
    state->loadTime = 5.0f;
    state->isBlending = true;
    // Some of the fields set here are restored by the reset and some must survive it. Each gets a
    // value unlike its default, so either outcome shows.
    state->blendLength = 2.7f;
    state->oldEchoAlpha = 0.3f;
    state->oldWaveMode = 4;
    state->qInit[3] = 9.0;
    state->monitorSaved = 1.5;
    state->waves[0].tInit[1] = 2.0;

    state->resetToDefaults();
    EXPECT_EQ(state->description, "<no description>");
    EXPECT_EQ(state->fDecay.value, 0.98f);
    EXPECT_FALSE(state->fDecay.active);
    EXPECT_EQ(state->waves[2].samples, 512);
    EXPECT_EQ(state->shapes[1].perFrameText, "");
    EXPECT_EQ(state->perFrameText, "");
    EXPECT_EQ(state->loadTime, -1.0f);
    EXPECT_FALSE(state->isBlending);
    // The blend fields are not reset as one group: isBlending and oldWaveMode go back, while
    // blendLength and oldEchoAlpha keep their last values.
    EXPECT_EQ(state->oldWaveMode, -1);
    EXPECT_EQ(state->blendLength, 2.7f);
    EXPECT_EQ(state->oldEchoAlpha, 0.3f);
    // Initial q and t values and monitorSaved outlive a reset, so code that needs fresh ones must
    // write them itself.
    EXPECT_EQ(state->qInit[3], 9.0);
    EXPECT_EQ(state->monitorSaved, 1.5);
    EXPECT_EQ(state->waves[0].tInit[1], 2.0);
}

TEST(PresetStateTest, RandomValuesStayInTheirRanges) {
    auto state = std::make_unique<PresetState>();
    seedEngineRandom(1234);
    state->resetToDefaults();
    for (float u : state->presetRandom) {
        EXPECT_GE(u, 0.0f);
        EXPECT_LE(u, 1.0f);
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(state->rotationSpeeds[0][c], 0.0f) << "entry 0 does not spin";
    }
    bool anyNonZero = false;
    for (int i = 0; i < 20; ++i) {
        const float gain = 0.9f * std::pow(0.125f * i, 3.2f);
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(state->rotationOffsets[i][c], -1.0f);
            EXPECT_LE(state->rotationOffsets[i][c], 1.0f);
            EXPECT_GE(state->rotationPhases[i][c], 0.0f);
            EXPECT_LE(state->rotationPhases[i][c], 6.28f);
            EXPECT_LE(std::abs(state->rotationSpeeds[i][c]), gain * 1.0001f);
            anyNonZero = anyNonZero || state->rotationSpeeds[i][c] != 0.0f;
        }
    }
    EXPECT_TRUE(anyNonZero);
    const float firstPhase = state->rotationPhases[5][1];
    state->randomize();
    EXPECT_NE(state->rotationPhases[5][1], firstPhase);
}

TEST(PresetStateTest, BindVariablesRegistersEveryNameInOrderAtZero) {
    auto state = std::make_unique<PresetState>();
    state->resetToDefaults();
    *state->frameVars.zoom = 5.0;
    // zoom holds 5 at this point, so the zero below shows that binding clears the cells as well as
    // naming them.
    state->bindVariables();
    EXPECT_EQ(*state->frameVars.zoom, 0.0);
    // Names match regardless of case, and registering a known name returns its existing cell. The
    // count checked further down shows that no extra variable was added.
    EXPECT_EQ(state->perFrameContext.registerVariable("Zoom"), state->frameVars.zoom);

    std::vector<std::string> frameNames = {
        "zoom",   "zoomexp",  "rot",     "warp",     "cx",     "cy",           "dx",
        "dy",     "sx",       "sy",      "time",     "fps",    "bass",         "mid",
        "treb",   "bass_att", "mid_att", "treb_att", "frame",  "decay",        "wave_a",
        "wave_r", "wave_g",   "wave_b",  "wave_x",   "wave_y", "wave_mystery", "wave_mode"};
    // q1 to q32 sit between the two groups, at indices 28 to 59, so progress comes at index 60.
    for (int i = 1; i <= 32; ++i) {
        frameNames.push_back("q" + std::to_string(i));
    }
    for (const char* name : {"progress",      "ob_size",    "ob_r",          "ob_g",
                             "ob_b",          "ob_a",       "ib_size",       "ib_r",
                             "ib_g",          "ib_b",       "ib_a",          "mv_x",
                             "mv_y",          "mv_dx",      "mv_dy",         "mv_l",
                             "mv_r",          "mv_g",       "mv_b",          "mv_a",
                             "monitor",       "echo_zoom",  "echo_alpha",    "echo_orient",
                             "wave_usedots",  "wave_thick", "wave_additive", "wave_brighten",
                             "darken_center", "gamma",      "wrap",          "invert",
                             "brighten",      "darken",     "solarize",      "meshx",
                             "meshy",         "pixelsx",    "pixelsy",       "aspectx",
                             "aspecty",       "blur1_min",  "blur2_min",     "blur3_min",
                             "blur1_max",     "blur2_max",  "blur3_max",     "blur1_edge_darken"}) {
        frameNames.push_back(name);
    }
    // Stops the test on a wrong count, since the loop below indexes the context by the expected
    // list.
    ASSERT_EQ(state->perFrameContext.variableCount(), frameNames.size());
    // blur1_edge_darken has 17 characters and registers as blur1_edge_darke; the other names fit
    // whole.
    for (size_t i = 0; i < frameNames.size(); ++i) {
        // Names keep their first 16 characters.
        EXPECT_EQ(state->perFrameContext.variableName(i), frameNames[i].substr(0, 16)) << i;
        EXPECT_EQ(*state->perFrameContext.variableCell(i), 0.0) << frameNames[i];
    }

    // The other contexts, name by name: programs compile against these
    // indices, so a reordered list changes what they read.
    const auto numbered = [](char prefix, int count) {
        std::vector<std::string> names;
        for (int i = 1; i <= count; ++i) {
            names.push_back(prefix + std::to_string(i));
        }
        return names;
    };
    // Joins the parts in argument order, which is the index order being checked.
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> names;
        for (const std::vector<std::string>& part : parts) {
            names.insert(names.end(), part.begin(), part.end());
        }
        return names;
    };
    // The first 50 names (4 + 32 + 8 + 6) are the same in the shape context and both wave
    // contexts, so their own variables start at index 50.
    const std::vector<std::string> drawable =
        join({{"time", "fps", "frame", "progress"},
              numbered('q', 32),
              numbered('t', 8),
              {"bass", "mid", "treb", "bass_att", "mid_att", "treb_att"}});
    // Elements other than the first are used, so binding that reached only index 0 would fail
    // here.
    CustomShape& shape = state->shapes[3];
    CustomWave& wave = state->waves[1];
    const struct {
        const char* context;
        // A reference, so the checks read the live contexts inside the state.
        const ExprContext& bound;
        std::vector<std::string> names;
    } contexts[] = {
        {"per-vertex", state->perVertexContext,
         join({{"zoom",    "zoomexp",  "rot",   "warp",     "cx",   "cy",  "dx",   "dy",
                "sx",      "sy",       "time",  "fps",      "bass", "mid", "treb", "bass_att",
                "mid_att", "treb_att", "frame", "progress", "x",    "y",   "rad",  "ang"},
               numbered('q', 32),
               {"meshx", "meshy", "pixelsx", "pixelsy", "aspectx", "aspecty"}})},
        {"shape", shape.context,
         join({drawable, {"x",     "y",        "rad",      "ang",      "tex_ang",  "tex_zoom",
                          "sides", "textured", "instance", "num_inst", "additive", "thick",
                          "r",     "g",        "b",        "a",        "r2",       "g2",
                          "b2",    "a2",       "border_r", "border_g", "border_b", "border_a"}})},
        {"wave per-frame", wave.perFrameContext, join({drawable, {"r", "g", "b", "a", "samples"}})},
        {"wave per-point", wave.perPointContext,
         join({drawable, {"sample", "value1", "value2", "x", "y", "r", "g", "b", "a"}})},
    };
    for (const auto& c : contexts) {
        ASSERT_EQ(c.bound.variableCount(), c.names.size()) << c.context;
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(c.bound.variableName(i), c.names[i]) << c.context << " " << i;
        }
    }

    // The cells the renderer reads are the ones registered under their names.
    EXPECT_EQ(shape.context.registerVariable("thick"), shape.vars.thick);
    // Names count from 1 and the arrays from 0, so t8 is t[7] and q32 is q[31].
    EXPECT_EQ(shape.context.registerVariable("t8"), shape.vars.t[7]);
    EXPECT_EQ(wave.perPointContext.registerVariable("value2"), wave.pointVars.value2);
    EXPECT_EQ(wave.perFrameContext.registerVariable("samples"), wave.frameVars.samples);
    EXPECT_EQ(state->perVertexContext.registerVariable("q32"), state->vertexVars.q[31]);
}

}  // namespace
}  // namespace vortelle

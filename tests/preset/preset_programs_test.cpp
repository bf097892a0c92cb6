// Compiling and evaluating a preset's programs: text preparation, the init
// runs and the q, t and monitor flows, clamps, the blend mix with its snap
// point, and the fault finder of the preset checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/memory_mappings.h"
#include "preset/preset_programs.h"
#include "preset/preset_state.h"
#include "temp_preset_folder.h"

namespace vortelle {
namespace {

using testing::mappingOf;
using testing::TempPresetFolder;

// Program lines in the form the file reader stores them.
std::string lines(std::initializer_list<const char*> list) {
    std::string text;
    for (const char* line : list) {
        text += line;
        // The separator also follows the last line, so a text built here ends with one.
        text += kLineSeparator;
    }
    return text;
}

std::unique_ptr<PresetState> freshState() {
    auto state = std::make_unique<PresetState>();
    state->resetToDefaults();
    return state;
}

// Supplies distinct, fixed engine values, so a test can tell from a result which input reached a
// variable.
PresetFrameInputs frameAt(float engineTime) {
    PresetFrameInputs in;
    in.engineTime = engineTime;
    // The preset's time runs one second behind the engine time, so mixing up the two clocks shows:
    // frameAt(4) gives a program time of 3.
    in.time = engineTime - 1.0;
    in.fps = 60.0;
    in.frame = 10.0;
    in.progress = 0.25;
    in.bass = 1.5;
    in.midAtt = 0.5;
    in.meshX = 48.0;
    in.meshY = 36.0;
    in.pixelsX = 640.0;
    in.pixelsY = 480.0;
    in.aspectX = 0.75;
    in.aspectY = 1.0;
    return in;
}

TEST(PrepareProgramTextTest, CommentsAndSeparatorsAreDropped) {
    struct Case {
        std::string text;
        std::string prepared;
    };
    // A comment ends at the next separator, and the separator itself vanishes without a blank in
    // its place: "x = 1" and "+ 2;" become "x = 1+ 2;". A single '/' remains a division.
    const Case cases[] = {
        {lines({"x = 1; // note", "y = 2;"}), "x = 1; y = 2;"},
        {lines({"x = a / b;"}), "x = a / b;"},
        {lines({"x = 1; \\\\ old style", "y = 2;"}), "x = 1; y = 2;"},
        {lines({"x = 1", "+ 2;"}), "x = 1+ 2;"},
        // Blanks stay; compiling them gives no program, which is what counts.
        {lines({"// only", "  ", "\\\\ comments"}), "  "},
        {"  \x01\x01 ", ""},
        {"", ""},
        {"x = 1; // to the end", "x = 1; "},
        {lines({"x = 1;//a//b", "y=2;"}), "x = 1;y=2;"},
    };
    for (const Case& c : cases) {
        // PrintToString escapes the separator bytes, which would otherwise be invisible in a
        // failure message.
        EXPECT_EQ(prepareProgramText(c.text), c.prepared) << ::testing::PrintToString(c.text);
    }
}

TEST(PresetCompileTest, AbsentAndBrokenProgramsLeaveNoCode) {
    auto state = freshState();
    state->perFrameText = lines({"// nothing here", "   "});
    state->perPixelText = lines({"x = (;"});
    state->waves[1].perPointText = lines({"x = x +", "1;"});
    // The final statement needs no semicolon to compile.
    state->shapes[2].perFrameText = lines({"x = 1"});
    state->compile(frameAt(2.0f));
    EXPECT_EQ(state->perFrameCode, nullptr);
    EXPECT_EQ(state->perVertexCode, nullptr);
    EXPECT_NE(state->waves[1].perPointCode, nullptr) << "lines run together into one statement";
    EXPECT_NE(state->shapes[2].perFrameCode, nullptr);
}

TEST(PresetCompileTest, QValuesRestartFromTheInitProgramEveryFrame) {
    auto state = freshState();
    state->perFrameInitText = lines({"q1 = 5; q32 = time; monitor = 2;"});
    state->perFrameText = lines({"seen = q1;", "q1 = q1 + 1; monitor = monitor * 3;"});
    state->compile(frameAt(4.0f));
    EXPECT_EQ(state->qInit[0], 5.0);
    EXPECT_EQ(state->qInit[31], 3.0) << "the init program sees the engine values";
    EXPECT_EQ(state->monitorSaved, 2.0);
    // Registering a name the program already uses yields the address of that same variable, so the
    // test can watch it from outside. This comes after compile, when the program has its
    // variables.
    double* seen = state->perFrameContext.registerVariable("seen");
    double monitor = 2.0;
    for (int frame = 0; frame < 3; ++frame) {
        // The same state serves as current and previous because no blend is active. The monitor
        // check would notice a second run, as it expects one factor of 3 per frame: 6, 18, 54.
        runPerFrameEquations(*state, *state, frameAt(5.0f + frame), 0);
        EXPECT_EQ(*seen, 5.0) << "frame " << frame;
        // q1 is reset to 5 before the program and raised once, so it ends at 6 in each frame
        // instead of climbing to 7 and 8.
        EXPECT_EQ(*state->frameVars.q[0], 6.0);
        EXPECT_EQ(*state->vertexVars.q[0], 6.0) << "the per-vertex context gets the results";
        EXPECT_EQ(*state->vertexVars.q[31], 3.0);
        monitor *= 3.0;
        EXPECT_EQ(state->monitorSaved, monitor) << "monitor carries over";
    }
    // The per-vertex context gets the engine values as fed before the program.
    EXPECT_EQ(*state->vertexVars.bass, 1.5);
    // The last frame of the loop had engine time 7, hence time 6.
    EXPECT_EQ(*state->vertexVars.time, 6.0);
    EXPECT_EQ(*state->vertexVars.meshx, 48.0);
    EXPECT_EQ(*state->vertexVars.aspectx, 0.75);

    auto noInit = freshState();
    noInit->perFrameInitText = lines({"q1 = (;"});
    noInit->perFrameText = lines({"seen = q1; q1 = 7;"});
    noInit->compile(frameAt(1.0f));
    double* seenNoInit = noInit->perFrameContext.registerVariable("seen");
    // Two frames are needed: the first reads 0 in any case, the second would read 7 if the value
    // set at the end of the frame survived.
    for (int frame = 0; frame < 2; ++frame) {
        runPerFrameEquations(*noInit, *noInit, frameAt(2.0f + frame), 0);
        EXPECT_EQ(*seenNoInit, 0.0);
    }
}

TEST(PresetCompileTest, AllNativeCodeOfALoadSharesOneReadExecuteMapping) {
    auto state = freshState();
    state->perFrameInitText = lines({"q1 = 3;"});
    state->perFrameText = lines({"zoom = zoom + q1 * 0.01;"});
    state->perPixelText = lines({"rot = rad * 0.1;"});
    state->waves[1].perFrameText = lines({"r = sin(time);"});
    state->waves[1].perPointText = lines({"x = sample; y = value1;"});
    state->shapes[3].initText = lines({"t1 = q1;"});
    state->shapes[3].perFrameText = lines({"ang = t1 + time;"});
    // Returns bare pointers into code the state owns. They must not be used after the next compile
    // or after the state is gone.
    const auto reloadAndCollect = [&] {
        state->compile(frameAt(2.0f));
        return std::vector<const ExprCode*>{state->perFrameCode.get(), state->perVertexCode.get(),
                                            state->waves[1].perFrameCode.get(),
                                            state->waves[1].perPointCode.get(),
                                            state->shapes[3].perFrameCode.get()};
    };
    const std::vector<const ExprCode*> codes = reloadAndCollect();
    // The pointer is tested before backend() is called on it. Where programs run on another
    // backend there is no native address to look up, so the rest is skipped.
    if (codes[0] == nullptr || codes[0]->backend() != ExprBackend::native) {
        GTEST_SKIP() << "no native code here";
    }
    // The kernel shows adjacent mappings with the same permissions as one, so
    // the mapping alone cannot tell one pool from five; placement can. Code
    // with a mapping of its own starts on a page, pooled code packs together.
    const auto mapping = mappingOf(codes[0]->nativeCodeAddress());
    EXPECT_EQ(mapping.second, "r-xp");
    // The extremes start reversed, so the first address replaces both.
    std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
    for (const ExprCode* code : codes) {
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(mappingOf(code->nativeCodeAddress()), mapping);
        const auto address = reinterpret_cast<std::uintptr_t>(code->nativeCodeAddress());
        lowest = std::min(lowest, address);
        highest = std::max(highest, address);
    }
    EXPECT_LT(highest - lowest, 4096u) << "five small programs share a page";
    EXPECT_EQ(state->shapes[3].tInit[0], 3.0) << "the init programs ran before sealing";

    // A second load gets a sealed mapping again; the code goes with the state.
    const std::vector<const ExprCode*> again = reloadAndCollect();
    // The address is copied out while the code objects still exist; the reset below destroys them
    // along with the state.
    const void* address = again[0]->nativeCodeAddress();
    EXPECT_EQ(mappingOf(address).second, "r-xp");
    EXPECT_EQ(mappingOf(again[4]->nativeCodeAddress()), mappingOf(address));
    state.reset();
    // The address is looked up, not read through. An empty permission string means that no mapping
    // covers it any more.
    EXPECT_EQ(mappingOf(address).second, "");
}

TEST(PresetCompileTest, WaveAndShapeInitProgramsLeaveTheirTValues) {
    auto state = freshState();
    state->perFrameInitText = lines({"q2 = 4;"});
    state->waves[0].r = 0.25f;
    // t1 becomes 4 + 0.25 = 4.25. The later write of 99 to q2 must stay inside the wave's own
    // context.
    state->waves[0].initText = lines({"t1 = q2 + r; t8 = samples; q2 = 99;"});
    state->waves[3].initText = lines({"t1 = );"});
    state->shapes[1].sides = 6;
    // With 6 sides, instance 0 and q2 = 4 this gives t2 = 10; the 0 shows that init programs run
    // as the first instance.
    state->shapes[1].initText = lines({"t2 = sides + instance + q2; t3 = bass;"});
    state->shapes[2].initText = lines({"broken = ;"});
    state->compile(frameAt(3.0f));
    EXPECT_EQ(state->waves[0].tInit[0], 4.25);
    EXPECT_EQ(state->waves[0].tInit[7], 512.0);
    EXPECT_EQ(state->shapes[1].tInit[1], 10.0);
    EXPECT_EQ(state->shapes[1].tInit[2], 1.5);
    EXPECT_EQ(state->qInit[1], 4.0) << "a wave's changes to q stay in the wave";
    // A failed init hands the preset's q values to the drawable and leaves t at 0.
    EXPECT_EQ(*state->waves[3].frameVars.q[1], 4.0);
    EXPECT_EQ(state->waves[3].tInit[0], 0.0);
    EXPECT_EQ(*state->shapes[2].vars.q[1], 4.0);

    // Every frame the wave starts from tInit and the preset's q of this frame.
    state->perFrameText = lines({"q2 = q2 * 10;"});
    // Compiling again reruns the init programs, so q2 starts from 4 and the frame below makes it
    // 40.
    state->compile(frameAt(3.0f));
    runPerFrameEquations(*state, *state, frameAt(4.0f), 0);
    CustomWave& wave = state->waves[0];
    *wave.frameVars.t[0] = -1.0;
    // Has to follow the per-frame run, since it takes the q values that run left in frameVars. It
    // also overwrites the -1 planted above with the saved 4.25.
    wave.loadFrameVariables(frameAt(4.0f), state->frameVars.q);
    EXPECT_EQ(*wave.frameVars.t[0], 4.25);
    EXPECT_EQ(*wave.frameVars.q[1], 40.0);
    EXPECT_EQ(*wave.frameVars.r, 0.25);
    // The last argument is the instance number the shape program will see.
    state->shapes[1].loadVariables(frameAt(4.0f), state->frameVars.q, 2);
    EXPECT_EQ(*state->shapes[1].vars.instance, 2.0);
    EXPECT_EQ(*state->shapes[1].vars.sides, 6.0);
}

TEST(PresetCompileTest, GammaAndEchoZoomAreClampedAfterThePerFrameProgram) {
    struct Case {
        double gamma, echoZoom;
        double expectedGamma, expectedZoom;
    };
    // The limits are 0 to 8 for gamma and 0.001 to 1000 for the echo zoom. The third row lies
    // inside both and must pass through unchanged.
    const Case cases[] = {
        {9.0, 0.0, 8.0, 0.001},
        {-1.0, 5000.0, 0.0, 1000.0},
        {3.0, 2.5, 3.0, 2.5},
    };
    for (const Case& c : cases) {
        auto state = freshState();
        // to_string writes six decimals, which is exact for these values, so the results can be
        // compared without a tolerance.
        state->perFrameText = "gamma = " + std::to_string(c.gamma) +
                              "; echo_zoom = " + std::to_string(c.echoZoom) + ";";
        state->compile(frameAt(1.0f));
        runPerFrameEquations(*state, *state, frameAt(2.0f), 0);
        EXPECT_EQ(*state->frameVars.gamma, c.expectedGamma) << c.gamma;
        EXPECT_EQ(*state->frameVars.echo_zoom, c.expectedZoom) << c.echoZoom;
    }
}

TEST(PresetCompileTest, FrameVariablesReadBlendedParametersAtEngineTime) {
    auto state = freshState();
    // set() supplies the target; the fields below then start a glide from 0.5 at engine time 10
    // that lasts 4 seconds.
    state->fDecay.set(0.9f);
    state->fDecay.fromValue = 0.5f;
    state->fDecay.startTime = 10.0f;
    state->fDecay.duration = 4.0f;
    state->fDecay.active = true;
    state->bTexWrap = false;
    state->nWaveMode = 5;
    state->compile(frameAt(10.0f));
    // Engine time 12 is halfway, which gives 0.7. The program time of 11 would be just a quarter
    // of the way.
    state->loadFrameVariables(frameAt(12.0f));
    EXPECT_FLOAT_EQ(static_cast<float>(*state->frameVars.decay), 0.7f);
    EXPECT_EQ(*state->frameVars.wrap, 0.0);
    EXPECT_EQ(*state->frameVars.wave_mode, 5.0);
    EXPECT_EQ(*state->frameVars.zoom, 1.0);
    EXPECT_EQ(*state->frameVars.mv_x, 12.0);
    EXPECT_EQ(*state->frameVars.pixelsy, 480.0);
    // The glide ends at 10 + 4 = 14, so a read at 15 is past it.
    state->loadFrameVariables(frameAt(15.0f));
    EXPECT_FALSE(state->fDecay.active) << "a finished glide ends when read";
}

// Two compiled presets whose decay, wrap, zoom and q1 differ, so each mixed result shows which
// side it came from. Each program also counts its own runs. Blending is off until a test sets
// isBlending and blendProgress on the current state.
class PresetBlendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        current->perFrameText =
            lines({"decay = 0.9; wrap = 1; zoom = 1.1; q1 = 3; runs = runs + 1;"});
        previous->perFrameText =
            lines({"decay = 0.5; wrap = 0; zoom = 0.9; q1 = 4; runs = runs + 1;"});
        current->compile(frameAt(1.0f));
        previous->compile(frameAt(1.0f));
        currentRuns = current->perFrameContext.registerVariable("runs");
        previousRuns = previous->perFrameContext.registerVariable("runs");
    }

    std::unique_ptr<PresetState> current = freshState();
    std::unique_ptr<PresetState> previous = freshState();
    // These point into the variable contexts of the two states above and are valid as long as
    // those states live.
    double* currentRuns = nullptr;
    double* previousRuns = nullptr;
};

TEST_F(PresetBlendTest, HalfwayMixesAndSwitchesToTheNewPreset) {
    current->isBlending = true;
    current->blendProgress = 0.5f;
    // The return value is the snap point: the progress at which switches such as wrap, which
    // cannot be mixed, jump from the old preset's value to the new one's.
    EXPECT_EQ(runPerFrameEquations(*current, *previous, frameAt(2.0f), 0), 0.5f);
    // The cosine weight at 0.5 is 0.5, so decay is 0.5 * 0.9 + 0.5 * 0.5 = 0.7.
    EXPECT_NEAR(*current->frameVars.decay, 0.7, 1e-6);
    // Progress equal to the snap point already counts as the new preset.
    EXPECT_EQ(*current->frameVars.wrap, 1.0);
    EXPECT_EQ(*current->frameVars.zoom, 1.1) << "motion is mixed by the mesh, not here";
    EXPECT_EQ(*current->frameVars.q[0], 3.0);
    EXPECT_EQ(*previous->frameVars.decay, 0.5) << "the old state keeps its own values";
    EXPECT_EQ(*previousRuns, 1.0);
}

TEST_F(PresetBlendTest, EarlyInTheBlendTheOldSwitchesHold) {
    current->isBlending = true;
    current->blendProgress = 0.25f;
    runPerFrameEquations(*current, *previous, frameAt(2.0f), 0);
    // The weight follows a cosine ease, not the raw progress: at 0.25 it is about 0.146, which
    // puts decay near 0.559 where a linear mix would give 0.6.
    const double a = 0.5 - 0.5 * std::cos(3.1415927 * 0.25);
    EXPECT_NEAR(*current->frameVars.decay, a * 0.9 + (1 - a) * 0.5, 1e-6);
    EXPECT_EQ(*current->frameVars.wrap, 0.0);
}

TEST_F(PresetBlendTest, SnapPointFollowsWhichSideHasACompositeShader) {
    struct Case {
        unsigned bits;
        float snap;
        double wrap;  // at blend progress 0.9
    };
    // Bit 1 without bit 4 gives 1.01, beyond the end of the blend, so the old switches hold
    // throughout. Bit 4 alone gives -0.01, so the new ones apply from the start. Both or neither
    // leave the middle, and bits 2 and 8 change nothing in these rows.
    const Case cases[] = {
        {0u, 0.5f, 1.0},  {1u | 4u, 0.5f, 1.0},  {2u | 8u, 0.5f, 1.0},
        {1u, 1.01f, 0.0}, {1u | 8u, 1.01f, 0.0}, {4u, -0.01f, 1.0},
    };
    for (const Case& c : cases) {
        current->isBlending = true;
        current->blendProgress = 0.9f;
        EXPECT_EQ(runPerFrameEquations(*current, *previous, frameAt(2.0f), c.bits), c.snap)
            << c.bits;
        EXPECT_EQ(*current->frameVars.wrap, c.wrap) << c.bits;
    }
    current->isBlending = false;
    // The same bits gave 1.01 during the blend; without one the snap point is 0.5 regardless.
    EXPECT_EQ(runPerFrameEquations(*current, *previous, frameAt(2.0f), 1u), 0.5f);
}

TEST_F(PresetBlendTest, PreviousPresetRunsOnlyWhileBlending) {
    for (int frame = 0; frame < 3; ++frame) {
        runPerFrameEquations(*current, *previous, frameAt(2.0f + frame), 0);
    }
    EXPECT_EQ(*currentRuns, 3.0);
    EXPECT_EQ(*previousRuns, 0.0);
    // Compared exactly: without a blend the program's double reaches the result with no mixing in
    // float.
    EXPECT_EQ(*current->frameVars.decay, 0.9);
}

TEST(ProgramFaultTest, FaultsNameTheProgramAndItsLine) {
    auto state = freshState();
    // Line numbers count from 0 and include comment lines, so the broken "c" line is number 3
    // although it is the third statement.
    state->perFrameText = lines({"a = 1;", "// a comment", "b = 2;", "c = (;", "d = 4;"});
    state->waves[2].perPointText = lines({"x = 1", "+ );"});
    state->shapes[0].initText = lines({"ok = 1;"});
    // A text with nothing but comments yields no code, yet it must not be reported as a fault.
    state->perPixelText = lines({"// only comments"});
    state->compile(frameAt(1.0f));
    const std::vector<ProgramFault> faults = findProgramFaults(*state);
    // Asserted because the checks below index both entries. The valid init program of shape 0 adds
    // none.
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].program, "per_frame");
    // The prefix is what stands right before the number in a preset file's key, so per_frame ends
    // in an underscore and the wave's prefix does not.
    EXPECT_EQ(faults[0].linePrefix, "per_frame_");
    EXPECT_EQ(faults[0].line, 3);
    EXPECT_NE(faults[0].errorText.find("Around line"), std::string::npos) << faults[0].errorText;
    EXPECT_EQ(faults[1].program, "wave_2_per_point");
    EXPECT_EQ(faults[1].linePrefix, "wave_2_per_point");
    EXPECT_EQ(faults[1].line, 0) << "lines that run together are reported at the first";
    EXPECT_FALSE(faults[1].errorText.empty());
}

TEST(PresetLoadTest, LoadCompilesAndRunsInitPrograms) {
    TempPresetFolder folder;
    const std::string path = folder.write(
        "init.vort",
        "VORTELLE_PRESET_VERSION=201\n[preset00]\nfDecay=0.9\n"
        "shapecode_0_enabled=1\nshape_0_init1=t1 = 2;\n"
        "per_frame_init_1=q5 = 1.5;\nper_frame_1=zoom = zoom + q5;\nper_pixel_1=rot = x;\n");
    auto state = std::make_unique<PresetState>();
    ASSERT_TRUE(state->load(path, frameAt(1.0f), {}));
    // load() has to parse, compile and run the init programs in one call; the test never calls
    // compile itself.
    EXPECT_EQ(state->qInit[4], 1.5);
    EXPECT_EQ(state->shapes[0].tInit[0], 2.0);
    ASSERT_NE(state->perFrameCode, nullptr);
    ASSERT_NE(state->perVertexCode, nullptr);
    runPerFrameEquations(*state, *state, frameAt(2.0f), 0);
    // The default zoom of 1 plus the 1.5 that the init program left in q5.
    EXPECT_EQ(*state->frameVars.zoom, 2.5);
    // Compared with 0.9f, not 0.9: the value comes from a float parameter, and widening it to
    // double keeps the float's rounding.
    EXPECT_EQ(*state->frameVars.decay, 0.9f);
}

}  // namespace
}  // namespace vortelle

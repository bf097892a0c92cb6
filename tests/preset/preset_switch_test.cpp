// Choosing presets, hard cuts, pending blended loads with their eight stages,
// and how a switched-in preset starts blending from the old one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "preset/preset_switch.h"
#include "support/engine_random.h"
#include "temp_preset_folder.h"

namespace vortelle {
namespace {

// A switcher whose shader work is recorded instead of done.
struct SwitchFixture : ::testing::Test {
    testing::TempPresetFolder folder;
    PresetSwitcher switcher;
    // One entry per hook call, in order: the hook, the shader slot and, for compiles, the preset's
    // description. Comparing the whole list checks order and slots as well as counts.
    std::vector<std::string> calls;
    // The starting text shows whether a call wrote the host name at all.
    char hostName[kHostPresetNameSize] = "unset";
    // A grid of 4 by 3 cells has 5 by 4 vertices. The filler 7 shows later whether a blend pattern
    // was written.
    std::vector<float> mesh = std::vector<float>(5 * 4 * kBlendVertexFloats, 7.0f);

    SwitchFixture() {
        for (PresetState& state : switcher.states) {
            state.resetToDefaults();
        }
        // The switcher writes into this buffer, so the buffer must live as long as the switcher;
        // both are members here.
        switcher.hostPresetName = hostName;
        switcher.hooks.release = [this](int slot) {
            calls.push_back("release " + std::to_string(slot));
        };
        switcher.hooks.compileBoth = [this](int slot, PresetState& state) {
            calls.push_back("both " + std::to_string(slot) + " " + state.description);
        };
        switcher.hooks.compileNext = [this](int slot, PresetState& state) {
            calls.push_back("next " + std::to_string(slot) + " " + state.description);
        };
        for (const char* name : {"a", "b", "c"}) {
            // The three files have the same contents, so the tests tell them apart by the
            // description, which loading takes from the file name.
            folder.write(std::string(name) + ".vort", "[preset00]\nfDecay=0.9\n");
        }
    }

    // Refers to the fixture's own mesh, so a pattern made during a switch can be read back from
    // there.
    BlendMesh blendMesh() { return {mesh, 4, 3, 1.0f, 1.0f}; }
    PresetFrameInputs at(float time) {
        PresetFrameInputs inputs;
        inputs.engineTime = time;
        return inputs;
    }
    void load(const char* name, float blend, float time) {
        loadPreset(switcher, folder.file(std::string(name) + ".vort"), blend, at(time));
    }
    // Each call stands for the end of one frame. With nothing pending it changes nothing.
    void advance(int frames, float time) {
        for (int i = 0; i < frames; ++i) {
            advancePendingLoad(switcher, blendMesh(), time);
        }
    }
};

// Builds a library in memory. The folder does not exist, so a choice from it is made but its load
// fails, which keeps thousands of draws cheap and leaves the playing preset alone.
void rate(PresetLibrary& library, const std::vector<float>& ratings, int folders = 0) {
    library.presetFolder = "/nonexistent-vortelle-folder/";
    for (size_t i = 0; i < ratings.size(); ++i) {
        library.presetList.push_back({"p" + std::to_string(i) + ".vort", ratings[i]});
    }
    // Runs after the last entry is added, because the choice works on running sums.
    accumulateRatings(library.presetList);
    library.presetCount = static_cast<int>(ratings.size());
    library.firstPresetIndex = folders;
}

TEST_F(SwitchFixture, ChoiceIsWeightedByRating) {
    struct Case {
        std::vector<float> ratings;
        int folders;
        std::vector<double> expectedShare;
    };
    const Case cases[] = {
        {{0, 0, 5}, 0, {0, 0, 1}},
        {{1, 3}, 0, {0.25, 0.75}},
        {{0, 0, 0}, 0, {1 / 3.0, 1 / 3.0, 1 / 3.0}},
        {{0, 0, 0}, 1, {0, 0.5, 0.5}},  // entries below firstPresetIndex are never chosen
        {{0.02f, 0.02f, 0.02f, 0.02f}, 0, {0.25, 0.25, 0.25, 0.25}},  // sum below 0.1: uniform
    };
    seedEngineRandom(12345);
    constexpr int kDraws = 4000;
    for (const Case& c : cases) {
        PresetLibrary library;
        rate(library, c.ratings, c.folders);
        std::vector<int> hits(c.ratings.size());
        for (int i = 0; i < kDraws; ++i) {
            ASSERT_TRUE(chooseNextPreset(library, switcher, 0.0f, at(1.0f)));
            ++hits.at(static_cast<size_t>(switcher.currentPresetIndex));
        }
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_NEAR(hits[i] / static_cast<double>(kDraws), c.expectedShare[i], 0.03)
                << "entry " << i << " of case with " << c.ratings.size() << " entries";
        }
    }
    EXPECT_EQ(switcher.presetSwitchCount, 0);  // none of those files exists
}

TEST_F(SwitchFixture, NothingIsChosenWithoutPublishedPresetFiles) {
    PresetLibrary folders;
    // Two entries and a first preset index of 2: the list is not empty, yet it has no preset file
    // to choose.
    rate(folders, {0, 0}, 2);
    EXPECT_FALSE(chooseNextPreset(folders, switcher, 0.0f, at(1.0f)));
    PresetLibrary empty;
    EXPECT_FALSE(chooseNextPreset(empty, switcher, 0.0f, at(1.0f)));
    EXPECT_EQ(switcher.currentPresetIndex, -1);
    EXPECT_STREQ(hostName, "unset");
}

TEST_F(SwitchFixture, VanishedFileChangesOnlyTheHostName) {
    load("a", 0.0f, 1.0f);
    calls.clear();
    PresetLibrary library;
    library.presetFolder = folder.path();
    // The running sum is given directly as the last value, so accumulateRatings is not needed.
    library.presetList = {{"gone.vort", 3.0f, 3.0f}};
    library.presetCount = 1;
    // True means that an entry was chosen, not that its file was loaded.
    EXPECT_TRUE(chooseNextPreset(library, switcher, 2.0f, at(2.0f)));
    EXPECT_STREQ(hostName, "gone");
    EXPECT_EQ(switcher.currentPresetIndex, 0);
    EXPECT_EQ(switcher.currentState->description, "a");
    EXPECT_EQ(switcher.pendingStage, 0);
    // Still the 1 from loading a: a failed load is not counted as a switch.
    EXPECT_EQ(switcher.presetSwitchCount, 1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(SwitchFixture, FirstLoadIsAlwaysAHardCut) {
    PresetState* const first = switcher.currentState;
    PresetState* const second = switcher.previousState;
    // A blend of 2 seconds is asked for, but no preset has played yet to blend from, so the load
    // is done at once.
    load("a", 2.0f, 3.0f);
    EXPECT_EQ(switcher.pendingStage, 0);
    EXPECT_EQ(switcher.presetSwitchCount, 1);
    EXPECT_EQ(switcher.currentState, second);  // current and previous swapped
    EXPECT_EQ(switcher.previousState, first);
    EXPECT_EQ(switcher.currentState->description, "a");
    EXPECT_FALSE(switcher.currentState->isBlending);
    EXPECT_EQ(switcher.currentPresetPath, folder.file("a.vort"));
    EXPECT_EQ(switcher.presetStartTime, 3.0f);
    EXPECT_EQ(switcher.nextPresetTime, -1.0f);
    EXPECT_STREQ(hostName, "a");
    // Slot 1 belonged to the previous state. It is released before it is compiled into again, and
    // then becomes the current slot just as the states swap.
    EXPECT_EQ(calls, (std::vector<std::string>{"release 1", "both 1 a"}));
    EXPECT_EQ(switcher.currentShaders, 1);
    EXPECT_EQ(switcher.previousShaders, 0);
}

TEST_F(SwitchFixture, HardCutReplacesTheCurrentPresetInTheSameFrame) {
    load("a", 0.0f, 1.0f);
    PresetState* const playing = switcher.currentState;
    // A scheduled time is planted so that the -1 below can only come from the load clearing it.
    switcher.nextPresetTime = 20.0f;
    calls.clear();
    load("b", 0.0f, 5.0f);
    EXPECT_EQ(switcher.currentState->description, "b");
    EXPECT_EQ(switcher.previousState, playing);
    EXPECT_FALSE(switcher.currentState->isBlending);
    EXPECT_EQ(switcher.pendingStage, 0);
    EXPECT_EQ(switcher.presetSwitchCount, 2);
    EXPECT_EQ(switcher.nextPresetTime, -1.0f);
    // After the first load slot 0 is the previous one, so this cut reuses it; cuts alternate
    // between two slots and leave the pending slot alone.
    EXPECT_EQ(calls, (std::vector<std::string>{"release 0", "both 0 b"}));
    EXPECT_EQ(mesh[kBlendOffset], 7.0f);  // no pattern for a cut
}

TEST_F(SwitchFixture, BlendedLoadSwitchesAtTheEndOfTheEighthFrame) {
    load("a", 0.0f, 1.0f);
    PresetState* const playing = switcher.currentState;
    PresetState* const scratch = switcher.scratchState;
    PresetState* const previous = switcher.previousState;
    calls.clear();

    load("b", 2.0f, 10.0f);  // requested inside frame 1
    // The file is read at once into the scratch state, while the old preset keeps playing until
    // the last stage.
    EXPECT_EQ(switcher.pendingStage, 1);
    EXPECT_EQ(switcher.scratchState->description, "b");
    EXPECT_EQ(switcher.currentState, playing);
    EXPECT_EQ(switcher.presetSwitchCount, 1);
    // The warp shader compiles at the end of frame 2, the composite at frame 5.
    const size_t callsAfter[] = {0, 1, 2, 2, 2, 3, 3, 3};
    for (int frame = 1; frame <= 7; ++frame) {
        advance(1, 10.0f);
        // Each frame end moves the load on by one stage: 2 after frame 1, 8 after frame 7. The
        // eighth call switches and returns the stage to 0.
        EXPECT_EQ(switcher.pendingStage, frame + 1);
        EXPECT_EQ(switcher.currentState, playing) << "frame " << frame;
        EXPECT_EQ(calls.size(), callsAfter[frame]) << "frame " << frame;
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"release 2", "next 2 b", "next 2 b"}));
    calls.clear();

    // A later time than the request, so the checks below show that the blend starts when the
    // switch happens, not when it was asked for.
    advance(1, 10.5f);  // end of frame 8
    EXPECT_EQ(switcher.pendingStage, 0);
    // The three states rotate: scratch becomes current, current becomes previous, and previous
    // becomes scratch for the next load. The shader slots must move the same way, or a state would
    // be drawn with another preset's shaders.
    EXPECT_EQ(switcher.currentState, scratch);
    EXPECT_EQ(switcher.previousState, playing);
    EXPECT_EQ(switcher.scratchState, previous);
    EXPECT_TRUE(switcher.currentState->isBlending);
    EXPECT_EQ(switcher.currentState->blendStartTime, 10.5f);
    EXPECT_EQ(switcher.currentState->blendLength, 2.0f);
    EXPECT_EQ(switcher.presetStartTime, 10.5f);
    EXPECT_EQ(switcher.presetSwitchCount, 2);
    EXPECT_EQ(switcher.currentPresetPath, folder.file("b.vort"));
    EXPECT_TRUE(switcher.pendingPresetPath.empty());
    // Slot 0 held the old previous preset. It is emptied here and becomes the pending slot.
    EXPECT_EQ(calls, (std::vector<std::string>{"release 0"}));
    EXPECT_EQ(switcher.currentShaders, 2);
    EXPECT_EQ(switcher.previousShaders, 1);
    EXPECT_EQ(switcher.pendingShaders, 0);
    EXPECT_NE(mesh[kBlendMultiplier], 7.0f);  // a blend pattern was made
    advance(3, 11.0f);
    EXPECT_EQ(switcher.presetSwitchCount, 2);  // idle again
}

TEST_F(SwitchFixture, SecondBlendedLoadRestartsThePendingLoad) {
    load("a", 0.0f, 1.0f);
    load("b", 2.0f, 2.0f);
    // Brings b to stage 5, with its first shader already compiled in slot 2.
    advance(4, 2.0f);
    calls.clear();
    load("c", 2.0f, 3.0f);
    EXPECT_EQ(switcher.pendingStage, 1);
    EXPECT_EQ(switcher.scratchState->description, "c");
    // Seven frames are not enough: c needs its own full eight, and the stages b went through do
    // not count.
    advance(7, 3.0f);
    EXPECT_EQ(switcher.currentState->description, "a");
    advance(1, 3.0f);
    EXPECT_EQ(switcher.currentState->description, "c");
    EXPECT_EQ(switcher.previousState->description, "a");
    // Slot 2 is released again first, so the shader compiled for b does not stay behind. Both
    // compiles then belong to c.
    EXPECT_EQ(calls, (std::vector<std::string>{"release 2", "next 2 c", "next 2 c", "release 0"}));
}

TEST_F(SwitchFixture, HardCutDuringAPendingLoadDoesNotCancelIt) {
    load("a", 0.0f, 1.0f);
    load("b", 2.0f, 2.0f);
    advance(3, 2.0f);
    // The cut uses only the current and previous states, so b stays untouched in scratch at stage
    // 4.
    load("c", 0.0f, 2.5f);
    EXPECT_EQ(switcher.currentState->description, "c");
    EXPECT_EQ(switcher.pendingStage, 4);
    // Stages 4 to 8 take five frame ends, and the fifth one switches.
    advance(5, 3.0f);
    EXPECT_EQ(switcher.currentState->description, "b");
    EXPECT_EQ(switcher.previousState->description, "c");
    // The cut had moved a to previous; when b takes over, c becomes previous and a moves on to
    // scratch.
    EXPECT_EQ(switcher.scratchState->description, "a");
    EXPECT_EQ(switcher.presetSwitchCount, 3);
}

TEST_F(SwitchFixture, FinishingAPendingLoadSwitchesWithoutBlending) {
    load("a", 0.0f, 1.0f);
    load("b", 2.0f, 2.0f);
    advance(2, 2.0f);
    // Runs the remaining stages in this one call. No blend follows, so no pattern is needed and an
    // empty mesh will do.
    finishPendingLoad(switcher, BlendMesh{}, 2.2f);
    EXPECT_EQ(switcher.pendingStage, 0);
    EXPECT_EQ(switcher.currentState->description, "b");
    EXPECT_FALSE(switcher.currentState->isBlending);
}

TEST(HostPresetName, FileNameWithoutFolderOrExtensionCutAtACharacter) {
    char name[kHostPresetNameSize];
    // Only the last extension goes; the earlier dot and the space are part of the name.
    writeHostPresetName(name, "/p/set/My Preset.v2.vort");
    EXPECT_STREQ(name, "My Preset.v2");
    writeHostPresetName(name, "plain");
    EXPECT_STREQ(name, "plain");
    std::string longName = std::string(254, 'x') + "\xc3\xa9" + "tail.vort";  // é at 254-255
    writeHostPresetName(name, "/f/" + longName);
    // The é takes two bytes in UTF-8. The name stops before it instead of keeping only its first
    // byte, which would leave invalid text.
    EXPECT_EQ(std::string(name), std::string(254, 'x'));
}

TEST(PresetBlendStart, ParametersGlideFromWhatTheOldPresetShowed) {
    PresetState incoming;
    PresetState outgoing;
    incoming.resetToDefaults();
    outgoing.resetToDefaults();
    incoming.fDecay.set(0.9f);
    outgoing.fDecay.set(0.98f);
    outgoing.fVideoEchoAlpha.set(0.4f);
    outgoing.nVideoEchoOrientation = 3;
    outgoing.nWaveMode = 5;
    outgoing.b1ed.set(0.75f);

    incoming.startBlendFrom(outgoing, 5.0f, 2.0f);
    EXPECT_TRUE(incoming.isBlending);
    EXPECT_EQ(incoming.blendStartTime, 5.0f);
    EXPECT_EQ(incoming.blendLength, 2.0f);
    // Orientation and wave mode are whole numbers that cannot glide, so the incoming state
    // remembers the old ones, together with the old echo alpha.
    EXPECT_EQ(incoming.oldEchoAlpha, 0.4f);
    EXPECT_EQ(incoming.oldEchoOrientation, 3);
    EXPECT_EQ(incoming.oldWaveMode, 5);
    EXPECT_FLOAT_EQ(incoming.fDecay.valueAt(5.0f), 0.98f);
    // Halfway through the two seconds: 0.98 + (0.9 - 0.98) * 0.5 = 0.94. At 7.5 the blend is over
    // and the preset's own value applies.
    EXPECT_FLOAT_EQ(incoming.fDecay.valueAt(6.0f), 0.94f);
    EXPECT_FLOAT_EQ(incoming.fDecay.valueAt(7.5f), 0.9f);
    // The incoming default is 0.25, so halfway from 0.75 gives 0.5.
    EXPECT_FLOAT_EQ(incoming.b1ed.valueAt(6.0f), 0.5f);  // the last of the list glides too
}

TEST(PresetBlendStart, MotionVectorsSwitchedOffFadeOutWithTheirOldLayout) {
    struct Case {
        float incomingAlpha;
        float outgoingAlpha;
        bool frozen;
    };
    // The old layout is kept only if the new preset hides the vectors and the old one showed them.
    // If both hide them, or the new one shows them too, the layout glides as usual.
    for (const Case c :
         {Case{0.0f, 1.0f, true}, Case{0.0f, 0.0f, false}, Case{0.5f, 1.0f, false}}) {
        PresetState incoming;
        PresetState outgoing;
        incoming.resetToDefaults();
        outgoing.resetToDefaults();
        incoming.mv_a.set(c.incomingAlpha);
        outgoing.mv_a.set(c.outgoingAlpha);
        // The two presets differ in count and colour, so a kept layout cannot be mistaken for a
        // glided one.
        outgoing.nMotionVectorsX.set(20.0f);
        outgoing.mv_r.set(0.25f);
        incoming.nMotionVectorsX.set(12.0f);
        incoming.mv_r.set(1.0f);

        incoming.startBlendFrom(outgoing, 5.0f, 2.0f);
        // The alpha glides in all three cases, so a kept layout still fades: 1 to 0 is 0.5
        // halfway.
        EXPECT_FLOAT_EQ(incoming.mv_a.valueAt(6.0f), (c.incomingAlpha + c.outgoingAlpha) / 2);
        if (c.frozen) {
            // Both states are fixed at the old count, so the fading vectors do not drift towards
            // the new preset's 12 columns on either side.
            for (BlendedParam* p : {&incoming.nMotionVectorsX, &outgoing.nMotionVectorsX}) {
                EXPECT_FALSE(p->active);
                EXPECT_EQ(p->value, 20.0f);
            }
            EXPECT_EQ(incoming.mv_r.valueAt(6.0f), 0.25f);
            EXPECT_EQ(outgoing.mv_r.valueAt(6.0f), 0.25f);
        } else {
            // Halfway from 20 to 12.
            EXPECT_FLOAT_EQ(incoming.nMotionVectorsX.valueAt(6.0f), 16.0f);
            EXPECT_EQ(outgoing.nMotionVectorsX.value, 20.0f);
        }
    }
}

}  // namespace
}  // namespace vortelle

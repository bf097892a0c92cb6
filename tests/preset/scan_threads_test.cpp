// The scan thread against a render thread that reads and chooses from the list
// under the engine lock, and stopping a scan part-way. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "preset/preset_scan.h"
#include "preset/preset_switch.h"
#include "support/engine_random.h"
#include "temp_preset_folder.h"

namespace vortelle {
namespace {

using namespace std::chrono_literals;

// Ratings cycle through 0 to 5, and a sub-folder is added at i = 0, 500, 1000 and so on. So 2000
// presets bring four folders, 600 bring two, and 300, 100 or 3 bring one.
void fill(const testing::TempPresetFolder& folder, int presets) {
    for (int i = 0; i < presets; ++i) {
        folder.writePreset("preset " + std::to_string(i) + ".vort", static_cast<float>(i % 6));
        if (i % 500 == 0) {
            folder.makeFolder("folder" + std::to_string(i));
        }
    }
}

// A reader may meet the list only at a publication: at 30 entries, at multiples of 64, or at the
// end. The end needs its own case because 2005 entries, for example, leave 21 over after the last
// multiple of 64.
bool publishableCount(int count, int final) {
    return count == 0 || count == 30 || count % 64 == 0 || count == final;
}

TEST(PresetScanThreads, RenderThreadSeesOnlyWholePublications) {
    testing::TempPresetFolder folder;
    constexpr int kPresets = 2000;
    fill(folder, kPresets);
    const int final = kPresets + 4 + 1;  // four folders and the parent entry

    PresetLibrary library;
    library.presetFolder = folder.path();
    PresetSwitcher switcher;
    for (PresetState& state : switcher.states) {
        state.resetToDefaults();
    }
    seedEngineRandom(3);

    ASSERT_TRUE(startPresetScan(library));
    waitForFirstPresets(library);
    {
        std::lock_guard lock(library.engineLock);
        EXPECT_GE(library.presetCount, 30);
    }

    int lastCount = 0;
    int frames = 0;
    bool sortedSeen = false;
    while (!sortedSeen) {
        std::lock_guard lock(library.engineLock);  // held for the whole "frame"
        const int count = library.presetCount;
        ASSERT_LE(count, static_cast<int>(library.presetList.size()));
        ASSERT_TRUE(publishableCount(count, final)) << count;
        ASSERT_GE(count, lastCount);
        ASSERT_LE(library.firstPresetIndex, count);
        lastCount = count;
        float sum = 0.0f;
        for (int i = 0; i < count; ++i) {
            sum += library.presetList[i].rating;
            ASSERT_NEAR(library.presetList[i].cumulativeRating, sum, 1e-3f * sum + 1e-3f);
        }
        if (frames++ % 16 == 0) {
            chooseNextPreset(library, switcher, 0.0f, PresetFrameInputs{});
            ASSERT_LT(switcher.currentPresetIndex, count);
        }
        sortedSeen = count == final &&
                     library.presetList[library.firstPresetIndex - 1].name[0] == '*' &&
                     library.presetList[library.firstPresetIndex].name[0] != '*';
        if (!sortedSeen && !library.scanRunning && !library.scanComplete) {
            FAIL() << "scan ended without completing";
        }
    }
    while (library.scanRunning) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(library.scanComplete);
    EXPECT_FALSE(startPresetScan(library));  // the scan runs once
    EXPECT_EQ(library.firstPresetIndex, 5);
    EXPECT_GT(switcher.presetSwitchCount, 0);
}

TEST(PresetScanThreads, FirstPresetIsChosenOnceThirtyArePublished) {
    // Three presets make 5 entries, never reaching 30, so only the end of the scan can end the
    // wait. A hundred make 102, so the call may return while the scan is still running.
    for (const int presets : {3, 100}) {
        testing::TempPresetFolder folder;
        fill(folder, presets);
        PresetLibrary library;
        library.presetFolder = folder.path();
        PresetSwitcher switcher;
        for (PresetState& state : switcher.states) {
            state.resetToDefaults();
        }
        chooseFirstPreset(library, switcher, PresetFrameInputs{});
        {
            std::lock_guard lock(library.engineLock);
            EXPECT_TRUE(library.firstPresetChosen);
            EXPECT_EQ(switcher.presetSwitchCount, 1) << presets;
            // Never the parent or a sub-folder entry once the list is sorted.
            EXPECT_EQ(switcher.currentState->description.rfind("preset ", 0), 0u) << presets;
            if (presets == 3) {
                EXPECT_TRUE(library.scanComplete);  // the wait ended with the thread
            } else {
                EXPECT_GE(library.presetCount, 30);
            }
        }
        chooseFirstPreset(library, switcher, PresetFrameInputs{});
        EXPECT_EQ(switcher.presetSwitchCount, 1);  // only once
        stopPresetScan(library, 5s);
    }
}

// Pauses the scan inside its publication at 64 entries until a stop request
// arrives, so that the stop lands part-way whatever the machine's speed.
void pauseAt64(PresetLibrary& library, std::atomic<bool>& paused) {
    // The flag is captured by reference and set from the scan thread, so it must outlive that
    // thread.
    library.onPublish = [&paused](const PresetLibrary& published) {
        if (published.presetCount != 64) {
            return;
        }
        paused = true;
        // The time limit turns a stop request that never comes into failed expectations instead of
        // a hang.
        const auto giveUp = std::chrono::steady_clock::now() + 20s;
        while (!published.scanAbort && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(1ms);
        }
    };
}

TEST(PresetScanThreads, StopPartWayKeepsWhatWasPublished) {
    testing::TempPresetFolder folder;
    fill(folder, 600);
    PresetLibrary library;
    library.presetFolder = folder.path();
    std::atomic<bool> paused{false};
    pauseAt64(library, paused);

    ASSERT_TRUE(startPresetScan(library));
    // The first scan cannot have finished here, since it pauses at 64 of its 603 entries.
    EXPECT_FALSE(startPresetScan(library));  // one scan at a time
    while (!paused) {
        std::this_thread::sleep_for(1ms);
    }
    // The stop request also ends the pause in the callback.
    stopPresetScan(library, 5s);
    EXPECT_FALSE(library.scanRunning);
    EXPECT_FALSE(library.scanComplete);
    EXPECT_FALSE(library.scanThread.joinable());
    std::lock_guard lock(library.engineLock);
    // List size and count agree, so no unpublished entries are left behind.
    EXPECT_EQ(library.presetCount, 64);
    EXPECT_EQ(library.presetList.size(), 64u);
}

TEST(PresetScanThreads, DestroyingTheLibraryStopsItsScan) {
    testing::TempPresetFolder folder;
    fill(folder, 300);
    // Declared outside the block so that it outlives the library, whose scan thread writes to it.
    std::atomic<bool> paused{false};
    {
        PresetLibrary library;
        library.presetFolder = folder.path();
        pauseAt64(library, paused);
        ASSERT_TRUE(startPresetScan(library));
        while (!paused) {
            std::this_thread::sleep_for(1ms);
        }
    }
    SUCCEED();  // the destructor returned: the thread was stopped and joined
}

}  // namespace
}  // namespace vortelle

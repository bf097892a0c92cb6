// The preset scan publishing its list while the engine renders frames and
// the host asks for cuts and fades: both sides meet only under the engine
// lock, so a run under ThreadSanitizer shows any access that does not.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "engine_data_folder.h"

namespace vortelle {
namespace {

using testing::presetText;
using testing::testDevice;

constexpr int kPresets = 150;

TEST(EnginePresetScan, FramesAndPresetChangesWhileTheListIsRepublished) {
    ASSERT_TRUE(testDevice().valid()) << testDevice().error();
    testing::EngineDataFolder folder;
    for (int i = 0; i < kPresets; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "scan %03d", i);
        folder.writePreset(name, presetText(1.0f + i % 5, 0.9f + 0.0005f * i, "1.0, 1.0, 1.0"));
    }
    const int objectsBefore = testDevice().liveObjectCount();
    VirtualClock clock;
    CPlugin engine;
    engine.setClockSource(clock);
    char presetName[kHostPresetNameSize] = {};
    ASSERT_TRUE(engine.bringUp(testDevice(), folder.path(), presetName, 160, 120))
        << engine.lastError();

    // List the folder again, as a later start would, while frames run and
    // presets are chosen from whatever is published at the time. The bring-up's
    // own scan may still be listing (bring-up waits only for the first presets),
    // and a scan is not started over one that runs.
    if (engine.library.scanThread.joinable()) engine.library.scanThread.join();
    {
        std::lock_guard<std::mutex> hold(engine.engineLock());
        engine.library.scanComplete = false;
    }
    ASSERT_TRUE(startPresetScan(engine.library));
    int changes = 0;
    for (int turn = 0; engine.library.scanRunning || turn < 24; ++turn) {
        engine.frameStep(AudioBlock{});
        // Each change compiles shaders; a few dozen are enough to meet the scan.
        if (turn % 3 == 0 && changes < 40 && engine.changePreset(turn % 2 == 0 ? 0.0f : 2.0f)) {
            ++changes;
        }
    }
    engine.library.scanThread.join();
    EXPECT_GT(changes, 0);
    {
        std::lock_guard<std::mutex> hold(engine.engineLock());
        EXPECT_TRUE(engine.library.scanComplete);
        EXPECT_EQ(engine.library.presetCount - engine.library.firstPresetIndex, kPresets);
        // Sorted and summed in one go: the sums rise along the list.
        for (int i = engine.library.firstPresetIndex + 1; i < engine.library.presetCount; ++i) {
            ASSERT_GT(engine.library.presetList[i].cumulativeRating,
                      engine.library.presetList[i - 1].cumulativeRating);
        }
    }
    engine.shutDown();
    EXPECT_EQ(testDevice().liveObjectCount(), objectsBefore);
}

}  // namespace
}  // namespace vortelle

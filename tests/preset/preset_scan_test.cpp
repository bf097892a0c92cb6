// The preset folder scan run on the calling thread: what it lists, how it
// publishes, the final order, the fallbacks and bad folder contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/platform_fixtures.h"
#include "preset/preset_scan.h"
#include "temp_preset_folder.h"

namespace vortelle {
namespace {

// Runs the folder scan on the test's own thread against temporary folders and checks both the
// finished list and each publish on the way. The scan helper sets the folder and a recording
// onPublish, raises scanRunning and calls the scan, so the returned ScanRun has one pair of counts
// per publish. Tests then read the library for sorted names, running rating sums and end flags.
// Two tests go round the helper: one needs its own onPublish to delete files mid-scan, the other
// calls choosePresetFolder directly.
struct ScanRun {
    std::vector<int> publishedCounts;
    std::vector<int> publishedFolders;
};

// Scans `folder` synchronously with the given library set-up.
ScanRun scan(PresetLibrary& library, const std::string& folder) {
    ScanRun run;
    library.presetFolder = folder;
    // The callback writes into the local run, which works because the scan below is synchronous
    // and finishes before run is returned.
    library.onPublish = [&run](const PresetLibrary& published) {
        run.publishedCounts.push_back(published.presetCount);
        run.publishedFolders.push_back(published.firstPresetIndex);
    };
    // The caller raises this flag and the scan lowers it, so a false value afterwards shows that
    // the scan came to its end.
    library.scanRunning = true;
    scanPresetFolder(library);
    return run;
}

// Keeps list order and the '*' prefix of folder entries, so one comparison checks contents, kinds
// and sorting together.
std::vector<std::string> listedNames(const PresetLibrary& library) {
    std::vector<std::string> names;
    for (const PresetInfo& entry : library.presetList) {
        names.push_back(entry.name);
    }
    return names;
}

TEST(PresetScan, SmallFolderListsTheParentEntryAndPublishesAtTheEnd) {
    testing::TempPresetFolder folder;
    // Written out of name order and with different ratings, so neither creation order nor unsorted
    // sums can pass the checks.
    folder.writePreset("c.vort", 2.0f);
    folder.writePreset("a.vort", 1.0f);
    folder.writePreset("b.vort", 4.0f);
    PresetLibrary library;
    std::string withoutSlash = folder.path();
    withoutSlash.pop_back();  // the scan adds it back: entry paths are folder + name
    const ScanRun run = scan(library, withoutSlash);

    EXPECT_EQ(listedNames(library),
              (std::vector<std::string>{"*..", "a.vort", "b.vort", "c.vort"}));
    EXPECT_EQ(library.presetCount, 4);
    EXPECT_EQ(library.firstPresetIndex, 1);
    EXPECT_EQ(library.presetFolder, folder.path());
    // Four entries never reach the first early publish at 30, so the final one is the only one.
    EXPECT_EQ(run.publishedCounts, std::vector<int>{4});
    EXPECT_TRUE(library.scanComplete);
    EXPECT_FALSE(library.scanRunning);
    // Sums recomputed in sorted order.
    const float sums[] = {0.0f, 1.0f, 5.0f, 7.0f};
    // Each sum includes its own entry: the parent adds 0, a adds 1, b adds 4 and c adds 2.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(library.presetList[i].cumulativeRating, sums[i]) << i;
    }
}

TEST(PresetScan, PublishesAtThirtyAtMultiplesOf64AndAtTheEnd) {
    testing::TempPresetFolder folder;
    for (int i = 0; i < 200; ++i) {
        folder.writePreset("p" + std::to_string(i) + ".vort", 3.0f);
    }
    for (int i = 0; i < 5; ++i) {
        folder.makeFolder("sub" + std::to_string(i));
        folder.write("skip" + std::to_string(i) + ".txt", "not a preset");
    }
    PresetLibrary library;
    const ScanRun run = scan(library, folder.path());

    // 200 presets, 5 sub-folders and the parent entry make 206; the text files are not counted.
    // The checks use counts alone because the directory may be read in any order.
    EXPECT_EQ(run.publishedCounts, (std::vector<int>{30, 64, 128, 192, 206}));
    EXPECT_EQ(library.presetCount, 206);
    EXPECT_EQ(library.firstPresetIndex, 6);
    EXPECT_EQ(run.publishedFolders.back(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(library.presetList[i].name[0], '*');
    }
    // Folder entries add nothing to the sum, so it is 200 * 3.
    EXPECT_FLOAT_EQ(library.presetList.back().cumulativeRating, 600.0f);
}

TEST(PresetScan, ExtensionAndShaderLevelDecideWhatIsListed) {
    testing::TempPresetFolder folder;
    folder.writePreset("UPPER.VORT", 3.0f);
    folder.writePreset(".vort", 3.0f);
    folder.writePreset("vort", 3.0f);
    folder.writePreset("x.vortx", 3.0f);
    folder.writePreset("x.vor", 3.0f);
    // Asks for shader level 3, so it must be missing at level 2 and listed at level 3.
    folder.write("ps3.vort", "VORTELLE_PRESET_VERSION=200\nPSVERSION=3\n");

    PresetLibrary level2;
    level2.shaderLevel = 2;
    scan(level2, folder.path());
    EXPECT_EQ(listedNames(level2), (std::vector<std::string>{"*..", ".vort", "UPPER.VORT"}));

    PresetLibrary level3;
    level3.shaderLevel = 3;
    scan(level3, folder.path());
    // Sorting ignores case: by plain byte values UPPER.VORT would come before ps3.vort.
    EXPECT_EQ(listedNames(level3),
              (std::vector<std::string>{"*..", ".vort", "ps3.vort", "UPPER.VORT"}));
}

TEST(PresetScan, BadEntriesAreSkippedWithoutHanging) {
    testing::TempPresetFolder folder;
    folder.writePreset("good.vort", 3.0f);
    folder.writePreset("odd \x01\xff\xfe name\n.vort", 2.0f);
    ASSERT_TRUE(testing::makeFifo(folder.file("fifo.vort")));
    std::filesystem::create_symlink(folder.file("nowhere.vort"), folder.file("dangling.vort"));
    std::filesystem::create_symlink(folder.file("loop.vort"), folder.file("loop.vort"));
    std::filesystem::create_directory_symlink(".", folder.file("self"));
    std::filesystem::create_symlink(folder.file("good.vort"), folder.file("link.vort"));
    folder.makeFolder("folder.vort");

    PresetLibrary library;
    scan(library, folder.path());
    EXPECT_EQ(listedNames(library),
              (std::vector<std::string>{"*..", "*folder.vort", "*self", "good.vort", "link.vort",
                                        "odd \x01\xff\xfe name\n.vort"}));
    EXPECT_EQ(library.firstPresetIndex, 3);
}

TEST(PresetScan, FilesVanishingDuringTheScanAreLeftOut) {
    testing::TempPresetFolder folder;
    for (int i = 0; i < 200; ++i) {
        folder.writePreset("p" + std::to_string(i) + ".vort", 3.0f);
    }
    PresetLibrary library;
    library.presetFolder = folder.path();
    library.onPublish = [&folder](const PresetLibrary& published) {
        // The final publish may also arrive with a count of 30; removing files that are already
        // gone is no error, so a second pass does no harm.
        if (published.presetCount == 30) {
            for (int i = 0; i < 200; ++i) {
                std::filesystem::remove(folder.file("p" + std::to_string(i) + ".vort"));
            }
        }
    };
    library.scanRunning = true;
    scanPresetFolder(library);
    EXPECT_TRUE(library.scanComplete);
    // What was published stays; of the rest only the parent entry can follow.
    EXPECT_GE(library.presetCount, 30);
    EXPECT_LE(library.presetCount, 31);
}

TEST(PresetScan, MissingFolderFallsBackOncePerScan) {
    testing::TempPresetFolder plugin;
    plugin.makeFolder("presets");
    plugin.writePreset("presets/found.vort", 2.0f);
    const std::string presets = plugin.path() + "presets/";
    testing::TempPresetFolder other;

    PresetLibrary library;
    library.pluginFolder = plugin.path();
    scan(library, other.path() + "missing/");
    EXPECT_EQ(library.presetFolder, presets);
    EXPECT_EQ(listedNames(library), (std::vector<std::string>{"*..", "found.vort"}));

    // Nothing to fall back to: the list stays empty and the scan ends.
    PresetLibrary lost;
    lost.pluginFolder = other.path() + "gone/";
    lost.installedFolder = other.path() + "also-gone/";
    scan(lost, other.path() + "missing/");
    EXPECT_EQ(lost.presetCount, 0);
    EXPECT_TRUE(lost.presetList.empty());
    EXPECT_FALSE(lost.scanRunning);
    // scanComplete stays false although the scan has stopped, which tells a failed scan from a
    // finished one.
    EXPECT_FALSE(lost.scanComplete);
}

TEST(PresetScan, FallbackCandidatesInOrder) {
    testing::TempPresetFolder plugin;
    PresetLibrary library;
    library.pluginFolder = plugin.path();
    library.installedFolder = plugin.path() + "installed/";
    choosePresetFolder(library);
    EXPECT_EQ(library.presetFolder, plugin.path());  // no presets/ sub-folder yet
    // The folder is created between two calls, so the second result shows that the disk is checked
    // anew each time.
    plugin.makeFolder("presets");
    choosePresetFolder(library);
    EXPECT_EQ(library.presetFolder, plugin.path() + "presets/");
    library.pluginFolder = plugin.path() + "absent/";
    choosePresetFolder(library);
    EXPECT_EQ(library.presetFolder, plugin.path() + "installed/");  // taken unchecked
}

}  // namespace
}  // namespace vortelle

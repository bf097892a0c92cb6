// The plug-in library as a host uses it, through the C test host (c_host.c):
// one export, every slot by number, and a whole life on a headless GL device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "c_host.h"
#include "plugin_folder.h"

namespace vortelle {
namespace {

TEST(PluginLibrary, ExportsDllGetClassObjectAndNothingElse) {
    const std::string command =
        std::string("nm -D --defined-only '") + VORTELLE_PLUGIN_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) symbols += line;
    ASSERT_EQ(pclose(pipe), 0) << symbols;
    // "<address> T DllGetClassObject\n" and no other line.
    EXPECT_NE(symbols.find(" T DllGetClassObject\n"), std::string::npos) << symbols;
    EXPECT_EQ(symbols.find('\n'), symbols.size() - 1) << symbols;
}

TEST(PluginLibrary, TheEntryAndEveryParameterSlotFromC) {
    char failure[512];
    EXPECT_TRUE(cHostEntryAndParameters(VORTELLE_PLUGIN_LIBRARY, failure, sizeof failure))
        << failure;
}

TEST(PluginLibrary, AWholeLifeOnAHeadlessDeviceFromC) {
    testing::PluginHostFolder folder;
    char failure[512];
    EXPECT_TRUE(
        cHostLife(VORTELLE_PLUGIN_LIBRARY, folder.path().c_str(), 0, failure, sizeof failure))
        << failure;
}

// The approved picture is this plug-in's; the Windows host program holds the DLL's
// picture of the same preset to it too (tests/host/host_picture.h).
TEST(PluginLibrary, ItsPictureOfAStillPresetIsTheApprovedOne) {
    testing::PluginHostFolder folder(false);
    const std::filesystem::path source(VORTELLE_SOURCE_DIR);
    std::ifstream preset(source / "tests/host/fixtures/gradient.vort");
    folder.writePreset("gradient", std::string(std::istreambuf_iterator<char>(preset), {}));
    const char* out = std::getenv("VORTELLE_GOLDEN_OUT");
    const std::filesystem::path outFolder =
        out ? std::filesystem::path(out)
            : std::filesystem::path(VORTELLE_BINARY_DIR) / "golden-actual";
    std::filesystem::create_directories(outFolder);
    char failure[512];
    EXPECT_TRUE(cHostPicture(VORTELLE_PLUGIN_LIBRARY, folder.path().c_str(),
                             (source / "tests/host/golden/plugin_gradient.png").c_str(),
                             outFolder.c_str(), failure, sizeof failure))
        << failure;
}

}  // namespace
}  // namespace vortelle

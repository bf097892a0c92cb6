// Paths inside a data folder: one '/' between the parts whatever the folder
// given ends with.
#include "support/data_folder.h"

#include <gtest/gtest.h>

namespace vortelle {
namespace {

TEST(DataFolderPath, JoinsFolderPartAndName) {
    const struct {
        const char* folder;
        DataFolderPart part;
        const char* name;
        const char* expected;
    } cases[] = {
        {"/host/Plugins64/Vortelle2/", DataFolderPart::presets, "",
         "/host/Plugins64/Vortelle2/presets/"},
        {"/host/Plugins64/Vortelle2", DataFolderPart::textures, "",
         "/host/Plugins64/Vortelle2/textures/"},
        {"/src/", DataFolderPart::engineFiles, "include.fx", "/src/data/include.fx"},
        {"", DataFolderPart::engineFiles, "warp_ps.fx", "data/warp_ps.fx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dataFolderPath(c.folder, c.part, c.name), c.expected)
            << c.folder << " " << c.name;
    }
}

}  // namespace
}  // namespace vortelle

// The installed program: `cmake --install` into a fresh prefix and the
// Debian package unpacked into a fresh folder both run `vortelle render` to
// a video with nothing but what they hold. The installed preset folder is
// given a preset of its own, so the render shows that the program found its
// data from its own location and not in the source tree it was built from.
// The package is unpacked rather than installed: installing needs root and
// would change the machine the tests run on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/run_vortelle.h"
#include "common/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using vortelle::testing::shellQuoted;

const char* kMarkerPreset = "installed marker.vort";

// Runs a shell command; its output goes to `log`.
int run(const std::string& command, const std::string& log) {
    return std::system((command + " >" + shellQuoted(log) + " 2>&1").c_str());
}

// Leaves only a marker preset in the tree's preset folder (a copy of a
// shipped one under a new name), renders half a second of the demo track
// with the tree's own program and data, and checks the video and the preset.
void rendersFromItsOwnData(const fs::path& prefix, const vortelle::testing::TempFolder& work) {
    const fs::path presets = prefix / "share/vortelle/presets";
    ASSERT_TRUE(fs::exists(presets / "vortelle - quiet grid.vort"));
    fs::rename(presets / "vortelle - quiet grid.vort", presets / kMarkerPreset);
    for (const fs::directory_entry& e : fs::directory_iterator(presets)) {
        if (e.path().filename() != kMarkerPreset) fs::remove(e.path());
    }
    const std::string out = work.file(prefix.filename().string() + ".mp4");
    const std::string err = work.file("render.err");
    const std::string command = shellQuoted((prefix / "bin/vortelle").string()) + " render " +
                                shellQuoted((prefix / "share/vortelle/data/demo.wav").string()) +
                                " --seconds 0.5 --size 160x90 -o " + shellQuoted(out);
    EXPECT_EQ(std::system((command + " 2>" + shellQuoted(err)).c_str()), 0)
        << vortelle::testing::readWholeFile(err);
    EXPECT_NE(vortelle::testing::readWholeFile(err).find("installed marker"), std::string::npos)
        << vortelle::testing::readWholeFile(err);
    EXPECT_GT(fs::file_size(out), 1000u);
}

TEST(Installed, TreeRunsRenderFromAnyPrefix) {
    vortelle::testing::TempFolder work("install");
    const fs::path prefix = work.root() / "prefix";
    const std::string log = work.file("install.log");
    ASSERT_EQ(run(shellQuoted(VORTELLE_CMAKE) + " --install " + shellQuoted(VORTELLE_BINARY_DIR) +
                      " --prefix " + shellQuoted(prefix.string()),
                  log),
              0)
        << vortelle::testing::readWholeFile(log);
    for (const char* file : {"bin/vortelle", "share/vortelle/data/include.fx",
                             "share/vortelle/data/demo.wav", "share/doc/vortelle/README.md"}) {
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    }
    rendersFromItsOwnData(prefix, work);
}

TEST(Installed, DebianPackageRunsRenderWhereItIsUnpacked) {
    vortelle::testing::TempFolder work("package");
    const std::string log = work.file("cpack.log");
    ASSERT_EQ(run(shellQuoted(VORTELLE_CPACK) + " -G DEB -B " + shellQuoted(work.path()) +
                      " --config " + shellQuoted(VORTELLE_BINARY_DIR "/CPackConfig.cmake"),
                  log),
              0)
        << vortelle::testing::readWholeFile(log);
    fs::path package;
    for (const fs::directory_entry& e : fs::directory_iterator(work.root())) {
        if (e.path().extension() == ".deb") package = e.path();
    }
    ASSERT_FALSE(package.empty()) << vortelle::testing::readWholeFile(log);

    // The libraries it links and the ones loaded at run time.
    const std::string fields = work.file("fields");
    ASSERT_EQ(run("dpkg-deb -f " + shellQuoted(package.string()) + " Package Depends", fields), 0);
    const std::string depends = vortelle::testing::readWholeFile(fields);
    for (const char* name : {"Package: vortelle", "libavcodec", "libavformat", "libswscale",
                             "libepoxy0", "libgl1-mesa-dri", "fonts-dejavu-core"}) {
        EXPECT_NE(depends.find(name), std::string::npos) << name << "\n" << depends;
    }

    const fs::path root = work.root() / "root";
    ASSERT_EQ(
        run("dpkg-deb -x " + shellQuoted(package.string()) + " " + shellQuoted(root.string()), log),
        0)
        << vortelle::testing::readWholeFile(log);
    rendersFromItsOwnData(root / "usr", work);
}

}  // namespace

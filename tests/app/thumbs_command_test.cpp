// `vortelle thumbs` through the real binary on a folder of two shipped
// presets, one whose program does not compile and one that cannot be read
// (a folder with a preset's name): the sheet is still written, in name order
// with the broken ones as placeholders, each broken one named on stderr; and
// the errors that write no sheet. An existing sheet is kept unless -y, a link
// in its place is replaced rather than followed, a full disk keeps the old
// sheet, and a folder that cannot be written is found before any rendering.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/run_vortelle.h"
#include "common/scratch_mount.h"
#include "common/slow_preset.h"
#include "common/temp_folder.h"
#include "platform/image/image.h"

namespace {

namespace fs = std::filesystem;

using vortelle::testing::shellQuoted;
using Result = vortelle::testing::ProgramRun;

// The layout's figures: an 8-pixel margin and a 22-pixel name band.
constexpr int kMargin = 8;
constexpr int kLabel = 22;
constexpr int kTileWidth = 64;
constexpr int kTileHeight = 36;

std::string shipped(const std::string& name) {
    return std::string(VORTELLE_SOURCE_DIR) + "/data/presets/" + name;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb texel(const vortelle::image::ImageData& image, int x, int y) {
    const std::uint8_t* t = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
    return {t[0], t[1], t[2]};
}

// The mean colour of tile `index` of a two-column sheet.
Rgb tileMean(const vortelle::image::ImageData& sheet, int index) {
    const int x0 = kMargin + index % 2 * (kTileWidth + kMargin);
    const int y0 = kMargin + index / 2 * (kTileHeight + kLabel + kMargin);
    Rgb sum;
    for (int y = y0; y < y0 + kTileHeight; ++y) {
        for (int x = x0; x < x0 + kTileWidth; ++x) {
            const Rgb t = texel(sheet, x, y);
            sum.r += t.r;
            sum.g += t.g;
            sum.b += t.b;
        }
    }
    const int n = kTileWidth * kTileHeight;
    return {sum.r / n, sum.g / n, sum.b / n};
}

TEST(ThumbsCommand, BrokenPresetsGetPlaceholdersAndTheSheetIsStillWritten) {
    vortelle::testing::TempFolder folder("thumbs");
    folder.makeFolder("presets");
    fs::copy_file(shipped("vortelle - ember spiral.vort"), folder.file("presets/b ember.vort"));
    fs::copy_file(shipped("vortelle - tidal rings.vort"), folder.file("presets/d tidal.vort"));
    folder.write("presets/a broken.vort",
                 "VORTELLE_PRESET_VERSION=201\n[preset00]\nper_frame_1=zoom = (1 +;\n");
    folder.makeFolder("presets/c unreadable.vort");
    folder.write("presets/notes.txt", "not a preset\n");

    const std::string sheet = folder.file("out/sheet.png");
    const Result r =
        vortelle::testing::runVortelle("thumbs " + shellQuoted(folder.file("presets")) + " -o " +
                                       shellQuoted(sheet) + " --tile 64x36 --at 0.5");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("a broken.vort: its per_frame program does not compile"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("c unreadable.vort: cannot be read"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ember"), std::string::npos) << r.err;

    vortelle::image::ImageData image;
    ASSERT_EQ(vortelle::image::decodeImageFile(sheet, image), vortelle::image::ImageResult::ok);
    // Two columns of two rows.
    EXPECT_EQ(image.width, static_cast<uint32_t>(kMargin + 2 * (kTileWidth + kMargin)));
    EXPECT_EQ(image.height, static_cast<uint32_t>(kMargin + 2 * (kTileHeight + kLabel + kMargin)));
    // Placeholders are dark red stripes; the rendered presets are not.
    for (int placeholder : {0, 2}) {
        const Rgb mean = tileMean(image, placeholder);
        EXPECT_GT(mean.r, 2 * mean.g) << placeholder;
        EXPECT_NEAR(mean.g, mean.b, 4) << placeholder;
    }
    for (int rendered : {1, 3}) {
        const Rgb mean = tileMean(image, rendered);
        EXPECT_FALSE(mean.r > 2 * mean.g && std::abs(mean.g - mean.b) <= 4) << rendered;
        EXPECT_GT(mean.r + mean.g + mean.b, 15) << rendered;  // a picture, not black
    }
    // Each name band holds text: some texels far from the dark ground.
    const int bandY = kMargin + kTileHeight + kLabel / 2;
    int bright = 0;
    for (int x = kMargin; x < kMargin + kTileWidth; ++x) bright += texel(image, x, bandY).g > 100;
    EXPECT_GT(bright, 0);
}

// A preset whose frames keep running long and a FIFO with the extension get
// placeholders instead of holding up the sheet.
TEST(ThumbsCommand, SlowPresetsAndFifosGetPlaceholdersWithoutHoldingUpTheSheet) {
    vortelle::testing::TempFolder folder("thumbs");
    folder.makeFolder("presets");
    fs::copy_file(shipped("vortelle - ember spiral.vort"), folder.file("presets/a ember.vort"));
    folder.write("presets/b slow.vort", "[preset00]\n" + vortelle::testing::slowProgramLines());
    ASSERT_EQ(::mkfifo(folder.file("presets/c fifo.vort").c_str(), 0600), 0);

    const std::string sheet = folder.file("sheet.png");
    const Result r =
        vortelle::testing::runVortelle("thumbs " + shellQuoted(folder.file("presets")) + " -o " +
                                       shellQuoted(sheet) + " --tile 64x36 --at 2");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("b slow.vort: its frames take over 250 ms, 3 in a row; left out"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("c fifo.vort: cannot be read: is not a regular file (a FIFO)"),
              std::string::npos)
        << r.err;
    vortelle::image::ImageData image;
    ASSERT_EQ(vortelle::image::decodeImageFile(sheet, image), vortelle::image::ImageResult::ok);
    for (int placeholder : {1, 2}) {
        const Rgb mean = tileMean(image, placeholder);
        EXPECT_GT(mean.r, 2 * mean.g) << placeholder;
    }
}

TEST(ThumbsCommand, ErrorsWriteNoSheet) {
    vortelle::testing::TempFolder folder("thumbs-errors");
    folder.makeFolder("empty");
    const std::string sheet = folder.file("sheet.png");
    const std::string out = " -o " + shellQuoted(sheet);
    struct Case {
        std::string args;
        int exitCode;
        std::string named;
    };
    const Case cases[] = {
        {shellQuoted(folder.file("missing")) + out, 1, folder.file("missing")},
        {shellQuoted(folder.file("empty")) + out, 1, "no presets"},
        {shellQuoted(VORTELLE_SOURCE_DIR "/data/presets") + out + " --font " +
             shellQuoted(folder.file("none.ttf")),
         1, "fonts-dejavu-core"},
        {shellQuoted(VORTELLE_SOURCE_DIR "/data/presets") + out + " --audio " +
             shellQuoted(folder.file("none.wav")),
         1, folder.file("none.wav")},
        {shellQuoted(VORTELLE_SOURCE_DIR "/data/presets") + " -o sheet.jpg", 2, "sheet.jpg"},
        {shellQuoted(VORTELLE_SOURCE_DIR "/data/presets") + out + " --tile 8x8", 2, "--tile"},
        {shellQuoted(VORTELLE_SOURCE_DIR "/data/presets"), 2, "-o"},
    };
    for (const Case& c : cases) {
        const Result r = vortelle::testing::runVortelle("thumbs " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_FALSE(fs::exists(sheet)) << c.args;
    }
}

TEST(ThumbsCommand, TheOldSheetIsKeptUnlessOverwriteAndWhenTheWriteFails) {
    vortelle::testing::TempFolder folder("thumbs-outputs");
    folder.makeFolder("presets");
    fs::copy_file(shipped("vortelle - tidal rings.vort"), folder.file("presets/tidal.vort"));
    folder.write("presets/broken.vort",
                 "VORTELLE_PRESET_VERSION=201\n[preset00]\nper_frame_1=zoom = (1 +;\n");
    const std::string presets = shellQuoted(folder.file("presets"));
    const auto thumbs = [&](const std::string& sheet, const std::string& args) {
        return vortelle::testing::runVortelle("thumbs " + presets + " -o " + shellQuoted(sheet) +
                                              " --tile 32x18 --at 0.1 " + args);
    };
    const auto names = [](const std::string& where) {
        std::vector<std::string> found;
        for (const fs::directory_entry& e : fs::directory_iterator(where)) {
            found.push_back(e.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::string old = "an earlier sheet\n";
    folder.makeFolder("out");
    const std::string sheet = folder.write("out/sheet.png", old);
    Result r = thumbs(sheet, "");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(sheet + ": already exists (-y overwrites it)"), std::string::npos)
        << r.err;
    EXPECT_EQ(vortelle::testing::readWholeFile(sheet), old);

    // A link in the sheet's place is replaced; its target is not written.
    const std::string victim = folder.write("victim.txt", old);
    fs::remove(sheet);
    fs::create_symlink(victim, sheet);
    r = thumbs(sheet, "-y");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(sheet));
    vortelle::image::ImageData image;
    EXPECT_EQ(vortelle::image::decodeImageFile(sheet, image), vortelle::image::ImageResult::ok);
    EXPECT_EQ(vortelle::testing::readWholeFile(victim), old);
    EXPECT_EQ(names(folder.file("out")), std::vector<std::string>{"sheet.png"});

    {
        // A disk filled up to the last byte: the old sheet stays as it was.
        const vortelle::testing::ScratchMount disk(folder.root() / "full", "size=64k");
        if (!disk.mounted()) GTEST_SKIP() << disk.why();
        const std::string onDisk = folder.write("full/sheet.png", old);
        {
            std::ofstream filler(disk.file("filler"), std::ios::binary);
            const std::string block(4096, 'x');
            for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
        }
        r = thumbs(onDisk, "-y");
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(onDisk + ": cannot write the sheet: " + std::strerror(ENOSPC)),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(vortelle::testing::readWholeFile(onDisk), old);
        EXPECT_EQ(names(disk.file("")), (std::vector<std::string>{"filler", "sheet.png"}));
    }
    {
        // A read-only folder is found before any preset is rendered or checked.
        const vortelle::testing::ScratchMount readOnly(folder.root() / "read-only", "ro,size=64k");
        if (!readOnly.mounted()) GTEST_SKIP() << readOnly.why();
        r = thumbs(readOnly.file("sheet.png"), "");
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(readOnly.file("sheet.png") +
                             ": cannot write the sheet: " + std::strerror(EROFS)),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("broken.vort"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(readOnly.file("")));
    }
}

}  // namespace

// `vortelle edit` as an author uses it: the real program on a virtual X
// display of the test's own with SDL's dummy sound, its preset file rewritten
// by the test while the window runs, as an editor would save it. What the
// window shows is read from its screenshots and from the --verbose lines that
// mirror its text bands.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/run_vortelle.h"
#include "common/temp_folder.h"
#include "common/virtual_display.h"
#include "platform/image/image.h"
#include "platform/image/png_writer.h"

namespace {

namespace fs = std::filesystem;
using vortelle::testing::Child;
using vortelle::testing::readWholeFile;
using vortelle::testing::TempFolder;
using vortelle::testing::VirtualDisplay;

const std::string kProgram = VORTELLE_BINARY_DIR "/app/vortelle";

VirtualDisplay& virtualDisplay() { return vortelle::testing::programDisplay("edit-test"); }
#define NEED_DISPLAY() VORTELLE_NEED_DISPLAY(virtualDisplay())

// A preset whose warp shader fills the picture with `colour` ("1,0,0"), with
// `perFrame` as its per-frame program (line 6 of the file) and `warpLine` as
// line 3 of its warp shader.
std::string presetText(const std::string& colour, const std::string& perFrame = "q1 = 0.25;",
                       const std::string& warpLine = "") {
    return "VORTELLE_PRESET_VERSION=200\n"
           "PSVERSION=2\n"
           "[preset00]\n"
           "fRating=3\n"
           "fDecay=1\n"
           "per_frame_1=" +
           perFrame +
           "\n"
           "warp_1=`shader_body\n"
           "warp_2=`{\n"
           "warp_3=`  ret = float3(" +
           colour + ")" + warpLine +
           ";\n"
           "warp_4=`}\n"
           "comp_1=`shader_body\n"
           "comp_2=`{\n"
           "comp_3=`  ret = tex2D(sampler_main, uv).xyz;\n"
           "comp_4=`}\n";
}

void saveInPlace(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// As editors that write a new file and rename it over the old one.
void saveByRename(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << text;
    fs::rename(temporary, path);
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// `vortelle edit ARGS --verbose` running on the virtual display.
class EditRun {
  public:
    EditRun(const TempFolder& folder, const std::vector<std::string>& args)
        : log_(folder.file("edit.log")) {
        std::vector<std::string> argv = {kProgram, "edit", "--size", "sd", "--verbose"};
        argv.insert(argv.end(), args.begin(), args.end());
        child_.start(argv, log_,
                     {{"DISPLAY", virtualDisplay().display()}, {"SDL_AUDIODRIVER", "dummy"}});
    }

    std::string log() const { return readWholeFile(log_); }
    // Waits until the log holds `what` at least `times` times (at most 30 s).
    bool waitFor(const std::string& what, size_t times = 1) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (count(log(), what) >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int finish() { return child_.wait(60.0); }

  private:
    std::string log_;
    Child child_;
};

struct Rgb {
    int r = -1, g = -1, b = -1;
};

// The colour at (x, y) of a fraction of the picture's width and height.
Rgb colourAt(const std::string& path, double x, double y) {
    vortelle::image::ImageData image;
    if (vortelle::image::decodeImageFile(path, image) != vortelle::image::ImageResult::ok)
        return {};
    const size_t at = (size_t(y * image.height) * image.width + size_t(x * image.width)) * 4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

bool isPure(const Rgb& c, int r, int g, int b) {
    return std::abs(c.r - r) < 40 && std::abs(c.g - g) < 40 && std::abs(c.b - b) < 40;
}

// Each save, in place or by rename, is drawn: one `reloaded` per save, and the
// picture after it has the saved colour.
TEST(EditReload, EverySaveIsDrawnOnceWhetherWrittenInPlaceOrRenamed) {
    NEED_DISPLAY();
    struct Case {
        const char* name;
        void (*save)(const std::string&, const std::string&);
    };
    for (const Case& c : {Case{"in place", saveInPlace}, Case{"by rename", saveByRename}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder("edit");
        const std::string preset = folder.file("colour.vort");
        const std::string shot = folder.file("shot.png");
        saveInPlace(preset, presetText("1,0,0"));
        EditRun run(folder, {preset, "--quit-after", "4", "--screenshot", shot});
        ASSERT_TRUE(run.waitFor("editing ")) << run.log();
        c.save(preset, presetText("0,1,0"));
        ASSERT_TRUE(run.waitFor("reloaded colour shown")) << run.log();
        c.save(preset, presetText("0,0,1"));
        ASSERT_TRUE(run.waitFor("reloaded colour shown", 2)) << run.log();
        ASSERT_EQ(run.finish(), 0) << run.log();
        const std::string log = run.log();
        EXPECT_EQ(count(log, "reloaded colour\n"), 2u) << log;
        EXPECT_TRUE(isPure(colourAt(shot, 0.8, 0.8), 0, 0, 255)) << log;
    }
}

// A reload is a cut that keeps the engine's time and its feedback image: a
// saved version whose warp only carries the previous picture on still shows
// the colour the old one drew, and time goes on from where it was.
TEST(EditReload, ACutKeepsTheFeedbackImageAndTime) {
    NEED_DISPLAY();
    TempFolder folder("edit");
    const std::string preset = folder.file("feedback.vort");
    const std::string shot = folder.file("shot.png");
    saveInPlace(preset, presetText("0,0,1"));
    EditRun run(folder, {preset, "--quit-after", "3", "--screenshot", shot, "--keys", "tab@0.1"});
    ASSERT_TRUE(run.waitFor("live: ")) << run.log();
    std::string carried = presetText("0,0,1");
    carried.replace(carried.find("float3(0,0,1)"), 13, "tex2D(sampler_main, uv).xyz");
    saveInPlace(preset, carried);
    ASSERT_TRUE(run.waitFor("reloaded feedback shown")) << run.log();
    ASSERT_EQ(run.finish(), 0) << run.log();
    const std::string log = run.log();
    EXPECT_TRUE(isPure(colourAt(shot, 0.97, 0.05), 0, 0, 255)) << log;
    double last = -1;
    for (size_t at = log.find("time "); at != std::string::npos; at = log.find("time ", at + 1)) {
        double time = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + at, "time %lf", &time), 1);
        EXPECT_GE(time, last) << log;
        last = time;
    }
}

// A save with a program fault and one with a shader fault keep the last good
// picture, show the fault with its line as check prints it, and a clean save
// recovers.
TEST(EditFaults, KeepTheLastGoodPictureAndNameTheLineUntilASaveIsClean) {
    NEED_DISPLAY();
    TempFolder folder("edit");
    const std::string preset = folder.file("faults.vort");
    const std::string shot = folder.file("shot.png");
    saveInPlace(preset, presetText("0,1,0"));
    EditRun run(folder, {preset, "--quit-after", "5", "--screenshot", shot});
    ASSERT_TRUE(run.waitFor("editing ")) << run.log();

    saveInPlace(preset, presetText("1,0,0", "q1 = 0.25 +* ;"));
    ASSERT_TRUE(run.waitFor("fault: per_frame: line 6 (per_frame_1): ")) << run.log();
    saveInPlace(preset, presetText("1,0,0", "q1 = 0.25;", " + missing"));
    ASSERT_TRUE(run.waitFor("fault: warp_shader: line 3: 'missing'")) << run.log();
    // The same lines as check gives for the file.
    const vortelle::testing::ProgramRun check =
        vortelle::testing::runVortelle("check " + vortelle::testing::shellQuoted(preset));
    EXPECT_NE(check.out.find(": warp_shader: line 3: 'missing'"), std::string::npos) << check.out;

    saveInPlace(preset, presetText("0,0,1"));
    ASSERT_TRUE(run.waitFor("faults cleared")) << run.log();
    ASSERT_TRUE(run.waitFor("reloaded faults shown")) << run.log();
    ASSERT_EQ(run.finish(), 0) << run.log();
    const std::string log = run.log();
    // Faulty saves are never loaded: the only reload is the clean one.
    EXPECT_EQ(count(log, "reloaded faults\n"), 1u) << log;
    EXPECT_TRUE(isPure(colourAt(shot, 0.5, 0.02), 0, 0, 255)) << "a fault band is left\n" << log;
}

// While the save is faulty, the window shows the last good picture with the
// fault's band over its top.
TEST(EditFaults, TheFaultBandLiesOverTheLastGoodPicture) {
    NEED_DISPLAY();
    TempFolder folder("edit");
    const std::string preset = folder.file("band.vort");
    const std::string shot = folder.file("shot.png");
    saveInPlace(preset, presetText("0,1,0"));
    EditRun run(folder, {preset, "--quit-after", "3", "--screenshot", shot});
    ASSERT_TRUE(run.waitFor("editing ")) << run.log();
    saveInPlace(preset, presetText("0,0,1", "q1 = 0.25;", " + missing"));
    ASSERT_TRUE(run.waitFor("fault: warp_shader: line 3: ")) << run.log();
    ASSERT_EQ(run.finish(), 0) << run.log();
    EXPECT_TRUE(isPure(colourAt(shot, 0.8, 0.8), 0, 255, 0)) << run.log();
    EXPECT_TRUE(isPure(colourAt(shot, 0.995, 0.01), 150, 20, 20)) << "no fault band";
}

// Tab shows q1 as the program sets it; space stops time while the sound goes on.
TEST(EditLiveValues, ShowWhatTheProgramSetsAndStopWithTime) {
    NEED_DISPLAY();
    TempFolder folder("edit");
    const std::string preset = folder.file("live.vort");
    saveInPlace(preset, presetText("1,0,0", "q1 = 0.25; q2 = time;"));
    EditRun run(folder, {preset, "--quit-after", "3", "--keys", "tab@0.2,space@1.5"});
    ASSERT_EQ(run.finish(), 0) << run.log();
    const std::string log = run.log();
    std::vector<double> times;
    for (size_t at = log.find("live: "); at != std::string::npos; at = log.find("live: ", at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find("| q1 0.25  q2 "), std::string::npos) << line;
        EXPECT_NE(line.find("| warp own  comp own"), std::string::npos) << line;
        double time = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("time "), "time %lf", &time), 1) << line;
        times.push_back(time);
    }
    ASSERT_GE(times.size(), 4u) << log;
    EXPECT_GT(times[1], times[0]) << log;
    // The last two come after the pause.
    EXPECT_EQ(times[times.size() - 1], times[times.size() - 2]) << log;
}

// Left and Right step through the folder in name order, around its ends, and
// the window then follows the file it shows.
TEST(EditKeys, LeftAndRightStepThroughTheFolderAndTheWindowFollows) {
    NEED_DISPLAY();
    TempFolder folder("edit");
    for (const char* name : {"a", "b", "c"}) {
        saveInPlace(folder.file(std::string(name) + ".vort"), presetText("0,1,0"));
    }
    EditRun run(folder, {folder.file("b.vort"), "--quit-after", "4", "--keys",
                         "right@0.3,right@0.6,left@0.9"});
    ASSERT_TRUE(run.waitFor("key at ", 3)) << run.log();
    ASSERT_TRUE(run.waitFor("loaded c\n", 2)) << run.log();
    saveInPlace(folder.file("a.vort"), presetText("0,0,1"));
    saveInPlace(folder.file("c.vort"), presetText("1,0,0"));
    ASSERT_TRUE(run.waitFor("reloaded c\n")) << run.log();
    ASSERT_EQ(run.finish(), 0) << run.log();
    const std::string log = run.log();
    const size_t c = log.find("loaded c\n"), a = log.find("loaded a\n");
    ASSERT_NE(c, std::string::npos) << log;
    ASSERT_NE(a, std::string::npos) << log;
    EXPECT_LT(c, a) << log;
    EXPECT_EQ(count(log, "reloaded a\n"), 0u) << "a file no longer shown was followed\n" << log;
}

// A preset that samples an image of its folder takes the image in again when
// the image file is saved.
TEST(EditReload, AnImageThePresetSamplesIsReadAgainWhenSaved) {
    NEED_DISPLAY();
    TempFolder folder("edit");
    const std::string image = folder.file("edittex.png");
    auto saveImage = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::vector<std::uint8_t> rgb;
        for (int i = 0; i < 16; ++i) rgb.insert(rgb.end(), {r, g, b});
        const std::string temporary = folder.file("edittex.new.png");
        ASSERT_TRUE(vortelle::image::writePng(temporary, 4, 4, rgb));
        fs::rename(temporary, image);
    };
    saveImage(255, 0, 0);
    const std::string preset = folder.file("textured.vort");
    saveInPlace(preset,
                "VORTELLE_PRESET_VERSION=200\n"
                "PSVERSION=2\n"
                "[preset00]\n"
                "fDecay=1\n"
                "warp_1=`sampler sampler_edittex;\n"
                "warp_2=`shader_body\n"
                "warp_3=`{\n"
                "warp_4=`  ret = tex2D(sampler_edittex, uv).xyz;\n"
                "warp_5=`}\n");
    const std::string shot = folder.file("shot.png");
    EditRun run(folder, {preset, "--quit-after", "3", "--screenshot", shot});
    ASSERT_TRUE(run.waitFor("editing ")) << run.log();
    saveImage(0, 0, 255);
    ASSERT_TRUE(run.waitFor("reloaded textured shown")) << run.log();
    ASSERT_EQ(run.finish(), 0) << run.log();
    EXPECT_TRUE(isPure(colourAt(shot, 0.8, 0.8), 0, 0, 255)) << run.log();
}

}  // namespace

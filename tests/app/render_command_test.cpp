// `vortelle render` through the real binary on a short tone made with sox and
// the shipped data: numbered 8-bit RGB PNG frames of the asked size and
// count, byte-identical runs, the seed choosing the preset order, a fixed
// first preset, the pace of --switch, and every error with its exit code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_vortelle.h"

namespace {

namespace fs = std::filesystem;

using vortelle::testing::readWholeFile;
using vortelle::testing::shellQuoted;
using Result = vortelle::testing::ProgramRun;

// One line per preset change on stderr: "preset at T s: NAME".
struct PresetLine {
    double time = 0.0;
    std::string name;
};

// Keeps the preset lines in printed order and skips other stderr text. For "preset at 3.7 s: calm"
// the head is 10 characters long and " s: " starts at 13, so the time is the 3 characters from 10
// and the name starts at 17. The first " s: " is the one used, so a name that contains the same
// text stays whole. A head followed by no number makes std::stod throw.
std::vector<PresetLine> presetLines(const std::string& err) {
    std::vector<PresetLine> lines;
    std::istringstream in(err);
    std::string line;
    const std::string head = "preset at ";
    while (std::getline(in, line)) {
        const size_t colon = line.find(" s: ");
        if (line.rfind(head, 0) != 0 || colon == std::string::npos) continue;
        lines.push_back(
            {std::stod(line.substr(head.size(), colon - head.size())), line.substr(colon + 4)});
    }
    return lines;
}

// Width, height, bit depth and colour type from a PNG file's header.
struct PngHeader {
    std::uint32_t width = 0, height = 0;
    // Starts at -1 because 0 is a real PNG colour type, greyscale.
    int bitDepth = 0, colorType = -1;
};

// Reads fixed offsets without decoding the picture: IHDR is the first chunk of a PNG, with its
// name at byte 12, width at 16, height at 20, bit depth at 24 and colour type at 25. Hence the
// least size of 26 bytes. Anything else returns the defaults, which no test expects, so a bad file
// fails the checks that follow.
PngHeader pngHeader(const std::string& path) {
    const std::string bytes = readWholeFile(path);
    PngHeader h;
    if (bytes.size() < 26 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0) {
        return h;
    }
    auto be32 = [&](size_t at) {
        std::uint32_t v = 0;
        // PNG stores numbers high byte first: 00 00 00 40 gives 64. The cast matters where char is
        // signed, since a byte of 0x80 or more would otherwise extend its sign over the bytes
        // already shifted in.
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        return v;
    };
    h.width = be32(16);
    h.height = be32(20);
    h.bitDepth = static_cast<std::uint8_t>(bytes[24]);
    h.colorType = static_cast<std::uint8_t>(bytes[25]);
    return h;
}

// The tests share one temporary folder and one tone, made once for the suite. Each test renders
// into subfolders with names of its own, so a new test needs a name not yet taken.
class RenderCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(fs::exists(VORTELLE_BINARY_DIR "/app/vortelle"))
            << "build the vortelle target first";
        ASSERT_EQ(std::system("command -v sox >/dev/null"), 0) << "sox is needed (scripts/setup)";
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vortelle-render-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Two seconds of a tone over quiet noise.
        ASSERT_EQ(std::system(("sox -q -R -n -r 44100 -c 2 " + shellQuoted(file("tone.wav")) +
                               " synth 2 sine 220 whitenoise vol 0.3 2>/dev/null")
                                  .c_str()),
                  0);
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before any program reads it.
        std::ofstream(file("not-audio.wav")) << "this is text, not audio\n";
        std::ofstream(file("a-file")) << "a file where a folder is expected\n";
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // The path comes back unquoted, for direct use with the filesystem; commands must pass it
    // through shellQuoted.
    static std::string file(const std::string& name) { return (fs::path(dir_) / name).string(); }
    static std::string shipped(const std::string& name) {
        return std::string(VORTELLE_SOURCE_DIR) + "/data/presets/" + name;
    }

    // Renders the tone at 64 x 48 into a fresh folder `out`.
    static Result render(const std::string& out, const std::string& args) {
        // Frames of an earlier call would be counted as this one's: a run of 5 after a run of 20
        // would still show 20 files.
        fs::remove_all(file(out));
        // `args` goes last so that a test can give another --size, which then wins over 64x48.
        return vortelle::testing::runVortelle("render " + shellQuoted(file("tone.wav")) +
                                              " --size 64x48 -o " +
                                              shellQuoted(file(out) + "/%04d.png") + " " + args);
    }
    // The iterator throws when the folder does not exist, so callers check the exit code first.
    static std::vector<std::string> frames(const std::string& out) {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(file(out))) {
            names.push_back(e.path().filename().string());
        }
        // Directory order is unspecified. With names padded to four digits, sorting by text is
        // also frame order.
        std::sort(names.begin(), names.end());
        return names;
    }

    static inline std::string dir_;
};

TEST_F(RenderCommand, WritesNumberedRgbFramesOfTheAskedSizeAndCount) {
    Result r = render("five", "--frames 5");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(frames("five"), (std::vector<std::string>{"0000.png", "0001.png", "0002.png",
                                                        "0003.png", "0004.png"}));
    const PngHeader h = pngHeader(file("five/0004.png"));
    EXPECT_EQ(h.width, 64u);
    EXPECT_EQ(h.height, 48u);
    EXPECT_EQ(h.bitDepth, 8);
    EXPECT_EQ(h.colorType, 2);  // RGB, no alpha

    struct Case {
        const char* args;
        size_t frames;
    };
    // The count is the seconds rendered times the frame rate: 0.5 x 30 = 15, 2 x 10 = 20 and (2 -
    // 1.5) x 10 = 5. An explicit --frames is not cut at the end of the track.
    const Case cases[] = {
        {"--seconds 0.5 --fps 30", 15},
        {"--fps 10", 20},              // the whole two-second track
        {"--fps 10 --start 1.5", 5},   // its last half second
        {"--fps 10 --frames 25", 25},  // silence after the end
    };
    for (const Case& c : cases) {
        r = render("count", c.args);
        ASSERT_EQ(r.exitCode, 0) << c.args << "\n" << r.err;
        EXPECT_EQ(frames("count").size(), c.frames) << c.args;
    }
    r = render("sized", "--frames 1 --size 40x20");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(pngHeader(file("sized/0000.png")).width, 40u);
    EXPECT_EQ(pngHeader(file("sized/0000.png")).height, 20u);
}

TEST_F(RenderCommand, TwoRunsWriteIdenticalBytesAndTheSeedChoosesThePresetOrder) {
    // At 20 frames a second, two seconds make the 40 files expected below. No --seed is given, so
    // equal runs also show that the default seed does not vary.
    const std::string args = "--fps 20 --seconds 2 --switch 1";
    const Result a = render("first", args);
    const Result b = render("second", args);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    // Preset names and their printed times must repeat as well as the pictures.
    EXPECT_EQ(a.err, b.err);
    const std::vector<std::string> names = frames("first");
    ASSERT_EQ(names.size(), 40u);
    // Equal name lists come first, so the loop over one folder covers both.
    ASSERT_EQ(frames("second"), names);
    for (const std::string& name : names) {
        EXPECT_EQ(readWholeFile(file("first/" + name)), readWholeFile(file("second/" + name)))
            << name;
    }

    const std::vector<PresetLine> seedOne = presetLines(a.err);
    ASSERT_FALSE(seedOne.empty()) << a.err;
    EXPECT_EQ(seedOne[0].time, 0.0);
    const Result c = render("other-seed", args + " --seed 2");
    ASSERT_EQ(c.exitCode, 0) << c.err;
    // Only names are compared, so a mere shift in time cannot pass as another order. The run ends
    // before an automatic change is due at about 1 + 2.7 = 3.7 s, so the seed has to show in the
    // first preset.
    std::vector<std::string> orderOne, orderTwo;
    for (const PresetLine& line : seedOne) orderOne.push_back(line.name);
    for (const PresetLine& line : presetLines(c.err)) orderTwo.push_back(line.name);
    EXPECT_NE(orderOne, orderTwo) << a.err << c.err;
    EXPECT_EQ(render("quiet", args + " --quiet").err, "");
}

// Longer than the longest default interval (2.7 + 16 + 10 s).
TEST_F(RenderCommand, AFirstPresetWithoutSwitchStaysAllAlong) {
    // The 40 seconds outlast the 28.7 s interval and run far past the two-second tone, on silence.
    // The tiny size keeps 800 frames cheap.
    const Result r = render("fixed", "--size 16x16 --fps 20 --seconds 40 --preset " +
                                         shellQuoted(shipped("vortelle - quiet grid.vort")));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<PresetLine> lines = presetLines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].time, 0.0);
    EXPECT_EQ(lines[0].name, "vortelle - quiet grid");
}

// Automatic changes start when the time between presets and the blend time
// (2.7 s) have passed since the last one, and the blended load switches over
// eight frames later.
TEST_F(RenderCommand, SwitchOneChangesEveryTimeBetweenPlusTheBlend) {
    const Result r = vortelle::testing::runVortelle("render " + shellQuoted(file("tone.wav")) +
                                                    " --size 16x16 --frames 600 --switch 1 -o " +
                                                    shellQuoted(file("switch") + "/%04d.png"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<PresetLine> lines = presetLines(r.err);
    // The starting preset and two changes. The count depends on the default frame rate, as --fps
    // is not given: at 60 a second, 600 frames last 10 s, with changes near 3.8 and 7.7 s and the
    // next one due only near 11.5 s.
    ASSERT_EQ(lines.size(), 3u) << r.err;
    for (size_t i = 1; i < lines.size(); ++i) {
        // The expected gap is 1 + 2.7 = 3.7 s plus eight frames, which is 3.83 s at 60 frames a
        // second and 3.97 s at 30. The bounds leave room for either.
        const double gap = lines[i].time - lines[i - 1].time;
        EXPECT_GT(gap, 3.5) << r.err;
        EXPECT_LT(gap, 4.2) << r.err;
    }
}

TEST_F(RenderCommand, ErrorsNameTheFileAndExitWithTheirCode) {
    struct Case {
        std::string args;
        int exitCode;
        std::string named;  // in the message
    };
    const std::string tone = shellQuoted(file("tone.wav"));
    const std::string out = " -o " + shellQuoted(file("errors") + "/%d.png");
    const std::string missing = file("missing");
    // Code 1 is for a well-formed command whose files or start time do not work out, such as a
    // start at 5 s in a two-second tone; code 2 is for a command line that is wrong in itself. The
    // output pattern must end in .png and hold a single frame number, so no number, two numbers,
    // %s and %*d are all refused.
    const Case cases[] = {
        {shellQuoted(missing + ".wav") + out, 1, missing + ".wav"},
        {shellQuoted(file("not-audio.wav")) + out, 1, file("not-audio.wav")},
        {tone + out + " --presets " + shellQuoted(missing), 1, missing},
        {tone + out + " --preset " + shellQuoted(missing + ".vort"), 1, missing + ".vort"},
        {tone + out + " --data " + shellQuoted(dir_), 1, "include.fx"},
        {tone + " -o " + shellQuoted(file("a-file") + "/%d.png"), 1, file("a-file")},
        {tone + out + " --start 5", 1, file("tone.wav")},
        // Usage errors.
        {tone + out + " --size 10x10", 2, "--size"},
        {tone + out + " --size 64x", 2, "--size"},
        {tone + out + " --size qvga", 2, "--size"},
        {tone + out + " --fps 0", 2, "--fps"},
        {tone + out + " --fps 2.5", 2, "--fps"},
        {tone + out + " --frames 0", 2, "--frames"},
        {tone + out + " --seconds -1", 2, "--seconds"},
        {tone + out + " --frames 3 --seconds 1", 2, "--seconds"},
        {tone + out + " --start x", 2, "--start"},
        {tone + out + " --switch 0.5", 2, "--switch"},
        {tone + out + " --switch 3601", 2, "--switch"},
        {tone + out + " --seed -1", 2, "--seed"},
        {tone + out + " --colour red", 2, "--colour"},
        {tone + out + " --fps", 2, "--fps"},
        {tone, 2, "-o"},
        {out, 2, "audio"},
        {tone + " -o frame.png", 2, "frame.png"},
        {tone + " -o %d-%d.png", 2, "%d-%d.png"},
        {tone + " -o %s.png", 2, "%s.png"},
        {tone + " -o %*d.png", 2, "%*d.png"},
        {tone + " -o %d.jpg", 2, "%d.jpg"},
    };
    for (const Case& c : cases) {
        // Calls the program directly, because render() would add a tone, a size and an output that
        // some cases leave out on purpose.
        const Result r = vortelle::testing::runVortelle("render " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << "\n" << r.err;
        if (c.exitCode == 2) {
            EXPECT_NE(r.err.find("vortelle render --help"), std::string::npos) << r.err;
        }
    }
    // Frames are numbered from 0, so a case that failed only after it began to write would have
    // left this file.
    EXPECT_FALSE(fs::exists(file("errors/0.png")));
}

TEST_F(RenderCommand, HelpListsTheOptions) {
    const Result r = vortelle::testing::runVortelle("render --help");
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option :
         {"-o OUT", "-y", "--crf", "--size", "--fps", "--frames", "--seconds", "--start",
          "--presets", "--preset FILE", "--switch", "--seed", "--data", "--quiet"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

}  // namespace

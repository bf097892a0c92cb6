// `vortelle render` through the real binary on a short tone made with sox and
// the shipped data: numbered 8-bit RGB PNG frames of the asked size and
// count, byte-identical runs, the seed choosing the preset order, a fixed
// first preset, the pace of --switch, and every error with its exit code.
// Also what is left of the frames when they are in the way, when the disk
// fills and when the render is interrupted or killed, and the audio that is
// refused for what its header claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_vortelle.h"
#include "common/scratch_mount.h"
#include "platform/image/image.h"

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

// A 16-bit PCM WAV file whose header claims `rate` and `channels`, holding
// `frames` frames of silence.
std::string wavBytes(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames) {
    std::string bytes;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xff);
    };
    const std::uint32_t align = channels * 2u;
    const std::uint32_t data = frames * align;
    bytes += "RIFF";
    put(36 + data, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * align, 4);
    put(align, 2);
    put(16, 2);
    bytes += "data";
    put(data, 4);
    bytes.append(data, '\0');
    return bytes;
}

// Whether every file in `folder` is one of our frames, not empty, and a
// whole PNG picture of the size (or, when given, exactly `old`).
::testing::AssertionResult onlyWholeFrames(const std::string& folder, std::uint32_t width,
                                           const std::string& old = "") {
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.size() != 8 || name.compare(4, 4, ".png") != 0) {
            return ::testing::AssertionFailure() << "left behind: " << name;
        }
        if (!old.empty() && readWholeFile(e.path().string()) == old) continue;
        vortelle::image::ImageData image;
        if (fs::file_size(e.path()) == 0 ||
            vortelle::image::decodeImageFile(e.path().string(), image) !=
                vortelle::image::ImageResult::ok ||
            image.width != width) {
            return ::testing::AssertionFailure() << "not a whole frame: " << name;
        }
    }
    return ::testing::AssertionSuccess();
}

class RenderCommand : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(fs::exists(VORTELLE_BINARY_DIR "/app/vortelle"))
            << "build the vortelle target first";
        ASSERT_EQ(std::system("command -v sox >/dev/null"), 0) << "sox is needed (scripts/setup)";
        char pattern[] = "/tmp/vortelle-render-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Two seconds of a tone over quiet noise.
        ASSERT_EQ(std::system(("sox -q -R -n -r 44100 -c 2 " + shellQuoted(file("tone.wav")) +
                               " synth 2 sine 220 whitenoise vol 0.3 2>/dev/null")
                                  .c_str()),
                  0);
        std::ofstream(file("not-audio.wav")) << "this is text, not audio\n";
        std::ofstream(file("a-file")) << "a file where a folder is expected\n";
        const struct {
            const char* name;
            std::uint32_t rate;
            std::uint16_t channels;
            std::uint32_t frames;
        } wavs[] = {
            {"rate-huge.wav", 2147483647u, 2, 4410}, {"rate-1.wav", 1, 2, 4410},
            {"rate-999.wav", 999, 1, 4410},          {"rate-800k.wav", 800000, 1, 4410},
            {"channels-255.wav", 44100, 255, 441},   {"channels-33.wav", 44100, 33, 441},
            {"five-ms.wav", 44100, 2, 220},
        };
        for (const auto& w : wavs) {
            std::ofstream(file(w.name), std::ios::binary) << wavBytes(w.rate, w.channels, w.frames);
        }
        // The first bytes of compressed files: each is cut inside its stream.
        for (const char* extension : {"flac", "ogg"}) {
            const std::string whole = file(std::string("tone.") + extension);
            ASSERT_EQ(
                std::system(
                    ("sox -q " + shellQuoted(file("tone.wav")) + " " + shellQuoted(whole)).c_str()),
                0);
            std::ofstream(file(std::string("short.") + extension), std::ios::binary)
                << readWholeFile(whole).substr(0, 300);
        }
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
        fs::remove_all(file(out));
        return vortelle::testing::runVortelle("render " + shellQuoted(file("tone.wav")) +
                                              " --size 64x48 -o " +
                                              shellQuoted(file(out) + "/%04d.png") + " " + args);
    }
    // Renders the tone at 64 x 48 into `out` as it is.
    static Result renderKeeping(const std::string& out, const std::string& args) {
        return vortelle::testing::runVortelle("render " + shellQuoted(file("tone.wav")) +
                                              " --size 64x48 --quiet -o " +
                                              shellQuoted(file(out) + "/%04d.png") + " " + args);
    }
    static std::vector<std::string> frames(const std::string& out) {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(file(out))) {
            names.push_back(e.path().filename().string());
        }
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

TEST_F(RenderCommand, TwoRunsWriteIdenticalBytesWhateverTheirThreadsAndTheSeedChoosesTheOrder) {
    const std::string args = "--fps 20 --seconds 2 --switch 1";
    const Result a = render("first", args);
    const Result b = render("second", args + " --draw-threads 2");
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(a.err, b.err);
    const std::vector<std::string> names = frames("first");
    ASSERT_EQ(names.size(), 40u);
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
    std::vector<std::string> orderOne, orderTwo;
    for (const PresetLine& line : seedOne) orderOne.push_back(line.name);
    for (const PresetLine& line : presetLines(c.err)) orderTwo.push_back(line.name);
    EXPECT_NE(orderOne, orderTwo) << a.err << c.err;
    EXPECT_EQ(render("quiet", args + " --quiet").err, "");
}

// A preset whose shaders pick random textures, changed to again and again: the
// pick draws from the engine's generator, so it must come at the same frame of
// every run however fast the shader worker is.
TEST_F(RenderCommand, RandomTexturePicksAreTheSameInEveryRun) {
    const std::string presets = file("random-textures");
    fs::create_directories(presets);
    for (const char* name : {"vortelle - tile mosaic.vort", "vortelle - first light.vort"}) {
        fs::copy_file(shipped(name), presets + "/" + name, fs::copy_options::overwrite_existing);
    }
    const std::string args =
        "--fps 20 --frames 100 --switch 1 --quiet --presets " + shellQuoted(presets);
    ASSERT_EQ(render("picks-a", args).exitCode, 0);
    for (const char* again : {"picks-b", "picks-c"}) {
        ASSERT_EQ(render(again, args).exitCode, 0);
        for (const std::string& name : frames("picks-a")) {
            ASSERT_EQ(readWholeFile(file(std::string("picks-a/") + name)),
                      readWholeFile(file(std::string(again) + "/" + name)))
                << again << " " << name;
        }
    }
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
        {tone + out + " --draw-threads 0", 2, "--draw-threads"},
        {tone + out + " --encode-threads 2", 2, "--encode-threads"},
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
        const Result r = vortelle::testing::runVortelle("render " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << "\n" << r.err;
        if (c.exitCode == 2) {
            EXPECT_NE(r.err.find("vortelle render --help"), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(file("errors/0.png")));
}

TEST_F(RenderCommand, FramesInTheWayAreRefusedUnlessOverwriteAndLinksAreNeverFollowed) {
    const std::string victim = file("victim.txt");
    struct Case {
        const char* name;
        bool link;         // frame 1 is a link to the victim, else a file
        const char* args;  // -y or not
        int exitCode;
    };
    const Case cases[] = {
        {"file, refused", false, "--frames 3", 1},
        {"file, overwritten", false, "--frames 3 -y", 0},
        {"link, refused", true, "--frames 3", 1},
        {"link, replaced", true, "--frames 3 -y", 0},
        {"beyond the frames written", false, "--frames 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(victim) << "someone's file\n";
        fs::remove_all(file("taken"));
        fs::create_directories(file("taken"));
        const std::string taken = file("taken/0001.png");
        if (c.link) {
            fs::create_symlink(victim, taken);
        } else {
            std::ofstream(taken) << "an earlier frame\n";
        }
        const Result r = renderKeeping("taken", c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(readWholeFile(victim), "someone's file\n");
        if (c.exitCode == 1) {
            EXPECT_NE(r.err.find(taken + ": already exists"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("-y"), std::string::npos) << r.err;
            EXPECT_EQ(frames("taken"), std::vector<std::string>{"0001.png"});  // nothing written
            EXPECT_EQ(fs::is_symlink(taken), c.link);
        } else if (std::string(c.args).find("-y") != std::string::npos) {
            EXPECT_FALSE(fs::is_symlink(taken));
            EXPECT_EQ(pngHeader(taken).width, 64u);
            EXPECT_EQ(frames("taken").size(), 3u);
            EXPECT_TRUE(onlyWholeFrames(file("taken"), 64));
        } else {
            EXPECT_EQ(readWholeFile(taken), "an earlier frame\n");
            EXPECT_EQ(pngHeader(file("taken/0000.png")).width, 64u);
        }
    }
}

TEST_F(RenderCommand, AFullDiskLeavesOnlyWholeFramesAndSaysWhy) {
    const vortelle::testing::ScratchMount disk(file("small-disk"), "size=160k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    // Frames of noise at this size take about 50 kB each: a few fit.
    const Result r = vortelle::testing::runVortelle("render " + shellQuoted(file("tone.wav")) +
                                                    " --size 320x240 --quiet --frames 30 -o " +
                                                    shellQuoted(disk.file("frames/%04d.png")));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(disk.file("frames/")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
    EXPECT_FALSE(fs::is_empty(disk.file("frames")));
    EXPECT_TRUE(onlyWholeFrames(disk.file("frames"), 320));
}

// Interrupted once, twice and killed over frames of an earlier run, with -y:
// every frame is the old one or a whole new one, and nothing else is left.
TEST_F(RenderCommand, InterruptsAndKillsLeaveOnlyWholeFrames) {
    const std::string old = "an earlier frame\n";
    struct Case {
        std::vector<std::string> signals;
        int exitCode;
    };
    const Case cases[] = {{{"INT"}, 130}, {{"INT", "INT"}, 130}, {{"KILL"}, 128 + SIGKILL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signals.size() == 2 ? "INT twice" : c.signals[0]);
        fs::remove_all(file("stopped"));
        fs::create_directories(file("stopped"));
        for (int i = 0; i < 200; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%04d.png", i);
            std::ofstream(file("stopped/" + std::string(name))) << old;
        }
        const Result r = vortelle::testing::runVortelleSignalled(
            "render " + shellQuoted(file("tone.wav")) + " --size 640x360 --seconds 600 -y -o " +
                shellQuoted(file("stopped/%04d.png")),
            "[ \"$(head -c 4 " + shellQuoted(file("stopped/0000.png")) + ")\" != 'an e' ]", 0.5,
            c.signals);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 130) {
            EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        }
        EXPECT_EQ(pngHeader(file("stopped/0000.png")).width, 640u);
        if (c.signals[0] == "KILL") {
            // A kill between a replacing frame's hidden name and its rename
            // over the old frame (-y has no unnamed way to replace) leaves that
            // name behind: the next run in the folder removes it.
            const Result next =
                vortelle::testing::runVortelle("render " + shellQuoted(file("tone.wav")) +
                                               " --size 640x360 --frames 1 --quiet -y -o " +
                                               shellQuoted(file("stopped/%04d.png")));
            EXPECT_EQ(next.exitCode, 0) << next.err;
        }
        EXPECT_TRUE(onlyWholeFrames(file("stopped"), 640, old));
    }
}

TEST_F(RenderCommand, AudioItCannotUseIsRefusedWithWhatFailed) {
    struct Case {
        std::string audio;
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"tone.wav", "--start 2", "--start 2 is at or past the end of the track, which is 2.000 s"},
        {"tone.wav", "--start 2 --frames 5", "which is 2.000 s long"},
        {"tone.wav", "--start 1.995", "from --start on is 0.005 s long, shorter than one frame"},
        {"five-ms.wav", "", "0.005 s long, shorter than one frame at 60 fps"},
        {"rate-huge.wav", "", "2147483647 Hz is outside the 1000 to 768000 Hz"},
        {"rate-1.wav", "", "1 Hz is outside"},
        {"rate-999.wav", "", "999 Hz is outside"},
        {"rate-800k.wav", "", "800000 Hz is outside"},
        {"channels-255.wav", "", "255 channels; 1 to 32 are supported"},
        {"channels-33.wav", "", "33 channels"},
        {"missing.wav", "", "cannot open it: " + std::string(std::strerror(ENOENT))},
        {"short.flac", "", "decodable audio"},
        {"short.ogg", "", "cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio + " " + c.args);
        fs::remove_all(file("refused"));
        const Result r = vortelle::testing::runVortelle("render " + shellQuoted(file(c.audio)) +
                                                        " --size 64x48 " + c.args + " -o " +
                                                        shellQuoted(file("refused/%04d.png")));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(file(c.audio) + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(file("refused")));
    }
    // At the edges of the ranges the same files render.
    std::ofstream(file("rate-1000.wav"), std::ios::binary) << wavBytes(1000, 32, 1000);
    const Result r = vortelle::testing::runVortelle("render " + shellQuoted(file("rate-1000.wav")) +
                                                    " --size 16x16 --quiet --fps 10 -o " +
                                                    shellQuoted(file("edges/%04d.png")));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(frames("edges").size(), 10u);
}

TEST_F(RenderCommand, HelpListsTheOptions) {
    const Result r = vortelle::testing::runVortelle("render --help");
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option : {"-o OUT", "-y", "--crf", "--size", "--fps", "--frames", "--seconds",
                               "--start", "--presets", "--preset FILE", "--switch", "--seed",
                               "--draw-threads", "--encode-threads", "--data", "--quiet"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

}  // namespace

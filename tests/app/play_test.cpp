// `vortelle play` as a user runs it: the real program on a virtual X display
// (an Xvfb of the test's own) with SDL's dummy sound driver, hosting the real
// plug-in library. Live capture reads a real PulseAudio server started here
// with two null sinks, one carrying a sine tone. Tests that need Xvfb or
// PulseAudio skip with a message where they cannot start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/run_vortelle.h"
#include "common/temp_folder.h"
#include "common/virtual_display.h"
#include "platform/image/image.h"

namespace {

namespace fs = std::filesystem;
using vortelle::testing::Child;
using vortelle::testing::onPath;
using vortelle::testing::ProgramRun;
using vortelle::testing::runVortelle;
using vortelle::testing::shellQuoted;
using vortelle::testing::TempFolder;
using vortelle::testing::VirtualDisplay;

const std::string kProgram = VORTELLE_BINARY_DIR "/app/vortelle";

VirtualDisplay& virtualDisplay() { return vortelle::testing::programDisplay("play-test"); }
#define NEED_DISPLAY() VORTELLE_NEED_DISPLAY(virtualDisplay())

// Runs `vortelle play ARGS` on the virtual display with SDL's dummy sound.
ProgramRun play(const std::string& args, const std::string& extraEnv = "") {
    return runVortelle(
        "play --size sd " + args, "",
        "DISPLAY=" + virtualDisplay().display() + " SDL_AUDIODRIVER=dummy " + extraEnv);
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // Distinct colours, with each channel cut to its top 4 bits.
    size_t colours() const {
        std::set<int> seen;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            seen.insert((rgba[i] >> 4) << 8 | (rgba[i + 1] >> 4) << 4 | (rgba[i + 2] >> 4));
        }
        return seen.size();
    }
};

Picture readPicture(const std::string& path) {
    vortelle::image::ImageData image;
    Picture p;
    if (vortelle::image::decodeImageFile(path, image) == vortelle::image::ImageResult::ok) {
        p.width = int(image.width);
        p.height = int(image.height);
        p.rgba = std::move(image.pixels);
    }
    return p;
}

// The "audio fed to the plug-in: S s, peak P" line of --verbose.
struct Fed {
    double seconds = -1, peak = -1;
};
Fed fedAudio(const std::string& err) {
    Fed fed;
    const size_t at = err.find("audio fed to the plug-in: ");
    if (at != std::string::npos) {
        std::sscanf(err.c_str() + at, "audio fed to the plug-in: %lf s, peak %lf", &fed.seconds,
                    &fed.peak);
    }
    return fed;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(PlayFile, ShowsThePictureAndFeedsTheMusicAsItIsPlayed) {
    NEED_DISPLAY();
    TempFolder folder("play");
    const std::string shot = folder.file("shot.png");
    const ProgramRun run = play("--quit-after 2 --verbose --screenshot " + shellQuoted(shot));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("preset at "), std::string::npos) << run.err;

    // The window fits the 720x576 picture to the 320x240 screen.
    const Picture picture = readPicture(shot);
    EXPECT_EQ(picture.width, 300);
    EXPECT_EQ(picture.height, 240);
    EXPECT_GT(picture.colours(), 20u) << "the screenshot is not a picture";

    // Two seconds of a 16-second track: fed as played, not decoded and
    // handed over ahead.
    const Fed fed = fedAudio(run.err);
    EXPECT_GT(fed.seconds, 1.5) << run.err;
    EXPECT_LT(fed.seconds, 2.6) << run.err;
    EXPECT_GT(fed.peak, 0.1) << run.err;
}

// The window's context is handed to the plug-in at load, so the plug-in renders on the
// window's display and the window draws its picture itself; with --copy-picture the
// plug-in gets the window only at device initialisation, renders on a display of its
// own and hands over a copy of every frame. Both show the same picture, upright.
TEST(PlayFile, TheSharedAndTheCopiedPictureAreTheSameUpright) {
    NEED_DISPLAY();
    TempFolder folder("paths");
    // Red across, green down, blue half.
    folder.makeFolder("presets");
    folder.write("presets/gradient.vort",
                 "VORTELLE_PRESET_VERSION=201\nPSVERSION=2\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
                 "[preset00]\ncomp_1=`shader_body\ncomp_2=`{\n"
                 "comp_3=`    ret = float3(uv.x, uv.y, 0.5);\ncomp_4=`}\n");
    for (const char* path : {"", "--copy-picture"}) {
        SCOPED_TRACE(*path ? path : "shared");
        const std::string shot = folder.file("shot.png");
        const ProgramRun run =
            play(std::string(path) + " --quit-after 1 --presets " +
                 shellQuoted(folder.file("presets")) + " --screenshot " + shellQuoted(shot));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Picture picture = readPicture(shot);
        ASSERT_EQ(picture.width, 300);
        ASSERT_EQ(picture.height, 240);
        auto at = [&](int x, int y) { return &picture.rgba[size_t(y * picture.width + x) * 4]; };
        const uint8_t* topLeft = at(0, 0);
        const uint8_t* topRight = at(picture.width - 1, 0);
        const uint8_t* bottomLeft = at(0, picture.height - 1);
        EXPECT_LT(topLeft[0], 8);
        EXPECT_LT(topLeft[1], 8);
        EXPECT_NEAR(topLeft[2], 128, 2);
        EXPECT_GT(topRight[0], 247);
        EXPECT_LT(topRight[1], 8);
        EXPECT_LT(bottomLeft[0], 8);
        EXPECT_GT(bottomLeft[1], 247);
    }
}

TEST(PlayFile, WithoutASoundDevicePlaysSilentlyAtTheSamePace) {
    NEED_DISPLAY();
    const ProgramRun run =
        runVortelle("play --size sd --quit-after 1 --verbose", "",
                    "DISPLAY=" + virtualDisplay().display() + " SDL_AUDIODRIVER=no-such-driver");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("vortelle play: no audio device ("), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("): playing silently\n"), std::string::npos) << run.err;
    const Fed fed = fedAudio(run.err);
    EXPECT_GT(fed.seconds, 0.6) << run.err;
    EXPECT_LT(fed.seconds, 1.6) << run.err;
}

// Every key reaches the plug-in: cut and fade change the preset, + and - move
// its speed slider (the text comes from the plug-in), F fills the screen and
// Q quits long before --quit-after.
TEST(PlayKeys, EveryKeyReachesThePlugin) {
    NEED_DISPLAY();
    TempFolder folder("keys");
    const std::string shot = folder.file("shot.png");
    const ProgramRun run =
        play("--quit-after 30 --verbose --screenshot " + shellQuoted(shot) +
             " --keys 'C@0.5,C@0.8,C@1.1,N@1.5,space@1.8,n@2.1,+@2.4,-@2.5,-@2.6,F@2.7,Q@3'");
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // Each key's line, and the names shown after it.
    std::string name, nameAtFirstCut, nameAtFirstFade;
    bool changedAfterCut = false, changedAfterFade = false;
    bool cutSeen = false, fadeSeen = false;
    std::vector<std::string> speeds;
    for (const std::string& line : linesOf(run.err)) {
        const size_t colon = line.find(" s: ");
        if (line.rfind("preset at ", 0) == 0 && colon != std::string::npos) {
            name = line.substr(colon + 4);
            if (fadeSeen) {
                changedAfterFade |= name != nameAtFirstFade;
            } else if (cutSeen) {
                changedAfterCut |= name != nameAtFirstCut;
            }
        } else if (line.find(": cut") != std::string::npos && !cutSeen) {
            cutSeen = true;
            nameAtFirstCut = name;
        } else if (line.find(": fade") != std::string::npos && !fadeSeen) {
            fadeSeen = true;
            nameAtFirstFade = name;
        } else if (line.rfind("speed: ", 0) == 0) {
            speeds.push_back(line.substr(7));
        }
    }
    EXPECT_TRUE(cutSeen && !nameAtFirstCut.empty()) << run.err;
    EXPECT_TRUE(changedAfterCut) << run.err;
    EXPECT_TRUE(changedAfterFade) << run.err;
    // From the default 0.52, one step faster and two slower.
    EXPECT_EQ(speeds, (std::vector<std::string>{"Medium (slider 0.50)", "Medium (slider 0.53)",
                                                "Medium (slider 0.57)"}))
        << run.err;
    EXPECT_NE(run.err.find(": fullscreen"), std::string::npos) << run.err;
    const Picture picture = readPicture(shot);
    EXPECT_EQ(picture.width, VirtualDisplay::kScreenWidth);
    EXPECT_EQ(picture.height, VirtualDisplay::kScreenHeight);
    EXPECT_LT(fedAudio(run.err).seconds, 5.0) << "Q did not quit:\n" << run.err;
}

// A PulseAudio server of the test's own, reachable only through its socket:
// sink "tone" plays a 440 Hz sine, sink "quiet" nothing.
class SoundServer {
  public:
    SoundServer() {
        if (!onPath("pulseaudio")) {
            why_ = "pulseaudio is not installed (scripts/setup installs it)";
            return;
        }
        const std::string root = folder_.path();
        socket_ = root + "/native";
        const std::string log = folder_.file("pulseaudio.log");
        // -n: none of the system's configuration. As root the server warns
        // but runs; --disallow-exit keeps clients from ending it.
        server_.start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                       "--disallow-exit", "--use-pid-file=no", "-L",
                       "module-null-sink sink_name=tone", "-L", "module-null-sink sink_name=quiet",
                       "-L", "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1",
                       "-L", "module-sine sink=tone frequency=440"},
                      log,
                      {{"HOME", root},
                       {"PULSE_RUNTIME_PATH", root + "/run"},
                       {"PULSE_STATE_PATH", root + "/state"},
                       {"XDG_CONFIG_HOME", root + "/config"}});
        for (int i = 0; i < 100 && server_.running() && !fs::exists(socket_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!fs::exists(socket_) || !keepSinksFlowing()) {
            why_ = "pulseaudio did not start: " + vortelle::testing::readWholeFile(log);
            socket_.clear();
        }
    }

    const std::string& skipReason() const { return why_; }
    // PULSE_SERVER for clients; empty when the server did not start.
    std::string address() const { return socket_.empty() ? "" : "unix:" + socket_; }

  private:
    // A null sink renders ahead in blocks of up to two seconds unless someone
    // listens with a short latency, so a stream that connects gets nothing for
    // up to that long. One reader per sink that stays connected keeps the
    // blocks short; the sinks flow once each reader has had a tenth of a
    // second of sound.
    bool keepSinksFlowing() {
        const std::string server = "unix:" + socket_;
        for (int i = 0; i < 2; ++i) {
            const std::string monitor = i == 0 ? "tone.monitor" : "quiet.monitor";
            readers_[i].start({"parec", "--latency-msec=10", "-d", monitor, "--raw"}, "/dev/null",
                              {{"PULSE_SERVER", server}});
            const std::string firstTenth = "PULSE_SERVER=" + server +
                                           " timeout 10 parec --latency-msec=10 --raw -d " +
                                           monitor + " | head -c 17640 | wc -c | grep -qx 17640";
            if (std::system(firstTenth.c_str()) != 0) return false;
        }
        return true;
    }

    TempFolder folder_{"pulse"};
    Child server_;
    Child readers_[2];  // ended before the server
    std::string socket_;
    std::string why_;
};

TEST(PlayLive, HearsTheMonitorOfASinkPlayingATone) {
    NEED_DISPLAY();
    SoundServer server;
    if (server.address().empty()) GTEST_SKIP() << server.skipReason();
    TempFolder folder("live");
    const std::string shot = folder.file("shot.png");
    const ProgramRun tone =
        play("--live tone.monitor --quit-after 2 --verbose --screenshot " + shellQuoted(shot),
             "PULSE_SERVER=" + server.address());
    ASSERT_EQ(tone.exitCode, 0) << tone.err;
    const Fed heard = fedAudio(tone.err);
    EXPECT_GT(heard.seconds, 0.5) << tone.err;
    // module-sine plays at half of full scale.
    EXPECT_GT(heard.peak, 0.3) << tone.err;
    EXPECT_GT(readPicture(shot).colours(), 20u) << "the screenshot is not a picture";

    const ProgramRun quiet =
        play("--live=quiet.monitor --quit-after 1 --verbose", "PULSE_SERVER=" + server.address());
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_GT(fedAudio(quiet.err).seconds, 0.2) << quiet.err;
    EXPECT_LT(fedAudio(quiet.err).peak, 0.001) << quiet.err;

    const ProgramRun missing =
        play("--live no-such-source --quit-after 1", "PULSE_SERVER=" + server.address());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "vortelle play: cannot capture no-such-source: No such entity\n");
}

// Errors that need no display, each one line.
TEST(PlayErrors, NameWhatIsMissing) {
    TempFolder folder("errors");
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER";
    const std::string broken = folder.file("broken.wav");
    std::ofstream(broken) << "not audio";
    const struct {
        const char* what;
        std::string args;
        int exitCode;
        std::string message;  // the whole of stderr, or its start when ending in '*'
    } cases[] = {
        {"no display", "play --quit-after 1", 1,
         "vortelle play: no display: set DISPLAY, or use vortelle render\n"},
        {"unreadable audio", "play " + shellQuoted(broken), 1, "vortelle play: " + broken + ": *"},
        {"missing audio", "play /no/such.wav", 1, "vortelle play: /no/such.wav: *"},
        {"no presets", "play --presets " + shellQuoted(folder.path()), 1,
         "vortelle play: no presets (.vort files) in " + folder.path() + "\n"},
        {"no data folder", "play --data /no/such/folder", 1,
         "vortelle play: no engine files (data/include.fx) in the data folder /no/such/folder\n"},
        {"size the plug-in lacks", "play --size 640x480", 2,
         "vortelle play: --size needs one of the plug-in's sizes*"},
        {"screenshot not png", "play --screenshot shot.jpg", 2,
         "vortelle play: --screenshot needs a file name ending in .png*"},
        {"bad key list", "play --keys 'X@1'", 2, "vortelle play: --keys needs KEY@SECONDS*"},
        {"audio and live", "play a.wav --live", 2,
         "vortelle play: give AUDIO or --live, not both*"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = runVortelle(c.args, "", noDisplay);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err;
        if (c.message.back() == '*') {
            const std::string start = c.message.substr(0, c.message.size() - 1);
            EXPECT_EQ(run.err.substr(0, start.size()), start) << c.what;
        } else {
            EXPECT_EQ(run.err, c.message) << c.what;
        }
        if (c.exitCode == 1) {
            EXPECT_EQ(linesOf(run.err).size(), 1u) << c.what << "\n" << run.err;
        }
    }
}

// A copy of the program away from its build tree and installed tree finds no
// plug-in library, and says where it looked.
TEST(PlayErrors, MissingPluginLibraryListsThePathsTried) {
    if (fs::exists("/usr/lib/vortelle/vortelle_plugin.so")) {
        GTEST_SKIP() << "this machine has the plug-in installed in /usr/lib/vortelle";
    }
    TempFolder folder("copied");
    fs::create_directories(folder.root() / "bin");
    const fs::path copy = folder.root() / "bin" / "vortelle";
    fs::copy_file(kProgram, copy);
    const std::string err = folder.file("err");
    const int status = std::system(
        (shellQuoted(copy.string()) + " play 2>" + shellQuoted(err) + " </dev/null >/dev/null")
            .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string text = vortelle::testing::readWholeFile(err);
    const std::string beside = (folder.root() / "lib/vortelle/vortelle_plugin.so").string();
    EXPECT_EQ(text, "vortelle play: cannot load the plug-in library; tried: " + beside +
                        " (not there); /usr/lib/vortelle/vortelle_plugin.so (not there)\n");
}

}  // namespace

// `vortelle play [AUDIO] [--live [SOURCE]]`: plays music in a window with the
// picture of the plug-in. The player is a host of vortelle_plugin.so as the
// DJ host is: it loads the library, answers its callbacks, feeds it the
// samples it plays and draws it into its window every displayed frame
// (play_plugin). Nothing of the engine runs here but through the plug-in.
//
// Start-up: the plug-in loads and renders while the window already shows;
// the music starts once the plug-in names its first preset, so picture and
// sound begin together. Shut-down: the sound stops first (no more samples
// go to the plug-in), then the plug-in's device closing and release, the
// library, the window and SDL.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "data_folder.h"
#include "platform/image/png_writer.h"
#include "play_audio_output.h"
#include "play_host_folder.h"
#include "play_keys.h"
#include "play_live_capture.h"
#include "play_plugin.h"
#include "play_track.h"
#include "play_window.h"
#include "preset/preset_scan.h"

namespace vortelle::app {

namespace {

using Clock = std::chrono::steady_clock;

// How long the player waits for the plug-in's first preset before it starts
// the music anyway.
constexpr double kFirstPresetWaitSeconds = 10.0;
constexpr const char* kDemoTrack = "data/demo.wav";
constexpr const char* kCommand = "play";

struct PlayOptions {
    std::string audioPath;
    bool live = false;
    std::string liveSource;  // empty: the default sink's monitor
    bool fullscreen = false;
    PluginOutputSize size = kPluginOutputSizes[1];
    std::string presetFolder;
    std::string dataFolder;
    std::optional<double> quitAfter;
    std::string screenshot;
    std::vector<ScriptedKey> keys;
    bool verbose = false;
    bool copyPicture = false;
};

int failure(const std::string& message) { return app::failure(kCommand, message); }

// The plug-in draws at its own sizes only: the named sizes, each also given
// as WxH.
std::string readOutputSize(const std::string& text, PluginOutputSize& size) {
    int width = 0, height = 0;
    if (parseSize(text, {1, 100000}, width, height)) {
        for (const PluginOutputSize& s : kPluginOutputSizes) {
            if (width == s.width && height == s.height) {
                size = s;
                return {};
            }
        }
    }
    return "one of the plug-in's sizes, " + namedSizesText(true);
}

// Parses the command line; 0 to go on, else the exit code (help: -1).
int parseOptions(int argc, char** argv, PlayOptions& o) {
    Option live = customOption("--live", "SOURCE",
                               "capture the desktop's sound (or SOURCE) instead of a file",
                               [&o](const std::string& value) {
                                   o.live = true;
                                   o.liveSource = value;
                                   return std::string();
                               });
    live.optionalValue = true;
    Option screenshot =
        customOption("--screenshot", "F", "write the last frame shown to F, a .png file",
                     [&o](const std::string& value) {
                         if (!isPngName(value)) {
                             return std::string("a file name ending in .png");
                         }
                         o.screenshot = value;
                         return std::string();
                     });
    const CommandLine line{
        .command = kCommand,
        .synopsis = "[AUDIO] [--live [SOURCE]] [options]",
        .description =
            "Plays AUDIO (any format the system's decoders read; default: the demo track)\n"
            "in a window with the picture of the Vortelle plug-in, which hears the music\n"
            "as it is played. With --live it hears what the desktop plays instead: the\n"
            "monitor of the default PulseAudio or PipeWire output, or SOURCE (a source\n"
            "name as 'pactl list short sources' gives it). Playing a file ends with it.\n"
            "\n"
            "keys:\n"
            "  N, space         fade to the next preset\n"
            "  C                cut to the next preset\n"
            "  + and -          change presets faster or slower\n"
            "  F                full screen on and off\n"
            "  Q, Escape        quit\n",
        .options =
            {
                std::move(live),
                flagOption("--fullscreen", "start full screen", o.fullscreen),
                customOption(
                    "--size", "WxH",
                    "the plug-in's picture size: " + namedSizesText(true) + "; default hd",
                    [&o](const std::string& value) { return readOutputSize(value, o.size); }),
                presetsOption(o.presetFolder),
                dataOption(o.dataFolder),
                secondsOption("--quit-after", "S", "quit after S seconds of playing",
                              {0.0, DecimalRange::kUnbounded, true}, o.quitAfter),
                std::move(screenshot),
                customOption("--keys", "LIST",
                             "press keys at given seconds of playing, e.g.\n"
                             "\"C@1,N@2.5,space@3,+@4,Q@5\" (for tests and scripts)",
                             [&o](const std::string& value) {
                                 std::optional<std::vector<ScriptedKey>> keys =
                                     parseScriptedKeys(value);
                                 if (!keys) {
                                     return std::string(
                                         "KEY@SECONDS,... with KEY one of N, C, F, Q, +, -, "
                                         "space, escape");
                                 }
                                 o.keys = std::move(*keys);
                                 return std::string();
                             }),
                flagOption("--copy-picture",
                           "hand the plug-in the window only at its device initialisation, as a\n"
                           "host on another display would: the picture then comes through a copy\n"
                           "of every frame (slower; to compare with the usual shared picture)",
                           o.copyPicture),
                flagOption("--verbose",
                           "also print each key's action and, at the end, the frames shown and "
                           "how much audio went to the plug-in (its length and peak level)",
                           o.verbose),
            },
        .epilogue =
            "Each preset change is printed on stderr; the window title shows the preset.\n"
            "\n"
            "Exit status: 0 when played (also silently, without a sound device), 1 when\n"
            "a file, the plug-in, the display or the sound server cannot be used, 2 for\n"
            "a usage error.\n",
    };
    std::vector<std::string> operands;
    if (const int code = line.parse(argc, argv, operands); code != 0) return code;
    if (operands.size() > 1) {
        return line.error("more than one audio file given ('" + operands[1] + "')");
    }
    if (!operands.empty()) o.audioPath = operands[0];
    if (o.live && !o.audioPath.empty()) return line.error("give AUDIO or --live, not both");
    return 0;
}

// What went to the plug-in's audio slot, counted on the audio thread.
struct FedAudio {
    // Both counters are written by the thread that delivers the audio and read by run() after
    // shutDown() has stopped the sound. They order no other data, so relaxed access is enough.
    std::atomic<std::int64_t> frames{0};
    std::atomic<float> peak{0.0f};

    // The samples are interleaved stereo, so 480 frames mean 960 values to look at. The peak is a
    // plain load, compare and store rather than one atomic step, which holds as long as a single
    // thread calls this.
    void count(const float* samples, int frameCount) {
        float p = peak.load(std::memory_order_relaxed);
        for (int i = 0; i < frameCount * 2; ++i) p = std::max(p, std::fabs(samples[i]));
        peak.store(p, std::memory_order_relaxed);
        frames.fetch_add(frameCount, std::memory_order_relaxed);
    }
};

// The data folder of the command line, or the first that holds the engine
// files; empty with every folder tried in `error`.
std::string findDataFolder(const PlayOptions& o, std::string& error) {
    // A folder named by the user is used or refused; there is no fall-back to the candidates, so a
    // mistyped --data gives an error instead of quietly using other files.
    if (!o.dataFolder.empty()) {
        if (holdsEngineFiles(o.dataFolder)) return o.dataFolder;
        error = "no engine files (data/include.fx) in the data folder " + o.dataFolder;
        return {};
    }
    std::string tried;
    for (const std::string& folder : dataFolderCandidates()) {
        if (holdsEngineFiles(folder)) return folder;
        tried += (tried.empty() ? "" : ", ") + folder;
    }
    error = "no data folder with the engine files (data/include.fx); tried: " + tried;
    return {};
}

// Whether `folder` holds a preset file the plug-in would list.
bool holdsPresets(const std::string& folder) {
    std::error_code e;
    for (const auto& entry : std::filesystem::directory_iterator(folder, e)) {
        if (hasPresetExtension(entry.path().filename().string())) return true;
    }
    return false;
}

// One playing session. run() calls prepare(), loops over the displayed frames and shuts down;
// startSound() hands callbacks holding this object to the audio side, so the object must stay in
// place until the sound has stopped. The destructor covers the early returns, when prepare() fails
// halfway.
class Player {
  public:
    explicit Player(const PlayOptions& options) : o_(options) {}
    ~Player() { shutDown(); }

    int run();

  private:
    int prepare();
    bool handleEvents(double seconds);
    void showPresetName(double seconds);
    void drawFrame(bool last);
    void startSound();
    void shutDown();
    double secondsPlaying() const;

    // A reference, so the options must outlive the player. runPlayCommand declares them first,
    // which makes them the last to be destroyed.
    const PlayOptions& o_;
    std::string trackPath_;
    PlayTrack track_;
    LiveCapture live_;
    AudioOutput output_;
    PlayHostFolder hostFolder_;
    PluginHost plugin_;
    PlayWindow window_;
    FedAudio fed_;
    // Last name reported by showPresetName(). It starts empty, so nothing is printed until the
    // plug-in gives a name.
    std::string shownName_;
    std::optional<Clock::time_point> playStart_;
    // Index into the scripted keys, carried from one pass of the loop to the next through the
    // return value of pushDueKeys.
    size_t nextKey_ = 0;
    // Copy of the final picture with its size, filled only when a screenshot was asked for. It is
    // held in memory so that the PNG can be written after the window is closed.
    std::vector<std::uint8_t> lastFrame_;
    int lastWidth_ = 0, lastHeight_ = 0;
    bool soundStarted_ = false;
    std::int64_t framesShown_ = 0;
    bool lossReported_ = false;
};

int Player::prepare() {
    std::string error;
    const std::string data = findDataFolder(o_, error);
    if (data.empty()) return failure(error);
    const std::string dataSlashed = data.back() == '/' ? data : data + "/";
    const std::string presets = o_.presetFolder.empty() ? presetFolderOf(data) : o_.presetFolder;
    if (presets.empty()) return failure("no presets folder in the data folder " + data);
    if (!holdsPresets(presets)) return failure("no presets (.vort files) in " + presets);
    if (SDL_Init(0) != 0) return failure(std::string("SDL: ") + SDL_GetError());

    std::int32_t sampleRate = LiveCapture::kSampleRate;
    if (!o_.live) {
        trackPath_ = o_.audioPath.empty() ? dataSlashed + kDemoTrack : o_.audioPath;
        if (!track_.open(trackPath_, error)) return failure(trackPath_ + ": " + error);
        sampleRate = track_.sampleRate();
    } else if (!live_.open(o_.liveSource, error)) {
        return failure(error);
    }
    if (!plugin_.open(pluginLibraryCandidates(), error)) return failure(error);

    switch (window_.open(o_.size.width, o_.size.height, o_.fullscreen, error)) {
        case PlayWindow::Failure::none:
            break;
        case PlayWindow::Failure::noDisplay:
            return failure("no display: set DISPLAY, or use vortelle render");
        case PlayWindow::Failure::noWindow:
            return failure(error);
    }
    window_.setTitle("Vortelle");
    if (!hostFolder_.make(dataSlashed, presets, error)) return failure(error);
    // The window is there before the plug-in loads, so its render thread can draw on
    // the window's display and the picture needs no copy.
    std::optional<HdxGlDevice> device;
    if (!o_.copyPicture) device = window_.device();
    if (!plugin_.load({.hostFolder = hostFolder_.path(),
                       .sampleRate = sampleRate,
                       .resolution = o_.size.identifier,
                       .device = device},
                      error)) {
        return failure(error);
    }
    if (!plugin_.initDevice(window_.device())) {
        return failure("the plug-in cannot show its picture in the window (see its data folder " +
                       data + ")");
    }
    if (!o_.live) {
        if (!output_.open(sampleRate, error)) {
            std::fprintf(stderr, "vortelle play: no audio device (%s): playing silently\n",
                         error.c_str());
        }
    }
    return 0;
}

// Gives 0 until startSound() has run, so keys pressed during the wait for the first preset are
// logged at 0.000 s. The clock is steady, so a change of the system time does not shift the
// scripted keys or --quit-after.
double Player::secondsPlaying() const {
    if (!playStart_) return 0.0;
    return std::chrono::duration<double>(Clock::now() - *playStart_).count();
}

void Player::startSound() {
    // Runs on the audio side, not in the display loop. It is shared by both sources, so the
    // closing statistics count exactly the blocks handed to the plug-in.
    auto feed = [this](const float* samples, int frames) {
        plugin_.feed(samples, frames);
        fed_.count(samples, frames);
    };
    if (o_.live) {
        live_.start(feed);
    } else {
        // The track is started before the output, because the output's callback pulls its samples
        // from the track.
        track_.start();
        output_.start([this](float* out, int frames) { track_.pull(out, frames); }, feed);
    }
    // Time zero for the scripted keys, --quit-after and the printed times. It is taken after the
    // start calls, so the time they need is not counted as playing.
    playStart_ = Clock::now();
    soundStarted_ = true;
}

// False when the player is to quit.
bool Player::handleEvents(double seconds) {
    // A quit request is only noted. The loop goes on to empty the queue, so keys that arrived
    // behind it in the same pass still take effect.
    bool keepGoing = true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) keepGoing = false;
        if (event.type != SDL_KEYDOWN) continue;
        const KeyAction action = actionOf(event.key.keysym.sym);
        const bool repeat = event.key.repeat != 0;
        if (action != KeyAction::none && o_.verbose) {
            std::fprintf(stderr, "key at %.3f s: %s\n", seconds, actionName(action));
        }
        switch (action) {
            case KeyAction::fade:
                // A held key sends repeated key-down events. Fade, cut and full screen act on the
                // first one alone, while the two speed keys also follow the repeats, so holding
                // one keeps stepping.
                if (!repeat) plugin_.fade();
                break;
            case KeyAction::cut:
                if (!repeat) plugin_.cut();
                break;
            case KeyAction::faster:
            case KeyAction::slower:
                std::fprintf(stderr, "speed: %s\n",
                             plugin_.changeSpeed(action == KeyAction::faster ? -1 : 1).c_str());
                break;
            case KeyAction::fullscreen:
                if (!repeat) window_.toggleFullscreen();
                break;
            case KeyAction::quit:
                keepGoing = false;
                break;
            case KeyAction::none:
                break;
        }
    }
    return keepGoing;
}

void Player::showPresetName(double seconds) {
    const std::string name = plugin_.presetName();
    // Called after each frame, so this comparison keeps it to one printed line and one title
    // change per preset change.
    if (name == shownName_) return;
    shownName_ = name;
    std::fprintf(stderr, "preset at %.3f s: %s\n", seconds, name.c_str());
    window_.setTitle(name.empty() ? std::string("Vortelle") : name + " - Vortelle");
}

void Player::drawFrame(bool last) {
    const PictureRect rect = window_.beginFrame();
    plugin_.draw(rect);
    // The picture is read before present(), since a buffer swap may leave the drawn buffer's
    // contents undefined. Doing it for the last frame alone spares the other frames the cost of a
    // read-back.
    if (last && !o_.screenshot.empty()) {
        lastFrame_ = window_.readBack();
        lastWidth_ = window_.width();
        lastHeight_ = window_.height();
    }
    window_.present();
}

int Player::run() {
    if (const int code = prepare(); code != 0) return code;

    // Without vsync (a virtual display) the loop keeps to the display's rate.
    SDL_DisplayMode mode{};
    const int refresh =
        SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / refresh));
    const Clock::time_point launched = Clock::now();
    Clock::time_point frameStart = launched;
    bool quitting = false;
    while (!quitting) {
        const double seconds = secondsPlaying();
        if (!soundStarted_) {
            const double waited = std::chrono::duration<double>(Clock::now() - launched).count();
            if (!plugin_.presetName().empty() || waited > kFirstPresetWaitSeconds) startSound();
        } else {
            nextKey_ = pushDueKeys(o_.keys, nextKey_, seconds);
        }
        if (!handleEvents(seconds)) quitting = true;
        if (soundStarted_ && o_.quitAfter && secondsPlaying() >= *o_.quitAfter) quitting = true;
        if (soundStarted_ && !o_.live && track_.ended()) quitting = true;
        if (o_.live && live_.lost() && !lossReported_) {
            lossReported_ = true;
            std::fprintf(stderr, "vortelle play: the sound server ended the capture: %s\n",
                         live_.lossReason().c_str());
        }
        drawFrame(quitting);
        if (soundStarted_) ++framesShown_;
        showPresetName(secondsPlaying());

        const Clock::time_point due = frameStart + period;
        if (Clock::now() + std::chrono::milliseconds(1) < due) std::this_thread::sleep_until(due);
        frameStart = Clock::now();
    }
    const double played = secondsPlaying();
    if (!o_.live) {
        if (const std::string why = track_.decodeError(); !why.empty()) {
            std::fprintf(stderr, "vortelle play: %s: stopped early: %s\n", trackPath_.c_str(),
                         why.c_str());
        }
    }
    shutDown();
    if (o_.verbose) {
        std::fprintf(stderr, "frames shown while playing: %lld (%.1f per second)\n",
                     static_cast<long long>(framesShown_),
                     played > 0 ? static_cast<double>(framesShown_) / played : 0.0);
        std::fprintf(stderr, "audio fed to the plug-in: %.3f s, peak %.4f\n",
                     static_cast<double>(fed_.frames.load()) /
                         (o_.live ? LiveCapture::kSampleRate : track_.sampleRate()),
                     static_cast<double>(fed_.peak.load()));
    }
    if (!o_.screenshot.empty() &&
        !image::writePng(o_.screenshot, lastWidth_, lastHeight_, lastFrame_)) {
        return failure("cannot write " + o_.screenshot);
    }
    return 0;
}

// Runs twice after a normal session, from run() and from the destructor, and after a failed
// prepare() on members that were never opened, so every step must put up with both. The sound
// stops first because its callback uses plugin_; the plug-in closes before the window, whose
// device it was given.
void Player::shutDown() {
    output_.stop();
    live_.stop();
    track_.stop();
    plugin_.close();
    window_.close();
    SDL_Quit();
}

}  // namespace

int runPlayCommand(int argc, char** argv) {
    PlayOptions o;
    // Help comes back as -1 to stop here without being an error, and is turned into exit code 0.
    if (const int code = parseOptions(argc, argv, o); code != 0) return code < 0 ? 0 : code;
    Player player(o);
    return player.run();
}

}  // namespace vortelle::app

// `vortelle edit PRESET.vort [AUDIO | --live [SOURCE]]`: a window for preset
// authors that follows the file they edit. Each save is drawn within a frame
// of the write; a save that does not compile leaves the last good version
// drawing, with the faults shown over it as `vortelle check` prints them; Tab
// shows the values the preset's programs leave, live.
//
// The engine runs here, not through the plug-in, since authoring needs the
// engine's own state: the engine thread (edit_renderer) drives it through the
// render loop, and this thread shows its output surface in the player's
// window with the player's sound (play_window, play_track, play_audio_output,
// play_live_capture, play_keys), then lays the text bands over it.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "data_folder.h"
#include "edit_overlay.h"
#include "edit_renderer.h"
#include "font.h"
#include "host/output_drawer.h"
#include "platform/image/png_writer.h"
#include "play_audio_output.h"
#include "play_keys.h"
#include "play_live_capture.h"
#include "play_track.h"
#include "play_window.h"
#include "preset/preset_scan.h"
#include "support/regular_file.h"

namespace vortelle::app {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kDemoTrack = "data/demo.wav";
// How often --verbose repeats the live values while they are shown.
constexpr double kMirrorSeconds = 0.5;

constexpr KeyName kEditKeyNames[] = {
    {"r", SDLK_r},       {"s", SDLK_s},         {"f", SDLK_f},
    {"q", SDLK_q},       {"space", SDLK_SPACE}, {"escape", SDLK_ESCAPE},
    {"left", SDLK_LEFT}, {"right", SDLK_RIGHT}, {"tab", SDLK_TAB}};

constexpr const char* kCommand = "edit";
// The picture sizes the engine is drawn at; the window fits it to the screen.
constexpr IntegerRange kSides{16, 8192};

struct EditOptions {
    std::string presetPath;
    std::string audioPath;
    bool live = false;
    std::string liveSource;
    bool fullscreen = false;
    int width = 1280, height = 720;
    std::string dataFolder;
    std::optional<double> quitAfter;
    std::string screenshot;
    std::vector<ScriptedKey> keys;
    bool verbose = false;
};

// Parses the command line; 0 to go on, else the exit code (help: -1).
int parseOptions(int argc, char** argv, EditOptions& o) {
    Option live = customOption("--live", "SOURCE",
                               "capture the desktop's sound (or SOURCE) instead of a file",
                               [&o](const std::string& value) {
                                   o.live = true;
                                   o.liveSource = value;
                                   return std::string();
                               });
    live.optionalValue = true;
    char mirror[16];
    std::snprintf(mirror, sizeof mirror, "%.1f", kMirrorSeconds);
    const CommandLine line{
        .command = kCommand,
        .synopsis = "PRESET.vort [AUDIO | --live [SOURCE]] [options]",
        .description =
            "Shows PRESET in a window and follows its file: each time it is saved (written\n"
            "in place or renamed over it, by any editor) the window cuts to the saved\n"
            "version, keeping the engine's time and picture, and prints 'reloaded NAME' on\n"
            "stderr; so do the images the preset samples. A save with faults (a program\n"
            "that does not compile, a shader the compiler refuses, text the reader drops)\n"
            "leaves the last good version drawing and shows the faults over it as\n"
            "'vortelle check' prints them, until a save is clean again; a texture the\n"
            "engine cannot have is shown too, but the save is drawn without it. The music\n"
            "is AUDIO (default: the demo track), played in a loop, or with --live what the\n"
            "desktop plays (or SOURCE), as in 'vortelle play'.\n"
            "\n"
            "keys:\n"
            "  Tab              show or hide the live values: the preset's name, frames per\n"
            "                   second, time, bass, mid, treb and their _att values, q1 to\n"
            "                   q8 as the per-frame program leaves them, and whether the\n"
            "                   warp and composite shaders are the preset's own, the\n"
            "                   engine's fallback or none\n"
            "  R                reload by hand\n"
            "  space            pause time (the picture stops; the sound goes on)\n"
            "  S                save a screenshot beside the preset (NAME-N.png)\n"
            "  Left, Right      the previous or next preset of the folder, in name order;\n"
            "                   the window then follows that file\n"
            "  F                full screen on and off\n"
            "  Q, Escape        quit\n",
        .options =
            {
                std::move(live),
                flagOption("--fullscreen", "start full screen", o.fullscreen),
                sizeOption("the picture's size, WxH ({range} each) or " + namedSizesText() +
                               "; default hd",
                           kSides, o.width, o.height),
                dataOption(o.dataFolder),
                secondsOption("--quit-after", "S", "quit after S seconds",
                              {0.0, DecimalRange::kUnbounded, true}, o.quitAfter),
                customOption("--screenshot", "F", "write the last frame shown to F, a .png file",
                             [&o](const std::string& value) {
                                 if (!isPngName(value)) {
                                     return std::string("a file name ending in .png");
                                 }
                                 o.screenshot = value;
                                 return std::string();
                             }),
                customOption("--keys", "LIST",
                             "press keys at given seconds, e.g. \"tab@1,R@2,right@3,Q@5\" (keys: "
                             "tab, r, s, f, q, space, escape, left, right)",
                             [&o](const std::string& value) {
                                 std::optional<std::vector<ScriptedKey>> keys =
                                     parseScriptedKeys(value, kEditKeyNames);
                                 if (!keys) {
                                     return std::string(
                                         "KEY@SECONDS,... with KEY one of tab, r, s, f, q, "
                                         "space, escape, left, right");
                                 }
                                 o.keys = std::move(*keys);
                                 return std::string();
                             }),
                flagOption("--verbose",
                           std::string("also print each key's action, each fault shown or "
                                       "cleared, the live values while they are shown (every ") +
                               mirror +
                               " s, as 'live: ...') and, for each reload, how long after the "
                               "file's last write the window first showed it",
                           o.verbose),
            },
        .epilogue =
            "Exit status: 0 after quitting, 1 when a file, the display, the engine or "
            "the\nsound server cannot be used, 2 for a usage error.\n",
    };
    std::vector<std::string> operands;
    if (const int code = line.parse(argc, argv, operands); code != 0) return code;
    if (operands.empty()) return line.error("no preset given");
    if (operands.size() > 2) {
        return line.error("more than one audio file given ('" + operands[2] + "')");
    }
    o.presetPath = operands[0];
    if (operands.size() == 2) o.audioPath = operands[1];
    if (o.live && !o.audioPath.empty()) return line.error("give AUDIO or --live, not both");
    if (!hasPresetExtension(fs::path(o.presetPath).filename().string())) {
        return line.error("the preset must be a .vort file, not '" + o.presetPath + "'");
    }
    return 0;
}

// The data folder of the command line, or the first that holds the engine
// files; empty with every folder tried in `error`.
std::string findDataFolder(const EditOptions& o, std::string& error) {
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

double realTimeNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// "0.25", "-1.5", "100": short and exact enough to read what a program set.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The live-value band's lines; --verbose prints them joined by " | ".
std::vector<std::string> liveLines(const EditStatus& s) {
    const LiveValues& v = s.live;
    std::string q1, q5;
    for (int i = 0; i < 4; ++i) {
        q1 += (i ? "  q" : "q") + std::to_string(i + 1) + " " + number(v.q[i]);
        q5 += (i ? "  q" : "q") + std::to_string(i + 5) + " " + number(v.q[i + 4]);
    }
    return {
        s.drawnName + (s.paused ? " (paused)" : ""),
        "fps " + fixed(v.fps, 1) + "  time " + fixed(v.time, 3),
        "bass " + fixed(v.bass, 2) + "  mid " + fixed(v.mid, 2) + "  treb " + fixed(v.treb, 2),
        "bass_att " + fixed(v.bassAtt, 2) + "  mid_att " + fixed(v.midAtt, 2) + "  treb_att " +
            fixed(v.trebAtt, 2),
        q1,
        q5,
        "warp " + v.warp + "  comp " + v.comp,
    };
}

// The first NAME-N.png beside the preset that does not exist yet.
std::string screenshotPath(const std::string& presetPath) {
    const fs::path preset(presetPath);
    for (int n = 1;; ++n) {
        fs::path candidate =
            preset.parent_path() / (preset.stem().string() + "-" + std::to_string(n) + ".png");
        std::error_code e;
        if (!fs::exists(candidate, e)) return candidate.string();
    }
}

class EditWindow {
  public:
    explicit EditWindow(const EditOptions& options) : o_(options) {}
    ~EditWindow() { shutDown(); }

    int run();

  private:
    int prepare();
    bool startSound(std::string& error);
    void keepMusicGoing();
    bool handleEvents(double seconds);
    void drawFrame(const EditStatus& status, bool last);
    void report(const EditStatus& status, double seconds);
    void shutDown();

    const EditOptions& o_;
    std::string trackPath_;
    std::int32_t sampleRate_ = LiveCapture::kSampleRate;
    std::unique_ptr<PlayTrack> track_;
    LiveCapture live_;
    AudioOutput output_;
    bool silent_ = false;
    PlayWindow window_;
    EditRenderer renderer_;
    OutputDrawer picture_;
    OverlayDrawer overlay_;
    Font font_;
    bool haveFont_ = false;
    bool showLive_ = false;
    bool screenshotAsked_ = false;
    size_t nextKey_ = 0;
    std::vector<std::uint8_t> lastFrame_;
    int lastWidth_ = 0, lastHeight_ = 0;

    // What --verbose and the title last said.
    std::vector<std::string> shownErrors_;
    std::string shownTitle_;
    int shownReloads_ = 0;
    bool reloadTimed_ = true;
    double lastMirror_ = -1e9;
};

int EditWindow::prepare() {
    // Only regular files are presets; the reason names what is wrong.
    std::string unreadable;
    openRegularFile(o_.presetPath, unreadable);
    if (!unreadable.empty()) return fileError(kCommand, o_.presetPath, unreadable);
    std::string error;
    const std::string data = findDataFolder(o_, error);
    if (data.empty()) return failure(kCommand, error);
    const std::string dataSlashed = data.back() == '/' ? data : data + "/";
    if (SDL_Init(0) != 0) return failure(kCommand, std::string("SDL: ") + SDL_GetError());

    if (!o_.live) {
        trackPath_ = o_.audioPath.empty() ? dataSlashed + kDemoTrack : o_.audioPath;
        track_ = std::make_unique<PlayTrack>();
        if (!track_->open(trackPath_, error)) return fileError(kCommand, trackPath_, error);
        sampleRate_ = track_->sampleRate();
    } else if (!live_.open(o_.liveSource, error)) {
        return failure(kCommand, error);
    }

    switch (window_.open(o_.width, o_.height, o_.fullscreen, error)) {
        case PlayWindow::Failure::none:
            break;
        case PlayWindow::Failure::noDisplay:
            return failure(kCommand, "no display: set DISPLAY");
        case PlayWindow::Failure::noWindow:
            return failure(kCommand, error);
    }
    window_.setTitle("Vortelle edit");
    if (!renderer_.start({.presetPath = o_.presetPath,
                          .dataFolder = dataSlashed,
                          .width = o_.width,
                          .height = o_.height},
                         error)) {
        return failure(kCommand, error);
    }
    const HdxGlDevice device = window_.device();
    if (!picture_.open({device.eglDisplay, device.eglContext}, renderer_.output())) {
        return failure(kCommand, "the engine's picture cannot be shown in the window");
    }
    if (!overlay_.open(device))
        return failure(kCommand, "the text bands cannot be drawn in the window");
    std::string looked;
    const std::string fontPath = findFontFile("", looked);
    haveFont_ = !fontPath.empty() && font_.load(fontPath, error);
    if (!haveFont_) {
        std::fprintf(stderr,
                     "vortelle edit: no font for the text over the picture (install "
                     "fonts-dejavu-core; looked for %s): it shows as bands only\n",
                     looked.c_str());
    }
    if (!startSound(error)) return failure(kCommand, error);
    if (o_.verbose) std::fprintf(stderr, "editing %s\n", o_.presetPath.c_str());
    return 0;
}

bool EditWindow::startSound(std::string& error) {
    auto feed = [this](const float* samples, int frames) {
        renderer_.intake().submit(samples, frames, sampleRate_);
    };
    if (o_.live) {
        live_.start(feed);
        return true;
    }
    if (!silent_ && !output_.open(sampleRate_, error)) {
        std::fprintf(stderr, "vortelle edit: no audio device (%s): playing silently\n",
                     error.c_str());
        silent_ = true;
    }
    track_->start();
    PlayTrack* track = track_.get();
    output_.start([track](float* out, int frames) { track->pull(out, frames); }, feed);
    return true;
}

// The music plays in a loop: at its end it starts again from a fresh reader.
void EditWindow::keepMusicGoing() {
    if (o_.live || !track_->ended()) return;
    output_.stop();
    track_ = std::make_unique<PlayTrack>();
    std::string error;
    if (!track_->open(trackPath_, error)) {
        std::fprintf(stderr, "vortelle edit: %s: %s\n", trackPath_.c_str(), error.c_str());
        return;
    }
    startSound(error);
}

// False when the window is to close.
bool EditWindow::handleEvents(double seconds) {
    bool keepGoing = true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) keepGoing = false;
        if (event.type != SDL_KEYDOWN || event.key.repeat != 0) continue;
        const char* action = nullptr;
        switch (event.key.keysym.sym) {
            case SDLK_TAB:
                showLive_ = !showLive_;
                lastMirror_ = -1e9;
                action = showLive_ ? "live values shown" : "live values hidden";
                break;
            case SDLK_r:
                renderer_.request(EditRenderer::Request::reload);
                action = "reload";
                break;
            case SDLK_SPACE:
                renderer_.request(EditRenderer::Request::togglePause);
                action = "pause";
                break;
            case SDLK_s:
                screenshotAsked_ = true;
                action = "screenshot";
                break;
            case SDLK_LEFT:
                renderer_.request(EditRenderer::Request::previous);
                action = "previous preset";
                break;
            case SDLK_RIGHT:
                renderer_.request(EditRenderer::Request::next);
                action = "next preset";
                break;
            case SDLK_f:
                window_.toggleFullscreen();
                action = "fullscreen";
                break;
            case SDLK_q:
            case SDLK_ESCAPE:
                keepGoing = false;
                action = "quit";
                break;
            default:
                break;
        }
        if (action && o_.verbose) std::fprintf(stderr, "key at %.3f s: %s\n", seconds, action);
    }
    return keepGoing;
}

void EditWindow::drawFrame(const EditStatus& status, bool last) {
    const PictureRect rect = window_.beginFrame();
    const int w = window_.width(), h = window_.height();
    picture_.draw(std::array<HdxHostVertex, 4>{{{rect.left, rect.top, 0, 0xffffffffu, 0, 0},
                                                {rect.right, rect.top, 0, 0xffffffffu, 1, 0},
                                                {rect.right, rect.bottom, 0, 0xffffffffu, 1, 1},
                                                {rect.left, rect.bottom, 0, 0xffffffffu, 0, 1}}}
                      .data());
    if (screenshotAsked_) {
        screenshotAsked_ = false;
        const std::string path = screenshotPath(status.presetPath);
        if (image::writePng(path, w, h, window_.readBack())) {
            std::fprintf(stderr, "screenshot %s\n", path.c_str());
        } else {
            fileError(kCommand, path, "cannot write the screenshot");
        }
    }

    // The picture's rectangle in window pixels; the bands lie inside it.
    const int left = int((rect.left + 1.0f) * 0.5f * float(w) + 0.5f);
    const int top = int((rect.top + 1.0f) * 0.5f * float(h) + 0.5f);
    const int width = int((rect.right - rect.left) * 0.5f * float(w) + 0.5f);
    const int height = int((rect.bottom - rect.top) * 0.5f * float(h) + 0.5f);
    const float pixels = float(std::clamp(height / 32, 9, 28));
    const Font* font = haveFont_ ? &font_ : nullptr;
    if (!status.errors.empty()) {
        TextBand band{.lines = status.errors, .background = {150, 20, 20}, .ink = {255, 255, 255}};
        overlay_.draw(renderBand(band, font, width, pixels), left, top, w, h);
    }
    if (showLive_) {
        TextBand band{
            .lines = liveLines(status), .background = {20, 20, 28}, .ink = {230, 230, 120}};
        const RgbImage image = renderBand(band, font, std::min(width, int(pixels * 20.0f)), pixels);
        overlay_.draw(image, left, top + std::max(0, height - image.height), w, h);
    }
    if (last && !o_.screenshot.empty()) {
        lastFrame_ = window_.readBack();
        lastWidth_ = w;
        lastHeight_ = h;
    }
    window_.present();
}

// The title, the reload timing and the --verbose lines that mirror the bands.
void EditWindow::report(const EditStatus& status, double seconds) {
    const std::string title = status.drawnName + (status.errors.empty() ? "" : " (faults)") +
                              (status.paused ? " (paused)" : "") + " - Vortelle edit";
    if (title != shownTitle_) {
        shownTitle_ = title;
        window_.setTitle(title);
    }
    if (status.reloads != shownReloads_) {
        shownReloads_ = status.reloads;
        reloadTimed_ = false;
    }
    // The window shows a frame of the reloaded version once the engine has
    // drawn one and this thread has presented it.
    if (!reloadTimed_ && status.reloadFrame >= 0 && status.frames >= status.reloadFrame) {
        reloadTimed_ = true;
        if (o_.verbose && !status.reloadWasStep) {
            std::fprintf(stderr, "reloaded %s shown %.1f ms after the file's last write\n",
                         status.drawnName.c_str(), (realTimeNow() - status.reloadFileTime) * 1e3);
        }
    }
    if (!o_.verbose) return;
    if (status.errors != shownErrors_) {
        if (status.errors.empty()) std::fprintf(stderr, "faults cleared\n");
        for (const std::string& line : status.errors)
            std::fprintf(stderr, "fault: %s\n", line.c_str());
        shownErrors_ = status.errors;
    }
    if (showLive_ && seconds - lastMirror_ >= kMirrorSeconds) {
        lastMirror_ = seconds;
        std::string line;
        for (const std::string& part : liveLines(status))
            line += (line.empty() ? "" : " | ") + part;
        std::fprintf(stderr, "live: %s\n", line.c_str());
    }
}

int EditWindow::run() {
    if (const int code = prepare(); code != 0) return code;
    // Without vsync (a virtual display) the loop keeps to the display's rate.
    SDL_DisplayMode mode{};
    const int refresh =
        SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / refresh));
    const Clock::time_point started = Clock::now();
    Clock::time_point frameStart = started;
    bool quitting = false;
    while (!quitting) {
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        nextKey_ = pushDueKeys(o_.keys, nextKey_, seconds);
        if (!handleEvents(seconds)) quitting = true;
        if (o_.quitAfter && seconds >= *o_.quitAfter) quitting = true;
        keepMusicGoing();
        const EditStatus status = renderer_.status();
        drawFrame(status, quitting);
        report(status, seconds);

        const Clock::time_point due = frameStart + period;
        if (Clock::now() + std::chrono::milliseconds(1) < due) std::this_thread::sleep_until(due);
        frameStart = Clock::now();
    }
    shutDown();
    if (!o_.screenshot.empty() &&
        !image::writePng(o_.screenshot, lastWidth_, lastHeight_, lastFrame_)) {
        return fileError(kCommand, o_.screenshot, "cannot write the screenshot");
    }
    return 0;
}

void EditWindow::shutDown() {
    output_.stop();
    live_.stop();
    if (track_) track_->stop();
    // The window's context is current here: the drawers' objects live in it.
    overlay_.close();
    picture_.close();
    renderer_.stop();
    window_.close();
    SDL_Quit();
}

}  // namespace

int runEditCommand(int argc, char** argv) {
    EditOptions o;
    if (const int code = parseOptions(argc, argv, o); code != 0) return code < 0 ? 0 : code;
    EditWindow window(o);
    return window.run();
}

}  // namespace vortelle::app

// `vortelle render AUDIO -o PATTERN.png [options]`: renders an audio file
// offline, frame by frame, into numbered PNG pictures. The render loop runs in
// lockstep on a virtual clock: before each frame exactly one frame period of
// decoded samples goes through the audio intake, one engine frame runs, and
// the output surface is read back and written. Nothing depends on how fast
// the machine is, so the same command writes the same bytes every time.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audio_file.h"
#include "commands.h"
#include "data_folder.h"
#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "frame_writer.h"
#include "host/audio_intake.h"
#include "host/render_loop.h"
#include "platform/image/png_writer.h"

namespace vortelle::app {

namespace {

constexpr int kMaxFps = 1000;
constexpr int kMinSide = 16;
constexpr int kMaxSide = 8192;
constexpr double kMinSwitch = 1.0;
constexpr double kMaxSwitch = 3600.0;
// Frame numbers are printed through an int conversion.
constexpr std::int64_t kMaxFrames = 2147483647;

struct NamedSize {
    const char* name;
    int width;
    int height;
};
constexpr NamedSize kNamedSizes[] = {
    {"sd", 720, 576}, {"hd", 1280, 720}, {"fhd", 1920, 1080}, {"4k", 3840, 2160}};

void printRenderUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vortelle render AUDIO -o PATTERN.png [options]\n"
                 "\n"
                 "Renders AUDIO (any format the system's decoders read) offline into PNG\n"
                 "pictures, one per video frame: PATTERN holds one printf integer conversion\n"
                 "for the frame number from 0 on, e.g. frames/%%05d.png (the folder is made\n"
                 "when missing). Each picture is 8-bit RGB. The same command writes the same\n"
                 "files every time.\n"
                 "\n"
                 "options:\n"
                 "  -o PATTERN       where the frames go (required)\n"
                 "  --size SIZE      WxH (%d to %d each), or sd (720x576), hd (1280x720),\n"
                 "                   fhd (1920x1080), 4k (3840x2160); default hd\n"
                 "  --fps N          frames per second, 1 to %d (default 60)\n"
                 "  --frames N       render N frames (silence after the end of the audio)\n"
                 "  --seconds S      render S seconds (default: the whole track)\n"
                 "  --start S        skip the first S seconds of the audio\n"
                 "  --presets DIR    preset folder (default: the shipped presets)\n"
                 "  --preset FILE    load FILE first; without --switch it stays all along\n"
                 "  --switch S       change preset every S seconds (%g to %g) plus the blend\n"
                 "  --seed N         seed of every random choice (default 1)\n"
                 "  --data DIR       engine data folder (default: beside this program, else\n"
                 "                   %s/, else %s)\n"
                 "  --quiet          print nothing but errors\n"
                 "  --help           show this text\n"
                 "\n"
                 "Unless --quiet, each preset change is printed on stderr with its time, and a\n"
                 "progress line is shown when stderr is a terminal.\n"
                 "\n"
                 "Exit status: 0 when every frame was written, 1 when a file or folder cannot be\n"
                 "read or written, 2 for a usage error.\n",
                 kMinSide, kMaxSide, kMaxFps, kMinSwitch, kMaxSwitch, VORTELLE_SOURCE_DIR,
                 kInstalledDataFolder);
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "vortelle render: %s\nRun 'vortelle render --help' for usage.\n",
                 message.c_str());
    return 2;
}

int fileError(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "vortelle render: %s: %s\n", file.c_str(), message.c_str());
    return 1;
}

// Whole numbers in [low, high], nothing after them.
bool parseInteger(const char* text, std::int64_t low, std::int64_t high, std::int64_t& value) {
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// Finite decimals in [low, high], nothing after them.
bool parseDecimal(const char* text, double low, double high, double& value) {
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed) || parsed < low ||
        parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseSize(const std::string& text, int& width, int& height) {
    for (const NamedSize& size : kNamedSizes) {
        if (text == size.name) {
            width = size.width;
            height = size.height;
            return true;
        }
    }
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    std::int64_t w = 0, h = 0;
    if (!parseInteger(text.substr(0, x).c_str(), kMinSide, kMaxSide, w) ||
        !parseInteger(text.substr(x + 1).c_str(), kMinSide, kMaxSide, h)) {
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// The output pattern: literal text around one printf integer conversion
// (flags, a width and a precision of at most two digits each, then d, i or
// u); "%%" is a literal percent sign. Checked here so that formatting a frame
// number through it can never read a second argument.
struct FramePattern {
    std::string before;
    std::string conversion;
    std::string after;

    std::string path(std::int64_t frame) const {
        char number[64];
        std::snprintf(number, sizeof number, conversion.c_str(), static_cast<int>(frame));
        return before + number + after;
    }
};

bool parsePattern(const std::string& text, FramePattern& pattern, std::string& why) {
    std::string* literal = &pattern.before;
    int conversions = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *literal += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *literal += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && std::strchr("-+ #0", text[j]) != nullptr) ++j;
        const auto digits = [&](size_t& k) {
            const size_t start = k;
            while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
            return k - start;
        };
        bool fits = digits(j) <= 2;
        if (j < text.size() && text[j] == '.') {
            ++j;
            fits = digits(j) <= 2 && fits;
        }
        if (j >= text.size() || std::strchr("diu", text[j]) == nullptr || !fits) {
            why = "the output pattern '" + text +
                  "' may only hold integer conversions such as %05d (and %% for a percent sign)";
            return false;
        }
        if (++conversions == 1) {
            pattern.conversion = text.substr(i, j + 1 - i);
            literal = &pattern.after;
        }
        i = j;
    }
    if (conversions != 1) {
        why = "the output pattern '" + text +
              "' must hold exactly one integer conversion for the frame number, e.g. %05d";
        return false;
    }
    std::string extension =
        pattern.after.substr(pattern.after.size() - std::min<size_t>(4, pattern.after.size()));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".png") {
        why = "the output pattern '" + text + "' must end in .png";
        return false;
    }
    return true;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Why FILE cannot be used as a preset, or empty.
std::string unusablePresetReason(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::strerror(errno);
    std::fclose(file);
    return {};
}

// Makes the folder a frame goes into when it is missing. Empty, or why not.
std::string prepareFolderOf(const std::string& file) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty()) return {};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return "cannot make the output folder '" + folder.string() + "': " + error.message();
    if (::access(folder.c_str(), W_OK) != 0) {
        return "cannot write into the output folder '" + folder.string() +
               "': " + std::strerror(errno);
    }
    return {};
}

struct RenderOptions {
    std::string audioPath;
    FramePattern pattern;
    int width = 1280;
    int height = 720;
    int fps = 60;
    std::optional<std::int64_t> frames;
    std::optional<double> seconds;
    double start = 0.0;
    std::string presetFolder;
    std::string firstPreset;
    std::optional<double> switchSeconds;
    std::uint32_t seed = 1;
    std::string dataFolder;
    bool quiet = false;
};

// Parses the command line; 0 to go on, else the exit code (help: -1).
int parseOptions(int argc, char** argv, RenderOptions& o) {
    bool patternGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printRenderUsage(stdout);
            return -1;
        }
        if (arg == "--quiet") {
            o.quiet = true;
            continue;
        }
        if (arg.empty() || arg[0] != '-' || arg == "-") {
            if (!o.audioPath.empty())
                return usageError("more than one audio file given ('" + arg + "')");
            o.audioPath = arg;
            continue;
        }
        // Every other option takes a value, as the next argument or after '='.
        std::string name = arg;
        std::string value;
        const size_t equals = arg.find('=');
        if (equals != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return usageError(arg + " needs a value");
        }
        const char* v = value.c_str();
        std::int64_t integer = 0;
        double decimal = 0.0;
        if (name == "-o") {
            std::string why;
            if (!parsePattern(value, o.pattern, why)) return usageError(why);
            patternGiven = true;
        } else if (name == "--size") {
            if (!parseSize(value, o.width, o.height)) {
                return usageError(
                    "--size needs WxH with sides from 16 to 8192, or sd, hd, fhd "
                    "or 4k, not '" +
                    value + "'");
            }
        } else if (name == "--fps") {
            if (!parseInteger(v, 1, kMaxFps, integer)) {
                return usageError("--fps needs a whole number from 1 to 1000, not '" + value + "'");
            }
            o.fps = static_cast<int>(integer);
        } else if (name == "--frames") {
            if (!parseInteger(v, 1, kMaxFrames, integer)) {
                return usageError("--frames needs a whole number of at least 1, not '" + value +
                                  "'");
            }
            o.frames = integer;
        } else if (name == "--seconds") {
            if (!parseDecimal(v, 0.0, 1e7, decimal) || decimal <= 0.0) {
                return usageError("--seconds needs a number of seconds above 0, not '" + value +
                                  "'");
            }
            o.seconds = decimal;
        } else if (name == "--start") {
            if (!parseDecimal(v, 0.0, 1e7, decimal)) {
                return usageError("--start needs a number of seconds from 0 on, not '" + value +
                                  "'");
            }
            o.start = decimal;
        } else if (name == "--presets") {
            if (value.empty()) return usageError("--presets needs a folder");
            o.presetFolder = value;
        } else if (name == "--preset") {
            if (value.empty()) return usageError("--preset needs a file");
            o.firstPreset = value;
        } else if (name == "--switch") {
            if (!parseDecimal(v, kMinSwitch, kMaxSwitch, decimal)) {
                return usageError("--switch needs a number of seconds from 1 to 3600, not '" +
                                  value + "'");
            }
            o.switchSeconds = decimal;
        } else if (name == "--seed") {
            if (!parseInteger(v, 0, 4294967295LL, integer)) {
                return usageError("--seed needs a whole number from 0 to 4294967295, not '" +
                                  value + "'");
            }
            o.seed = static_cast<std::uint32_t>(integer);
        } else if (name == "--data") {
            if (value.empty()) return usageError("--data needs a folder");
            o.dataFolder = value;
        } else {
            return usageError("unknown option '" + name + "'");
        }
    }
    if (o.audioPath.empty()) return usageError("no audio file given");
    if (!patternGiven) return usageError("no output pattern given (-o frames/%05d.png)");
    if (o.frames && o.seconds) return usageError("give --frames or --seconds, not both");
    if (o.seconds && std::llround(*o.seconds * o.fps) < 1) {
        return usageError("--seconds is shorter than one frame");
    }
    if (o.seconds && *o.seconds * o.fps > static_cast<double>(kMaxFrames)) {
        return usageError("--seconds asks for more frames than can be numbered");
    }
    return 0;
}

// The first sample of frame k: rounded from the exact frame time, so periods
// differ by at most one sample and never drift.
std::int64_t frameBoundary(std::int64_t frame, std::int64_t rate, std::int64_t fps) {
    return (2 * frame * rate + fps) / (2 * fps);
}

// The stderr lines: preset changes, and on a terminal one progress line that
// is rewritten in place.
class Reporter {
  public:
    Reporter(bool quiet, std::int64_t total, int fps)
        : quiet_(quiet),
          progress_(!quiet && ::isatty(STDERR_FILENO) == 1),
          total_(total),
          fps_(fps),
          begun_(std::chrono::steady_clock::now()) {}

    void presetChanged(std::int64_t frame, const char* name) {
        if (quiet_) return;
        clearProgress();
        std::fprintf(stderr, "preset at %.3f s: %s\n", static_cast<double>(frame) / fps_, name);
    }

    void frameDone(std::int64_t done) {
        if (!progress_) return;
        const auto now = std::chrono::steady_clock::now();
        if (done != total_ && now - lastShown_ < std::chrono::milliseconds(100)) return;
        lastShown_ = now;
        const double wall = std::chrono::duration<double>(now - begun_).count();
        const double speed = wall > 0.0 ? static_cast<double>(done) / fps_ / wall : 0.0;
        if (total_ > 0) {
            std::fprintf(stderr, "\r\033[Kframe %lld/%lld  %.2fx real time",
                         static_cast<long long>(done), static_cast<long long>(total_), speed);
        } else {
            std::fprintf(stderr, "\r\033[Kframe %lld  %.2fx real time",
                         static_cast<long long>(done), speed);
        }
        shown_ = true;
    }

    void finish() { clearProgress(); }

  private:
    void clearProgress() {
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }

    bool quiet_;
    bool progress_;
    std::int64_t total_;
    int fps_;
    std::chrono::steady_clock::time_point begun_;
    std::chrono::steady_clock::time_point lastShown_{};
    bool shown_ = false;
};

// Skips `frames` stereo frames of the audio. False on a decode error.
bool skipAudio(AudioFileReader& audio, std::int64_t frames, std::string& error) {
    std::vector<float> chunk;
    while (frames > 0 && !audio.finished()) {
        const std::int64_t step = std::min<std::int64_t>(frames, 1 << 16);
        if (!audio.read(step, chunk, error)) return false;
        if (chunk.empty()) break;
        frames -= static_cast<std::int64_t>(chunk.size() / 2);
    }
    return true;
}

}  // namespace

int runRenderCommand(int argc, char** argv) {
    RenderOptions o;
    if (const int code = parseOptions(argc, argv, o); code != 0) return code < 0 ? 0 : code;

    // The decoders' own chatter would only repeat what the errors below say.
    av_log_set_level(AV_LOG_QUIET);
    AudioFileReader audio;
    std::string error;
    if (!audio.open(o.audioPath, error)) return fileError(o.audioPath, error);

    std::string dataFolder = o.dataFolder.empty() ? defaultDataFolder() : o.dataFolder;
    if (dataFolder.back() != '/') dataFolder += '/';
    if (!isFolder(dataFolder)) return fileError(dataFolder, "no such folder");
    std::string presetFolder = o.presetFolder.empty() ? presetFolderOf(dataFolder) : o.presetFolder;
    if (!o.presetFolder.empty() && !isFolder(o.presetFolder)) {
        return fileError(o.presetFolder, "no such preset folder");
    }
    if (!o.firstPreset.empty()) {
        if (const std::string why = unusablePresetReason(o.firstPreset); !why.empty()) {
            return fileError(o.firstPreset, why);
        }
    }
    if (const std::string why = prepareFolderOf(o.pattern.path(0)); !why.empty()) {
        std::fprintf(stderr, "vortelle render: %s\n", why.c_str());
        return 1;
    }

    const std::int64_t rate = audio.sampleRate();
    const std::int64_t skipped = std::llround(o.start * static_cast<double>(rate));
    if (!skipAudio(audio, skipped, error)) return fileError(o.audioPath, error);
    std::optional<std::int64_t> frameLimit = o.frames;
    if (o.seconds) frameLimit = std::llround(*o.seconds * o.fps);
    if (!frameLimit && audio.finished()) {
        return fileError(o.audioPath, "--start is at or past the end of the audio");
    }
    std::int64_t expected = -1;
    if (frameLimit) {
        expected = *frameLimit;
    } else if (audio.statedFrames() > skipped) {
        expected = (audio.statedFrames() - skipped) * o.fps / rate;
    }

    VirtualClock clock(1.0 / o.fps);
    AudioIntake intake;
    // Heap: the engine object is large.
    auto engine = std::make_unique<CPlugin>();
    RenderLoop loop(*engine, clock, intake);
    RenderLoopConfig config{.dataFolder = dataFolder,
                            .renderWidth = o.width,
                            .renderHeight = o.height,
                            .seed = o.seed,
                            .waitForWholePresetList = true};
    config.options.presetFolder = presetFolder;
    config.options.firstPreset = o.firstPreset;
    config.options.shaderWorker = ShaderWorkerUse::lockstep;
    if (o.switchSeconds) {
        config.options.timeBetweenPresets = static_cast<float>(*o.switchSeconds);
        config.options.randomExtraTime = 0.0f;
    } else if (!o.firstPreset.empty()) {
        config.options.automaticChanges = false;
    }
    if (!loop.start(config)) {
        std::fprintf(stderr, "vortelle render: %s\n", loop.error().c_str());
        return 1;
    }

    Reporter report(o.quiet, expected, o.fps);
    // Encoding a frame costs more than rendering one; a few encoders keep up.
    const unsigned cores = std::thread::hardware_concurrency();
    FrameWriter writer(static_cast<int>(std::clamp(cores / 2, 1u, 6u)));
    std::int32_t switchesSeen = 0;
    std::vector<float> chunk;
    std::string folderMade = std::filesystem::path(o.pattern.path(0)).parent_path().string();
    std::int64_t frame = 0;
    for (; !frameLimit || frame < *frameLimit; ++frame) {
        const std::int64_t period =
            frameBoundary(frame + 1, rate, o.fps) - frameBoundary(frame, rate, o.fps);
        if (!audio.read(period, chunk, error)) return fileError(o.audioPath, error);
        // The whole track ends with the last frame that still has audio;
        // frames asked for beyond it hear silence.
        if (!frameLimit && chunk.empty()) break;
        chunk.resize(static_cast<size_t>(period) * 2, 0.0f);
        intake.submit(chunk.data(), static_cast<std::int32_t>(period),
                      static_cast<std::int32_t>(rate));
        loop.turn({.hostReady = true});

        if (engine->switcher.presetSwitchCount != switchesSeen) {
            switchesSeen = engine->switcher.presetSwitchCount;
            report.presetChanged(frame, loop.presetName());
        }
        const std::vector<float> pixels = loop.device().context().readRgba32f(loop.output());
        const std::string path = o.pattern.path(frame);
        if (const std::string folder = std::filesystem::path(path).parent_path().string();
            folder != folderMade) {
            if (const std::string why = prepareFolderOf(path); !why.empty()) {
                report.finish();
                std::fprintf(stderr, "vortelle render: %s\n", why.c_str());
                return 1;
            }
            folderMade = folder;
        }
        if (!writer.write(path, o.width, o.height, image::rgb8FromRgba32f(pixels))) {
            report.finish();
            return fileError(writer.failedPath(),
                             "cannot write the frame: " + writer.failedReason());
        }
        report.frameDone(frame + 1);
    }
    const bool written = writer.finish();
    report.finish();
    if (!written) {
        return fileError(writer.failedPath(), "cannot write the frame: " + writer.failedReason());
    }
    loop.stop();
    return 0;
}

}  // namespace vortelle::app

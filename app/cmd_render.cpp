// `vortelle render AUDIO -o OUT [options]`: the command line of the offline
// renderer. OUT names a video file (.mp4, .mkv and .mov: H.264 with AAC;
// .webm: VP9 with Opus) or a pattern of numbered PNG pictures; render_job
// does the rendering.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "commands.h"
#include "data_folder.h"
#include "number_arguments.h"
#include "render_job.h"
#include "video_writer.h"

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
                 "usage: vortelle render AUDIO -o OUT [options]\n"
                 "\n"
                 "Renders AUDIO (any format the system's decoders read) offline, as fast as\n"
                 "the machine allows, into a video file with AUDIO as its sound track, or\n"
                 "into numbered PNG pictures. OUT ending in .mp4, .mkv or .mov gives H.264\n"
                 "video with AAC audio, .webm gives VP9 with Opus. Otherwise OUT is a PNG\n"
                 "pattern holding one printf integer conversion for the frame number from 0\n"
                 "on, e.g. frames/%%05d.png, and each picture is 8-bit RGB. The folder of OUT\n"
                 "is made when missing. The same command gives the same frames every time.\n"
                 "\n"
                 "options:\n"
                 "  -o OUT           the video file or PNG pattern (required)\n"
                 "  -y               overwrite OUT, or the frames of a pattern, where they\n"
                 "                   exist (else the run is refused before it starts)\n"
                 "  --crf N          video quality, lower is better: 0 to %d for H.264\n"
                 "                   (default %d), 0 to %d for VP9 (default %d)\n"
                 "  --size SIZE      WxH (%d to %d each; even for video), or sd (720x576),\n"
                 "                   hd (1280x720), fhd (1920x1080), 4k (3840x2160); default hd\n"
                 "  --fps N          frames per second, 1 to %d (default 60)\n"
                 "  --frames N       render N frames (silence after the end of the audio)\n"
                 "  --seconds S      render S seconds (default: the whole track)\n"
                 "  --start S        skip the first S seconds of the audio\n"
                 "  --presets DIR    preset folder (default: the shipped presets)\n"
                 "  --preset FILE    load FILE first; without --switch it stays all along\n"
                 "  --switch S       change preset every S seconds (%g to %g) plus the blend\n"
                 "  --seed N         seed of every random choice (default 1)\n"
                 "  --data DIR       engine data folder (default: beside this program, else\n"
                 "                   ../share/vortelle/ from it, else %s/, else %s)\n"
                 "  --stats-every S  every S seconds of audio and after the last frame, print\n"
                 "                   on stdout: resident memory, frames with a GL error, the\n"
                 "                   texture cache against its budget and the live GL objects\n"
                 "  --no-frames      render and read back every frame but write no file (for\n"
                 "                   long runs with --stats-every; -o is then not given)\n"
                 "  --quiet          print nothing but errors\n"
                 "  --help           show this text\n"
                 "\n"
                 "Unless --quiet, each preset change is printed on stderr with its time, and a\n"
                 "progress line (frames done, speed as a multiple of real time, time left) is\n"
                 "shown when stderr is a terminal. Each file appears whole or not at all.\n"
                 "Ctrl-C ends the render after the frame in hand and leaves a video that plays;\n"
                 "a second Ctrl-C drops the frames still queued and ends it sooner. Audio that\n"
                 "is damaged part way ends the render there with a warning.\n"
                 "\n"
                 "Exit status: 0 when every frame was written, 1 when a file or folder cannot be\n"
                 "read or written, 2 for a usage error, 130 when interrupted.\n",
                 maxCrf(VideoCodecs::h264Aac), defaultCrf(VideoCodecs::h264Aac),
                 maxCrf(VideoCodecs::vp9Opus), defaultCrf(VideoCodecs::vp9Opus), kMinSide, kMaxSide,
                 kMaxFps, kMinSwitch, kMaxSwitch, VORTELLE_SOURCE_DIR, kInstalledDataFolder);
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "vortelle render: %s\nRun 'vortelle render --help' for usage.\n",
                 message.c_str());
    return 2;
}

bool parseSize(const std::string& text, int& width, int& height) {
    for (const NamedSize& size : kNamedSizes) {
        if (text == size.name) {
            width = size.width;
            height = size.height;
            return true;
        }
    }
    return parseDimensions(text, kMinSide, kMaxSide, width, height);
}

bool endsWithPng(const std::string& text) {
    std::string extension = text.substr(text.size() - std::min<size_t>(4, text.size()));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png";
}

// Reads a PNG pattern as FramePattern describes it.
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
    if (!endsWithPng(pattern.after)) {
        why = "the output pattern '" + text + "' must end in .png";
        return false;
    }
    return true;
}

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
        if (arg == "-y") {
            o.overwrite = true;
            continue;
        }
        if (arg == "--no-frames") {
            o.noFrames = true;
            continue;
        }
        if (arg.empty() || arg[0] != '-' || arg == "-") {
            if (!o.audioPath.empty())
                return usageError("more than one audio file given ('" + arg + "')");
            o.audioPath = arg;
            continue;
        }
        // Every other option takes a value, as the next argument or after '='.
        std::string name, value;
        if (!readOptionValue(argc, argv, i, name, value)) return usageError(arg + " needs a value");
        const char* v = value.c_str();
        std::int64_t integer = 0;
        double decimal = 0.0;
        if (name == "-o") {
            std::string why;
            o.videoPath.clear();
            if (videoCodecsFor(value)) {
                o.videoPath = value;
            } else if (value.find('%') == std::string::npos && !endsWithPng(value)) {
                return usageError("cannot tell what to write from the name '" + value +
                                  "': end it in .mp4, .mkv, .mov or .webm for a video, or give "
                                  "a PNG pattern such as frames/%05d.png");
            } else if (!parsePattern(value, o.pattern, why)) {
                return usageError(why);
            }
            patternGiven = true;
        } else if (name == "--crf") {
            if (!parseInteger(v, 0, 63, integer)) {
                return usageError("--crf needs a whole number from 0 to 63, not '" + value + "'");
            }
            o.crf = static_cast<int>(integer);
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
        } else if (name == "--stats-every") {
            if (!parseDecimal(v, 0.0, 1e7, decimal) || decimal <= 0.0) {
                return usageError("--stats-every needs a number of seconds above 0, not '" + value +
                                  "'");
            }
            o.statsEvery = decimal;
        } else {
            return usageError("unknown option '" + name + "'");
        }
    }
    if (o.audioPath.empty()) return usageError("no audio file given");
    if (o.noFrames && patternGiven) return usageError("give -o or --no-frames, not both");
    if (!patternGiven && !o.noFrames) {
        return usageError("no output given (-o video.mp4, or -o frames/%05d.png)");
    }
    if (const std::optional<VideoCodecs> codecs = videoCodecsFor(o.videoPath)) {
        if (o.crf && *o.crf > maxCrf(*codecs)) {
            return usageError("--crf goes up to " + std::to_string(maxCrf(*codecs)) + " for " +
                              o.videoPath);
        }
        if (o.width % 2 != 0 || o.height % 2 != 0) {
            return usageError("--size must be even in both sides for a video, not " +
                              std::to_string(o.width) + "x" + std::to_string(o.height));
        }
    } else if (o.crf) {
        return usageError("--crf applies to video files only");
    }
    if (o.frames && o.seconds) return usageError("give --frames or --seconds, not both");
    if (o.seconds && std::llround(*o.seconds * o.fps) < 1) {
        return usageError("--seconds is shorter than one frame");
    }
    if (o.seconds && *o.seconds * o.fps > static_cast<double>(kMaxFrames)) {
        return usageError("--seconds asks for more frames than can be numbered");
    }
    return 0;
}

}  // namespace

int runRenderCommand(int argc, char** argv) {
    RenderOptions o;
    if (const int code = parseOptions(argc, argv, o); code != 0) return code < 0 ? 0 : code;
    return runRender(o);
}

}  // namespace vortelle::app

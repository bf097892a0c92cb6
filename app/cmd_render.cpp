// `vortelle render AUDIO -o OUT [options]`: the command line of the offline
// renderer. OUT names a video file (.mp4, .mkv and .mov: H.264 with AAC;
// .webm: VP9 with Opus) or a pattern of numbered PNG pictures; render_job
// does the rendering.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "data_folder.h"
#include "frame_pattern.h"
#include "render_budget.h"
#include "render_job.h"
#include "video_writer.h"

namespace vortelle::app {

namespace {

// Frame numbers are printed through an int conversion.
constexpr IntegerRange kFrames{1, 2147483647};
constexpr IntegerRange kSides{16, 8192};
constexpr IntegerRange kFps{1, 1000};
constexpr IntegerRange kCrf{0, 63};
constexpr DecimalRange kSwitch{1.0, 3600.0};
constexpr IntegerRange kDrawThreads{1, 32};
constexpr IntegerRange kEncodeThreads{1, 64};
constexpr DecimalRange kPositive{0.0, DecimalRange::kUnbounded, true};
constexpr DecimalRange kFromZero{0.0};

// What -o names: a video file, or a PNG pattern.
std::string readOutput(const std::string& value, RenderOptions& o) {
    o.videoPath.clear();
    if (videoCodecsFor(value)) {
        o.videoPath = value;
        return {};
    }
    if (value.find('%') == std::string::npos && !isPngName(value)) {
        return "cannot tell what to write from the name '" + value +
               "': end it in .mp4, .mkv, .mov or .webm for a video, or give a PNG pattern such "
               "as frames/%05d.png";
    }
    std::string why;
    if (!parseFramePattern(value, o.pattern, why)) return why;
    return {};
}

CommandLine renderCommandLine(RenderOptions& o, bool& outputGiven) {
    char crfHelp[160];
    std::snprintf(crfHelp, sizeof crfHelp,
                  "video quality, lower is better: 0 to %d for H.264 (default %d), 0 to %d for "
                  "VP9 (default %d)",
                  maxCrf(VideoCodecs::h264Aac), defaultCrf(VideoCodecs::h264Aac),
                  maxCrf(VideoCodecs::vp9Opus), defaultCrf(VideoCodecs::vp9Opus));
    Option output = customOption("-o", "OUT", "the video file or PNG pattern (required)",
                                 [&o, &outputGiven](const std::string& value) {
                                     outputGiven = true;
                                     return readOutput(value, o);
                                 });
    output.wholeMessage = true;
    const ThreadBudget budget = defaultThreadBudget(std::thread::hardware_concurrency());
    const std::string drawHelp =
        "threads that draw, {range}, when the drawing is done on the CPU (Mesa's software "
        "rasteriser; LP_NUM_THREADS in the environment serves too); default " +
        std::to_string(budget.draw) + " on this machine";
    const std::string encodeHelp = "threads of the video encoder, {range}; default " +
                                   (budget.encode > 0 ? std::to_string(budget.encode)
                                                      : std::string("the encoder's own choice")) +
                                   " on this machine";
    return {
        .command = "render",
        .synopsis = "AUDIO -o OUT [options]",
        .description =
            "Renders AUDIO (any format the system's decoders read) offline, as fast as\n"
            "the machine allows, into a video file with AUDIO as its sound track, or\n"
            "into numbered PNG pictures. OUT ending in .mp4, .mkv or .mov gives H.264\n"
            "video with AAC audio, .webm gives VP9 with Opus. Otherwise OUT is a PNG\n"
            "pattern holding one printf integer conversion for the frame number from 0\n"
            "on, e.g. frames/%05d.png, and each picture is 8-bit RGB. The folder of OUT\n"
            "is made when missing. The same command gives the same frames every time.\n",
        .options =
            {
                std::move(output),
                flagOption("-y",
                           "overwrite OUT, or the frames of a pattern, where they exist (else "
                           "the run is refused before it starts)",
                           o.overwrite),
                wholeNumberOption("--crf", "N", crfHelp, kCrf, o.crf),
                sizeOption(
                    "WxH ({range} each; even for video), or " + namedSizesText() + "; default hd",
                    kSides, o.width, o.height),
                wholeNumberOption("--fps", "N", "frames per second, {range} (default 60)", kFps,
                                  o.fps),
                wholeNumberOption("--frames", "N",
                                  "render N frames (silence after the end of the audio)", kFrames,
                                  o.frames),
                secondsOption("--seconds", "S", "render S seconds (default: the whole track)",
                              kPositive, o.seconds),
                secondsOption("--start", "S", "skip the first S seconds of the audio", kFromZero,
                              o.start),
                presetsOption(o.presetFolder),
                textOption("--preset", "FILE",
                           "load FILE first; without --switch it stays all along", "a file",
                           o.firstPreset),
                secondsOption("--switch", "S",
                              "change preset every S seconds ({range}) plus the blend", kSwitch,
                              o.switchSeconds),
                seedOption(o.seed),
                wholeNumberOption("--draw-threads", "N", drawHelp, kDrawThreads, o.drawThreads),
                wholeNumberOption("--encode-threads", "N", encodeHelp, kEncodeThreads,
                                  o.encodeThreads),
                dataOption(o.dataFolder),
                secondsOption("--stats-every", "S",
                              "every S seconds of audio and after the last frame, print on "
                              "stdout: resident memory, frames with a GL error, the texture "
                              "cache against its budget and the live GL objects",
                              kPositive, o.statsEvery),
                flagOption("--no-frames",
                           "render and read back every frame but write no file (for long runs "
                           "with --stats-every; -o is then not given)",
                           o.noFrames),
                flagOption("--quiet", "print nothing but errors", o.quiet),
            },
        .epilogue =
            "Unless --quiet, each preset change is printed on stderr with its time, and a\n"
            "progress line (frames done, speed as a multiple of real time, time left) is\n"
            "shown when stderr is a terminal. Each file appears whole or not at all.\n"
            "Ctrl-C ends the render after the frame in hand and leaves a video that plays;\n"
            "a second Ctrl-C drops the frames still queued and ends it sooner. Audio that\n"
            "is damaged part way ends the render there with a warning.\n"
            "\n"
            "Exit status: 0 when every frame was written, 1 when a file or folder cannot be\n"
            "read or written, 2 for a usage error, 130 when interrupted.\n",
    };
}

// Parses the command line; 0 to go on, else the exit code (help: -1).
int parseOptions(int argc, char** argv, RenderOptions& o) {
    bool outputGiven = false;
    const CommandLine line = renderCommandLine(o, outputGiven);
    std::vector<std::string> operands;
    if (const int code = line.parse(argc, argv, operands); code != 0) return code;
    if (operands.size() > 1)
        return line.error("more than one audio file given ('" + operands[1] + "')");
    if (operands.empty()) return line.error("no audio file given");
    o.audioPath = operands[0];
    if (o.noFrames && outputGiven) return line.error("give -o or --no-frames, not both");
    if (!outputGiven && !o.noFrames) {
        return line.error("no output given (-o video.mp4, or -o frames/%05d.png)");
    }
    if (const std::optional<VideoCodecs> codecs = videoCodecsFor(o.videoPath)) {
        if (o.crf && *o.crf > maxCrf(*codecs)) {
            return line.error("--crf goes up to " + std::to_string(maxCrf(*codecs)) + " for " +
                              o.videoPath);
        }
        if (o.width % 2 != 0 || o.height % 2 != 0) {
            return line.error("--size must be even in both sides for a video, not " +
                              std::to_string(o.width) + "x" + std::to_string(o.height));
        }
    } else if (o.crf) {
        return line.error("--crf applies to video files only");
    } else if (o.encodeThreads) {
        return line.error("--encode-threads applies to video files only");
    }
    if (o.frames && o.seconds) return line.error("give --frames or --seconds, not both");
    if (o.seconds && std::llround(*o.seconds * o.fps) < 1) {
        return line.error("--seconds is shorter than one frame");
    }
    if (o.seconds && *o.seconds * o.fps > static_cast<double>(kFrames.high)) {
        return line.error("--seconds asks for more frames than can be numbered");
    }
    return 0;
}

}  // namespace

// Does no rendering itself: options that pass every check go to runRender, whose result becomes
// the exit code. The -1 that parseOptions gives for help becomes 0.
int runRenderCommand(int argc, char** argv) {
    RenderOptions o;
    if (const int code = parseOptions(argc, argv, o); code != 0) return code < 0 ? 0 : code;
    return runRender(o);
}

}  // namespace vortelle::app

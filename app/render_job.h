// One offline render as `vortelle render` runs it, once its command line is
// read: the audio decoded, the render loop in lockstep on a virtual clock
// (lockstep.h), and each frame handed to a frame sink (frame_sink.h) that
// writes it as a numbered PNG picture or, with its samples, into a video
// file. Nothing depends on how fast the machine is, so the same job gives
// the same frames every time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame_pattern.h"
#include "video_writer.h"

namespace vortelle::app {

struct RenderOptions {
    std::string audioPath;
    // Where the frames go: a video file when videoPath is set, else the
    // pattern's PNG files.
    FramePattern pattern;
    std::string videoPath;
    std::optional<int> crf;
    bool overwrite = false;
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
    // Long runs: the figures of render_stats.h every this many seconds of audio,
    // and every frame rendered and read back but no file written.
    std::optional<double> statsEvery;
    bool noFrames = false;
    // Threads of the software rasteriser and of the video encoder; unset,
    // the budget of render_budget.h.
    std::optional<int> drawThreads;
    std::optional<int> encodeThreads;
    // Video colours converted on the CPU (libswscale) from RGBA read back,
    // as renders did before the device did it: the benchmarks' reference.
    bool cpuColourConversion = false;
};

// Where the time of a video render went, in seconds over the whole run.
// Drawing and read-back are on the render thread; conversion and encoding
// run on their own threads beside it, so the wall time is about the largest
// of them rather than their sum.
struct RenderTimings {
    std::int64_t frames = 0;
    double wall = 0.0;
    double drawing = 0.0;
    double readStart = 0.0;  // the device's colour conversion and starting each copy
    double readWait = 0.0;   // waiting for each copy and taking it out
    double handOver = 0.0;   // waiting for the writer's threads to take a frame
    VideoWriterTimings writer;
};

// Runs the job, printing errors, preset changes and progress on stderr as
// the options ask. Returns the exit code: 0 when every frame was written
// (also when damaged audio ended the track early, with a warning), 1 when a
// file could not be read or written or there is nothing to render, 130 when
// stopped by an interrupt (the output then holds the frames rendered so far).
// Timings are filled for video output when asked for.
int runRender(const RenderOptions& options, RenderTimings* timings = nullptr);

}  // namespace vortelle::app

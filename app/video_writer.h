// Writes rendered frames and the audio that drove them into one video file:
// H.264 with AAC in .mp4, .mkv and .mov, VP9 with Opus in .webm. The work
// runs on two threads of its own, so the renderer only hands frames over:
//
//     render thread --frames + samples--> conversion --> encoding (libavcodec,
//     both streams) --> muxing
//
// Frames come either as the 4:2:0 bytes that frame_conversion.h makes on the
// device (the conversion then only unpacks them into the encoder's picture) or
// as RGBA texels, which libswscale converts: the path renders took before the
// device did the work, kept as the benchmarks' reference.
//
// Timestamps come from counts, not clocks: video frame k is at k / fps and
// the audio at the number of samples before it, so picture and sound stay in
// step however fast each part runs. The file is written as an OutputFile
// beside the target and only takes the target's name in finish(), so a
// failed or killed run leaves nothing behind and an existing file is
// replaced only by a finished one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vortelle::app {

enum class VideoCodecs : std::uint8_t { h264Aac, vp9Opus };

// What write() is given.
enum class VideoFrames : std::uint8_t {
    rgba,    // width x height RGBA texels, rows top-down
    yuv420,  // what a FrameLayout::yuv420 conversion reads back
};

// The codecs a file name's extension asks for (case does not matter); none
// for other names.
std::optional<VideoCodecs> videoCodecsFor(const std::string& path);
// The quality scale's top (lower is better; 0 is the best).
int maxCrf(VideoCodecs codecs);
// What the encoder uses when no quality is given.
int defaultCrf(VideoCodecs codecs);

struct VideoSettings {
    std::string path = {};  // its extension picks the container and codecs
    int width = 0;          // even, as 4:2:0 colour needs
    int height = 0;
    int fps = 0;
    int audioRate = 0;  // of the samples given to write()
    std::optional<int> crf = {};
    VideoFrames frames = VideoFrames::rgba;
    // Threads of the video encoder; 0 lets it choose (about one and a half a
    // core).
    int encoderThreads = 0;
    // Replace an existing file at `path` in finish(); without it the run
    // fails there rather than overwrite.
    bool overwrite = false;
    // Once set, frames still queued for conversion or encoding are dropped:
    // finish() then ends the file sooner, a few frames shorter.
    const std::atomic<bool>* hurry = nullptr;
};

// Seconds spent in each of the writer's own stages, summed over frames.
struct VideoWriterTimings {
    double conversion = 0.0;  // unpacking the device's bytes, or libswscale
    double encoding = 0.0;    // both encoders and the muxer
};

class VideoWriter {
  public:
    VideoWriter();
    // Abandons an unfinished file.
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Makes the temporary file, the encoders and the threads. False with the
    // reason in error() (which does not repeat the path).
    bool open(const VideoSettings& settings);
    // Queues one frame in the settings' form (frameBytes() of it), and the
    // interleaved stereo samples of the same frame period. Blocks while the
    // pipeline is full. False once a stage has failed (see error()).
    bool write(std::vector<std::uint8_t> frame, std::vector<float> samples);
    // The bytes write() takes per frame.
    std::size_t frameBytes() const;
    // A frame buffer the conversion is done with, or an empty one: filling it
    // for the next write() spares the render thread a fresh allocation (and its
    // page faults) per frame.
    std::vector<std::uint8_t> spareFrame();
    // Drains the pipeline, ends both streams, writes the container's index
    // and gives the file its name. False with the reason in error(); the
    // temporary file is gone then unless error() names it.
    bool finish();
    // Stops the threads and removes the temporary file.
    void abandon();

    const std::string& error() const;
    // Video frames in the file so far.
    std::int64_t framesWritten() const;
    VideoWriterTimings timings() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vortelle::app

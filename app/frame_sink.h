// Where the frames of an offline render go as they are drawn: numbered PNG
// pictures, a video file with the frames' sound, or nowhere (read back and
// dropped, for long runs that only watch the figures). The render loop hands
// every frame to one sink and knows nothing of the output's format; each
// sink converts the frame on the device into the bytes its output takes
// (frame_conversion.h) and reads those back while the next frame is drawn.
//
// Order of calls: attach() once the device exists, take() for each frame,
// finish() after the last one, detach() before the device goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_conversion.h"
#include "frame_pattern.h"
#include "frame_writer.h"
#include "platform/gfx/gfx.h"
#include "video_writer.h"

namespace vortelle::app {

class FrameSink {
  public:
    virtual ~FrameSink() = default;

    // Makes what reading frames back needs. False with error().
    virtual bool attach(gfx::Device& device) = 0;
    // Takes frame `frame`, just drawn into `output`, with the stereo samples
    // heard while it was drawn. False with error(); nothing more is taken then.
    virtual bool take(gfx::Device& device, const gfx::Texture& output, std::int64_t frame,
                      const std::vector<float>& samples) = 0;
    // Writes what it still holds and completes the output; after an interrupt
    // before any frame, leaves no output at all. False with error().
    virtual bool finish(bool interrupted) = 0;
    // Lets go of what it holds on the device.
    virtual void detach() {}

    // Frames passed on to the output so far, for the progress line.
    virtual std::int64_t framesDone() const = 0;
    // What an interrupted run leaves, after "vortelle render: ", once
    // `rendered` frames were drawn.
    virtual std::string interruptedText(std::int64_t rendered) const = 0;
    // Why the last call failed, as the error line says it (naming the file).
    const std::string& error() const { return error_; }

  protected:
    std::string error_;
};

// Makes the folder a file goes into when it is missing, and clears it of what
// a killed run left there. Empty, or why not.
std::string prepareFolderOf(const std::string& file);

// A frame's way back from the device: the conversion pass, then a copy through
// the pixel reader's two buffers, so that the copy of frame N is only waited
// for once frame N + 1 has been drawn. Without a layout the output surface
// itself is read back as RGBA8 (the device rounding it), for the CPU's colour
// conversion.
class FrameReadBack {
  public:
    // False with error().
    bool attach(gfx::Device& device, int width, int height, std::optional<FrameLayout> layout);
    // Converts frame `output` and starts its copy. Only when not full().
    bool begin(gfx::Device& device, const gfx::Texture& output);
    // The oldest frame begun, its bytes only (frameBytes()).
    bool finish(gfx::Device& device, std::vector<std::uint8_t>& bytes);
    void reset();

    int pending() const { return reader_.pending(); }
    bool full() const { return reader_.pending() == gfx::PixelReader::kBuffers; }
    std::size_t frameBytes() const { return frameBytes_; }
    const std::string& error() const { return error_; }

  private:
    std::optional<FrameConversion> conversion_;
    gfx::PixelReader reader_;
    std::size_t frameBytes_ = 0;
    std::string error_;
};

// Each frame an 8-bit RGB PNG picture, named by the pattern and encoded on a
// few threads; a folder the pattern names per frame is made as it comes. The
// bytes are rounded on the device as the CPU would round them.
class PngFrameSink final : public FrameSink {
  public:
    PngFrameSink(const FramePattern& pattern, int width, int height, bool overwrite,
                 const std::atomic<bool>* hurry);

    bool attach(gfx::Device& device) override;
    bool take(gfx::Device& device, const gfx::Texture& output, std::int64_t frame,
              const std::vector<float>& samples) override;
    bool finish(bool interrupted) override;
    void detach() override { readBack_.reset(); }
    std::int64_t framesDone() const override { return handedOver_; }
    std::string interruptedText(std::int64_t rendered) const override;

  private:
    bool handOverOldest();
    bool failed();

    FramePattern pattern_;
    int width_;
    int height_;
    FrameWriter writer_;
    FrameReadBack readBack_;
    gfx::Device* device_ = nullptr;
    std::string folderMade_;
    // The files of the frames still in the read-back, oldest first.
    std::string waitingPaths_[gfx::PixelReader::kBuffers];
    std::int64_t handedOver_ = 0;
};

// Every frame converted and read back as a video's would be, nothing written.
class DiscardFrameSink final : public FrameSink {
  public:
    DiscardFrameSink(int width, int height) : width_(width), height_(height) {}
    bool attach(gfx::Device& device) override;
    bool take(gfx::Device& device, const gfx::Texture& output, std::int64_t frame,
              const std::vector<float>& samples) override;
    bool finish(bool) override;
    void detach() override { readBack_.reset(); }
    std::int64_t framesDone() const override { return taken_; }
    std::string interruptedText(std::int64_t rendered) const override;

  private:
    int width_;
    int height_;
    FrameReadBack readBack_;
    gfx::Device* device_ = nullptr;
    std::vector<std::uint8_t> bytes_;
    std::int64_t taken_ = 0;
};

// Seconds the render thread spent on a video's frames.
struct VideoSinkTimings {
    double readStart = 0.0;  // the conversion pass and starting each copy
    double readWait = 0.0;   // waiting for each copy and taking it out
    double handOver = 0.0;   // waiting for the writer's threads to take a frame
    VideoWriterTimings writer;
};

// The frames and their sound into a video file (video_writer.h), converted
// to 4:2:0 on the device unless the settings ask for RGBA frames (the CPU's
// conversion). Frame N is handed over once frame N + 1 has been drawn.
class VideoFrameSink final : public FrameSink {
  public:
    // Starts the file, so that an output that cannot be written is found
    // before any rendering. False with error().
    bool open(const VideoSettings& settings);

    bool attach(gfx::Device& device) override;
    bool take(gfx::Device& device, const gfx::Texture& output, std::int64_t frame,
              const std::vector<float>& samples) override;
    bool finish(bool interrupted) override;
    void detach() override { readBack_.reset(); }
    std::int64_t framesDone() const override { return handedOver_; }
    std::string interruptedText(std::int64_t rendered) const override;

    VideoSinkTimings timings() const;

  private:
    bool handOverOldest();

    VideoSettings settings_;
    VideoWriter writer_;
    FrameReadBack readBack_;
    gfx::Device* device_ = nullptr;
    // The samples of the frames whose pixels are still in the reader, oldest
    // first.
    std::vector<float> waitingSamples_[gfx::PixelReader::kBuffers];
    std::vector<std::uint8_t> pixels_;
    std::int64_t taken_ = 0;
    std::int64_t handedOver_ = 0;
    VideoSinkTimings spent_;
};

}  // namespace vortelle::app

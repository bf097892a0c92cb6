// Where the frames of an offline render go as they are drawn: numbered PNG
// pictures, a video file with the frames' sound, or nowhere (read back and
// dropped, for long runs that only watch the figures). The render loop hands
// every frame to one sink and knows nothing of the output's format; each
// sink reads the frame back itself, so it is free to overlap reading with
// drawing the next frame (video) or to convert colours on the device first.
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

// Each frame an 8-bit RGB PNG picture, named by the pattern and encoded on a
// few threads; a folder the pattern names per frame is made as it comes.
class PngFrameSink final : public FrameSink {
  public:
    PngFrameSink(const FramePattern& pattern, int width, int height, bool overwrite,
                 const std::atomic<bool>* hurry);

    bool attach(gfx::Device&) override { return true; }
    bool take(gfx::Device& device, const gfx::Texture& output, std::int64_t frame,
              const std::vector<float>& samples) override;
    bool finish(bool interrupted) override;
    std::int64_t framesDone() const override { return taken_; }
    std::string interruptedText(std::int64_t rendered) const override;

  private:
    bool failed();

    FramePattern pattern_;
    int width_;
    int height_;
    FrameWriter writer_;
    std::string folderMade_;
    std::int64_t taken_ = 0;
};

// Every frame read back, nothing written.
class DiscardFrameSink final : public FrameSink {
  public:
    bool attach(gfx::Device&) override { return true; }
    bool take(gfx::Device& device, const gfx::Texture& output, std::int64_t frame,
              const std::vector<float>& samples) override;
    bool finish(bool) override { return true; }
    std::int64_t framesDone() const override { return taken_; }
    std::string interruptedText(std::int64_t rendered) const override;

  private:
    std::int64_t taken_ = 0;
};

// Seconds the render thread spent on a video's frames.
struct VideoSinkTimings {
    double readBack = 0.0;  // starting each copy and waiting for it
    double handOver = 0.0;  // waiting for the writer's threads to take a frame
    VideoWriterTimings writer;
};

// The frames and their sound into a video file (video_writer.h). Reading a
// frame back overlaps drawing the next: the output is copied through the
// reader's two pixel buffers, and frame N is handed over only once frame N+1
// has been drawn.
class VideoFrameSink final : public FrameSink {
  public:
    // Starts the file, so that an output that cannot be written is found
    // before any rendering. False with error().
    bool open(const VideoSettings& settings);

    bool attach(gfx::Device& device) override;
    bool take(gfx::Device& device, const gfx::Texture& output, std::int64_t frame,
              const std::vector<float>& samples) override;
    bool finish(bool interrupted) override;
    void detach() override { reader_.reset(); }
    std::int64_t framesDone() const override { return handedOver_; }
    std::string interruptedText(std::int64_t rendered) const override;

    VideoSinkTimings timings() const;

  private:
    bool handOverOldest(gfx::Device& device);

    VideoSettings settings_;
    VideoWriter writer_;
    gfx::PixelReader reader_;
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

// The outputs of an offline render.
#include "frame_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "output_file.h"

namespace vortelle::app {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Encoding a frame costs more than rendering one; a few encoders keep up.
int pngEncoders() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores / 2, 1u, 6u));
}

constexpr const char* kCannotReadBack = "cannot read the frame back";

}  // namespace

std::string prepareFolderOf(const std::string& file) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty()) {
        removeStaleTemporaries(".");
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return "cannot make the output folder '" + folder.string() + "': " + error.message();
    if (::access(folder.c_str(), W_OK) != 0) {
        return "cannot write into the output folder '" + folder.string() +
               "': " + std::strerror(errno);
    }
    removeStaleTemporaries(folder.string());
    return {};
}

bool FrameReadBack::attach(gfx::Device& device, int width, int height,
                           std::optional<FrameLayout> layout) {
    reset();
    int readWidth = width;
    int readHeight = height;
    gfx::Format readFormat = gfx::Format::rgba8;
    frameBytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (layout) {
        conversion_.emplace();
        if (!conversion_->make(device, width, height, *layout)) {
            error_ = conversion_->error();
            return false;
        }
        readWidth = conversion_->target().width();
        readHeight = conversion_->target().height();
        readFormat = conversion_->target().format();
        frameBytes_ = conversion_->frameBytes();
    }
    reader_ =
        device.makePixelReader({.width = readWidth, .height = readHeight, .format = readFormat});
    if (reader_.valid()) return true;
    error_ = device.error();
    return false;
}

bool FrameReadBack::begin(gfx::Device& device, const gfx::Texture& output) {
    gfx::Context& context = device.context();
    if (conversion_) conversion_->draw(context, output);
    if (context.beginRead(reader_, conversion_ ? conversion_->target() : output)) return true;
    error_ = kCannotReadBack;
    return false;
}

bool FrameReadBack::finish(gfx::Device& device, std::vector<std::uint8_t>& bytes) {
    if (!device.context().finishRead(reader_, bytes)) {
        error_ = kCannotReadBack;
        return false;
    }
    return true;
}

void FrameReadBack::reset() {
    reader_.reset();
    conversion_.reset();
}

PngFrameSink::PngFrameSink(const FramePattern& pattern, int width, int height, bool overwrite,
                           const std::atomic<bool>* hurry)
    : pattern_(pattern),
      width_(width),
      height_(height),
      writer_(pngEncoders(), overwrite, hurry),
      // The folder of the first frame is made before the run starts.
      folderMade_(std::filesystem::path(pattern.path(0)).parent_path().string()) {}

bool PngFrameSink::attach(gfx::Device& device) {
    device_ = &device;
    if (readBack_.attach(device, width_, height_, FrameLayout::rgb8)) return true;
    error_ = readBack_.error();
    return false;
}

bool PngFrameSink::take(gfx::Device& device, const gfx::Texture& output, std::int64_t frame,
                        const std::vector<float>&) {
    std::string path = pattern_.path(frame);
    if (const std::string folder = std::filesystem::path(path).parent_path().string();
        folder != folderMade_) {
        if (const std::string why = prepareFolderOf(path); !why.empty()) {
            error_ = why;
            return false;
        }
        folderMade_ = folder;
    }
    if (!readBack_.begin(device, output)) {
        error_ = readBack_.error();
        return false;
    }
    waitingPaths_[readBack_.pending() - 1] = std::move(path);
    return !readBack_.full() || handOverOldest();
}

bool PngFrameSink::handOverOldest() {
    std::vector<std::uint8_t> packed;
    if (!readBack_.finish(*device_, packed)) {
        error_ = readBack_.error();
        return false;
    }
    std::string path = std::move(waitingPaths_[0]);
    waitingPaths_[0] = std::move(waitingPaths_[1]);
    if (!writer_.write(std::move(path), width_, height_, std::move(packed), true)) return failed();
    ++handedOver_;
    return true;
}

bool PngFrameSink::finish(bool) {
    // Every frame drawn is written, also after an interrupt.
    while (readBack_.pending() > 0) {
        if (!handOverOldest()) {
            writer_.finish();
            return false;
        }
    }
    return writer_.finish() || failed();
}

bool PngFrameSink::failed() {
    error_ = writer_.failedPath() + ": cannot write the frame: " + writer_.failedReason();
    return false;
}

std::string PngFrameSink::interruptedText(std::int64_t) const {
    return "interrupted; the first " + std::to_string(writer_.written()) + " frames are written";
}

bool DiscardFrameSink::attach(gfx::Device& device) {
    device_ = &device;
    // The layout a video would take where the size allows it.
    const bool even = width_ % 2 == 0 && height_ % 2 == 0;
    if (readBack_.attach(device, width_, height_, even ? FrameLayout::yuv420 : FrameLayout::rgb8)) {
        return true;
    }
    error_ = readBack_.error();
    return false;
}

bool DiscardFrameSink::take(gfx::Device& device, const gfx::Texture& output, std::int64_t,
                            const std::vector<float>&) {
    // Read back all the same: a long run is to cost what a real one does.
    if (!readBack_.begin(device, output) ||
        (readBack_.full() && !readBack_.finish(device, bytes_))) {
        error_ = readBack_.error();
        return false;
    }
    ++taken_;
    return true;
}

bool DiscardFrameSink::finish(bool) {
    while (readBack_.pending() > 0) {
        if (!readBack_.finish(*device_, bytes_)) {
            error_ = readBack_.error();
            return false;
        }
    }
    return true;
}

std::string DiscardFrameSink::interruptedText(std::int64_t rendered) const {
    return "interrupted after " + std::to_string(rendered) + " frames";
}

bool VideoFrameSink::open(const VideoSettings& settings) {
    settings_ = settings;
    if (writer_.open(settings)) return true;
    error_ = settings.path + ": " + writer_.error();
    return false;
}

bool VideoFrameSink::attach(gfx::Device& device) {
    device_ = &device;
    const std::optional<FrameLayout> layout =
        settings_.frames == VideoFrames::yuv420 ? std::optional(FrameLayout::yuv420) : std::nullopt;
    if (readBack_.attach(device, settings_.width, settings_.height, layout)) return true;
    error_ = readBack_.error();
    return false;
}

bool VideoFrameSink::take(gfx::Device& device, const gfx::Texture& output, std::int64_t,
                          const std::vector<float>& samples) {
    const auto start = std::chrono::steady_clock::now();
    const bool started = readBack_.begin(device, output);
    spent_.readStart += secondsSince(start);
    if (!started) {
        error_ = readBack_.error();
        return false;
    }
    ++taken_;
    waitingSamples_[readBack_.pending() - 1] = samples;
    return !readBack_.full() || handOverOldest();
}

bool VideoFrameSink::handOverOldest() {
    auto start = std::chrono::steady_clock::now();
    pixels_ = writer_.spareFrame();
    const bool read = readBack_.finish(*device_, pixels_);
    spent_.readWait += secondsSince(start);
    if (!read) {
        error_ = readBack_.error();
        return false;
    }
    start = std::chrono::steady_clock::now();
    std::vector<float> samples = std::move(waitingSamples_[0]);
    waitingSamples_[0] = std::move(waitingSamples_[1]);
    const bool written = writer_.write(std::move(pixels_), std::move(samples));
    spent_.handOver += secondsSince(start);
    if (!written) {
        error_ = settings_.path + ": " + writer_.error();
        return false;
    }
    ++handedOver_;
    return true;
}

bool VideoFrameSink::finish(bool interrupted) {
    if (taken_ == 0 && interrupted) {
        // Nothing to play: no file rather than an empty one.
        writer_.abandon();
        return true;
    }
    while (readBack_.pending() > 0) {
        if (device_ == nullptr || !handOverOldest()) return false;
    }
    if (writer_.finish()) return true;
    error_ = settings_.path + ": " + writer_.error();
    return false;
}

std::string VideoFrameSink::interruptedText(std::int64_t) const {
    if (taken_ == 0) return "interrupted before the first frame";
    const std::int64_t kept = writer_.framesWritten();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f s", static_cast<double>(kept) / settings_.fps);
    return "interrupted; " + settings_.path + " holds the first " + std::to_string(kept) +
           " frames (" + seconds + ")";
}

VideoSinkTimings VideoFrameSink::timings() const {
    VideoSinkTimings timings = spent_;
    timings.writer = writer_.timings();
    return timings;
}

}  // namespace vortelle::app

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
#include "platform/image/png_writer.h"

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

PngFrameSink::PngFrameSink(const FramePattern& pattern, int width, int height, bool overwrite,
                           const std::atomic<bool>* hurry)
    : pattern_(pattern),
      width_(width),
      height_(height),
      writer_(pngEncoders(), overwrite, hurry),
      // The folder of the first frame is made before the run starts.
      folderMade_(std::filesystem::path(pattern.path(0)).parent_path().string()) {}

bool PngFrameSink::take(gfx::Device& device, const gfx::Texture& output, std::int64_t frame,
                        const std::vector<float>&) {
    const std::vector<float> pixels = device.context().readRgba32f(output);
    const std::string path = pattern_.path(frame);
    if (const std::string folder = std::filesystem::path(path).parent_path().string();
        folder != folderMade_) {
        if (const std::string why = prepareFolderOf(path); !why.empty()) {
            error_ = why;
            return false;
        }
        folderMade_ = folder;
    }
    if (!writer_.write(path, width_, height_, image::rgb8FromRgba32f(pixels))) return failed();
    ++taken_;
    return true;
}

bool PngFrameSink::finish(bool) { return writer_.finish() || failed(); }

bool PngFrameSink::failed() {
    error_ = writer_.failedPath() + ": cannot write the frame: " + writer_.failedReason();
    return false;
}

std::string PngFrameSink::interruptedText(std::int64_t) const {
    return "interrupted; the first " + std::to_string(writer_.written()) + " frames are written";
}

bool DiscardFrameSink::take(gfx::Device& device, const gfx::Texture& output, std::int64_t,
                            const std::vector<float>&) {
    // Read back all the same: a long run is to cost what a real one does.
    (void)device.context().readRgba32f(output);
    ++taken_;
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
    reader_ = device.makePixelReader({.width = settings_.width, .height = settings_.height});
    if (reader_.valid()) return true;
    error_ = device.error();
    return false;
}

bool VideoFrameSink::take(gfx::Device& device, const gfx::Texture& output, std::int64_t,
                          const std::vector<float>& samples) {
    const auto start = std::chrono::steady_clock::now();
    const bool started = device.context().beginRead(reader_, output);
    spent_.readBack += secondsSince(start);
    if (!started) {
        error_ = kCannotReadBack;
        return false;
    }
    ++taken_;
    waitingSamples_[reader_.pending() - 1] = samples;
    return reader_.pending() < gfx::PixelReader::kBuffers || handOverOldest(device);
}

bool VideoFrameSink::handOverOldest(gfx::Device& device) {
    auto start = std::chrono::steady_clock::now();
    pixels_ = writer_.spareFrame();
    const bool read = device.context().finishRead(reader_, pixels_);
    spent_.readBack += secondsSince(start);
    if (!read) {
        error_ = kCannotReadBack;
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
    while (reader_.pending() > 0) {
        if (device_ == nullptr || !handOverOldest(*device_)) return false;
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

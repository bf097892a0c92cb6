// The frame writer's queue and workers.
#include "frame_writer.h"

#include <cerrno>
#include <cstddef>
#include <utility>

#include "frame_conversion.h"
#include "output_file.h"
#include "platform/image/png_writer.h"

namespace vortelle::app {

namespace {

// Why the frame could not be written, or empty.
std::string writeFrame(const std::string& path, int width, int height,
                       const std::vector<std::uint8_t>& rgb, bool overwrite) {
    const std::vector<std::uint8_t> png = image::encodePng(width, height, rgb);
    if (png.empty()) return "cannot encode the picture";
    OutputFile file;
    std::string error;
    if (!file.create(path, error) || !file.write(png, error)) return error;
    if (!file.commit(overwrite, error)) {
        return file.errnoOfFailure() == EEXIST ? "already exists (-y overwrites it)" : error;
    }
    return {};
}

}  // namespace

FrameWriter::FrameWriter(int workers, bool overwrite, const std::atomic<bool>* hurry)
    : overwrite_(overwrite), hurry_(hurry) {
    if (workers < 1) workers = 1;
    maxQueued_ = static_cast<size_t>(workers) * 2;
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

FrameWriter::~FrameWriter() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool FrameWriter::write(std::string path, int width, int height, std::vector<std::uint8_t> pixels,
                        bool packed) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return failed_ || queue_.size() < maxQueued_; });
    if (failed_) return false;
    queue_.push_back({std::move(path), width, height, std::move(pixels), packed});
    changed_.notify_all();
    return true;
}

bool FrameWriter::finish() {
    std::unique_lock<std::mutex> hold(mutex_);
    // After a failure the workers drop what is left, so this ends either way.
    changed_.wait(hold, [this] { return queue_.empty() && busy_ == 0; });
    return !failed_;
}

std::int64_t FrameWriter::written() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return written_;
}

void FrameWriter::work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        changed_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Frame frame = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        const bool skip = failed_ || (hurry_ != nullptr && hurry_->load());
        hold.unlock();
        if (!skip && frame.packed) {
            std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame.width) * frame.height * 3);
            unpackRgb8(frame.pixels.data(), frame.width, frame.height, rgb.data());
            frame.pixels = std::move(rgb);
        }
        const std::string why =
            skip ? std::string()
                 : writeFrame(frame.path, frame.width, frame.height, frame.pixels, overwrite_);
        hold.lock();
        --busy_;
        if (!skip && why.empty()) ++written_;
        if (!why.empty() && !failed_) {
            failed_ = true;
            failedPath_ = frame.path;
            failedReason_ = why;
        }
        changed_.notify_all();
    }
}

}  // namespace vortelle::app

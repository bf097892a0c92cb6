// The frame writer's queue and workers.
#include "frame_writer.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/image/png_writer.h"

namespace vortelle::app {

// Runs a bounded queue between the thread that calls write() and the workers, which take frames
// out in order and encode them with the lock released. One mutex guards the queue, the busy count
// and the failure state. Producers, workers and finish() all wait on one condition variable for
// different conditions, so every signal has to wake them all. The first failure is kept, and later
// frames are taken out but not encoded.
FrameWriter::FrameWriter(int workers) {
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

bool FrameWriter::write(std::string path, int width, int height, std::vector<std::uint8_t> rgb) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return failed_ || queue_.size() < maxQueued_; });
    if (failed_) return false;
    queue_.push_back({std::move(path), width, height, std::move(rgb)});
    changed_.notify_all();
    return true;
}

bool FrameWriter::finish() {
    std::unique_lock<std::mutex> hold(mutex_);
    // After a failure the workers drop what is left, so this ends either way.
    changed_.wait(hold, [this] { return queue_.empty() && busy_ == 0; });
    return !failed_;
}

void FrameWriter::work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        changed_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        // Reached with an empty queue only when stopping, so frames still queued at destruction
        // are handled before the workers leave.
        if (queue_.empty()) return;
        Frame frame = std::move(queue_.front());
        queue_.pop_front();
        // Counts a frame that has left the queue but is not finished; without it finish() could
        // return during the last encode.
        ++busy_;
        const bool skip = failed_;
        hold.unlock();
        // Cleared so that a value left by earlier work is not reported as the reason for this
        // failure.
        errno = 0;
        const bool written =
            skip || image::writePng(frame.path, frame.width, frame.height, frame.rgb);
        hold.lock();
        --busy_;
        if (!written && !failed_) {
            failed_ = true;
            failedPath_ = frame.path;
            failedReason_ = errno != 0 ? std::strerror(errno) : "write error";
        }
        changed_.notify_all();
    }
}

}  // namespace vortelle::app

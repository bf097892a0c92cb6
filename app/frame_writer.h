// Writes rendered frames as PNG files on worker threads, so that encoding,
// which costs more than rendering a frame, overlaps the next frames. Each
// file's bytes depend only on its pixels, so the output is the same however
// the work is spread. At most a few frames wait at a time: write() blocks
// while the queue is full. Each file appears whole under its name or not at
// all (output_file.h), so an interrupt or a full disk leaves no partial frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vortelle::app {

class FrameWriter {
  public:
    // `workers` threads (at least one), each with at most two frames queued.
    // `overwrite` replaces existing files (else a frame found in place fails
    // the run); once `hurry` is set, queued frames are dropped and only those
    // being written are finished.
    explicit FrameWriter(int workers, bool overwrite = false,
                         const std::atomic<bool>* hurry = nullptr);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Queues one frame of width x height RGB texels for `path`, or the bytes
    // of an rgb8 frame conversion (`packed`), unpacked on the writer's thread.
    // False once a write has failed (failedPath() names it); nothing more is
    // written then.
    bool write(std::string path, int width, int height, std::vector<std::uint8_t> pixels,
               bool packed = false);
    // Waits until every queued frame is written. False when one failed.
    bool finish();

    // Frames written so far.
    std::int64_t written() const;

    // The frame that could not be written and why; read after finish() or a
    // failed write().
    const std::string& failedPath() const { return failedPath_; }
    const std::string& failedReason() const { return failedReason_; }

  private:
    struct Frame {
        std::string path;
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;
        bool packed = false;
    };

    void work();

    bool overwrite_ = false;
    const std::atomic<bool>* hurry_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Frame> queue_;
    size_t maxQueued_ = 0;
    int busy_ = 0;
    bool stopping_ = false;
    bool failed_ = false;
    std::int64_t written_ = 0;
    std::string failedPath_;
    std::string failedReason_;
    std::vector<std::thread> threads_;
};

}  // namespace vortelle::app

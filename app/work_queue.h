// A bounded hand-over between two threads of the video pipeline. push() blocks
// while the queue is full, so a slow stage holds the faster one back instead of
// piling up frames; pop() blocks until an item comes or the producer closes.
// abort() wakes both sides for good, for the stage that failed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace vortelle::app {

template <typename T>
class WorkQueue {
  public:
    explicit WorkQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    // False when the queue was aborted; the item is dropped then.
    bool push(T item) {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return aborted_ || items_.size() < capacity_; });
        if (aborted_) return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }

    // False when nothing more will come: closed and empty, or aborted.
    bool pop(T& item) {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return aborted_ || closed_ || !items_.empty(); });
        if (aborted_ || items_.empty()) return false;
        item = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return true;
    }

    // No more pushes; pop() hands out what is left, then ends.
    void close() {
        std::lock_guard<std::mutex> hold(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    void abort() {
        std::lock_guard<std::mutex> hold(mutex_);
        aborted_ = true;
        items_.clear();
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    std::size_t capacity_;
    bool closed_ = false;
    bool aborted_ = false;
};

}  // namespace vortelle::app

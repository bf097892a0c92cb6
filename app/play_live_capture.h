// Live capture of what the desktop plays: a PulseAudio (or PipeWire's
// PulseAudio service) source, by default the monitor of the default sink,
// read through the simple API on a thread of its own that hands each piece
// to the listener as it arrives.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "play_audio_output.h"

struct pa_simple;

namespace vortelle::app {

class LiveCapture {
  public:
    static constexpr std::int32_t kSampleRate = 44100;
    // The sound server's name for the monitor of its default sink.
    static constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";

    LiveCapture() = default;
    ~LiveCapture();
    LiveCapture(const LiveCapture&) = delete;
    LiveCapture& operator=(const LiveCapture&) = delete;

    // Connects to `source` (empty: the default sink's monitor). False with
    // why in `error`.
    bool open(const std::string& source, std::string& error);
    void start(SampleListener listener);
    // The listener is not called after this returns.
    void stop();
    // The server stopped delivering (it ended, or the source went away);
    // lossReason() says why once lost() is true.
    bool lost() const { return lost_; }
    std::string lossReason() const { return lost_ ? lossReason_ : std::string(); }

  private:
    void capture();

    pa_simple* stream_ = nullptr;
    SampleListener listener_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> lost_{false};
    std::string lossReason_;  // written by the capture thread before lost_
    std::thread thread_;
};

}  // namespace vortelle::app

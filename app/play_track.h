// The music file the player plays, decoded on a thread of its own a little
// ahead of the sound card and handed to the audio thread through a ring that
// neither side locks: the decoder only writes ahead of the write count, the
// audio thread only reads behind it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "audio_file.h"

namespace vortelle::app {

class PlayTrack {
  public:
    // How far the decoder runs ahead of what is played.
    static constexpr double kAheadSeconds = 2.0;

    PlayTrack() = default;
    ~PlayTrack() { stop(); }
    PlayTrack(const PlayTrack&) = delete;
    PlayTrack& operator=(const PlayTrack&) = delete;

    // Opens the file at its own sample rate. False with why in `error`.
    bool open(const std::string& path, std::string& error);
    std::int32_t sampleRate() const { return sampleRate_; }
    // Starts decoding and returns once the first stretch is ready.
    void start();
    void stop();

    // Audio thread: the next `frames` stereo frames into `out`, silence where
    // the decoder has nothing (after the end, or behind). Never blocks.
    void pull(float* out, int frames);
    // Everything decoded has been pulled and the decoder is done.
    bool ended() const;
    // Why decoding stopped early; empty when it reached the end.
    std::string decodeError() const;

  private:
    void decode();

    AudioFileReader reader_;
    std::int32_t sampleRate_ = 0;
    std::vector<float> ring_;
    std::atomic<std::uint64_t> written_{0};  // floats ever written
    std::atomic<std::uint64_t> read_{0};     // floats ever read
    std::atomic<bool> decoderDone_{false};
    std::atomic<bool> stopping_{false};
    std::string decodeError_;  // written by the decoder before decoderDone_
    std::thread decoder_;
};

}  // namespace vortelle::app

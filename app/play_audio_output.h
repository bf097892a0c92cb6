// The player's sound: SDL's audio output, whose callback asks for the next
// buffer just before the device plays it. What the callback hands the device
// is also what goes to the listener (the plug-in), so the picture hears the
// music as it is played and never ahead of it. Without an output device a
// thread of its own takes the samples at the same real-time pace, silently.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vortelle::app {

// Fills `out` with the next `frames` stereo frames (audio thread).
using SampleSource = std::function<void(float* out, int frames)>;
// Receives what is played now (audio thread).
using SampleListener = std::function<void(const float* samples, int frames)>;

class AudioOutput {
  public:
    // Frames per device buffer: about 23 ms at 44.1 kHz.
    static constexpr int kBufferFrames = 1024;

    AudioOutput() = default;
    ~AudioOutput() { stop(); }
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default output for stereo floats at `sampleRate` (SDL
    // converts for the device). False, with why in `error`, when there is no
    // device; start() then plays silently.
    bool open(std::int32_t sampleRate, std::string& error);
    void start(SampleSource source, SampleListener listener);
    // No callback runs after this returns.
    void stop();

  private:
    static void callback(void* self, Uint8* stream, int bytes);
    void silentClock();

    std::int32_t sampleRate_ = 44100;
    SDL_AudioDeviceID device_ = 0;
    bool audioInitialised_ = false;
    SampleSource source_;
    SampleListener listener_;
    std::atomic<bool> stopping_{false};
    std::thread clock_;
};

}  // namespace vortelle::app

// SDL's audio output, or a silent clock in its place.
#include "play_audio_output.h"

#include <chrono>

namespace vortelle::app {

// Passes stereo float buffers from a source to the output and then to a listener, driven by SDL's
// callback or, when no device is open, by a thread paced on the steady clock. open() keeps the
// sample rate even when it fails, because the silent clock needs it. start() picks the path by
// whether there is a device, and stop() ends either one and can be called again.
bool AudioOutput::open(std::int32_t sampleRate, std::string& error) {
    sampleRate_ = sampleRate;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    audioInitialised_ = true;
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = &AudioOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device plays.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

void AudioOutput::start(SampleSource source, SampleListener listener) {
    // Both must be in place before the device is unpaused or the thread starts, since either may
    // use them at once.
    source_ = std::move(source);
    listener_ = std::move(listener);
    stopping_ = false;
    if (device_ != 0) {
        SDL_PauseAudioDevice(device_, 0);
    } else {
        clock_ = std::thread([this] { silentClock(); });
    }
}

void AudioOutput::stop() {
    if (device_ != 0) {
        // Closing the device waits for a running callback, so the source and listener are out of
        // use afterwards.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    stopping_ = true;
    if (clock_.joinable()) clock_.join();
    if (audioInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioInitialised_ = false;
    }
}

void AudioOutput::callback(void* self, Uint8* stream, int bytes) {
    auto& output = *static_cast<AudioOutput*>(self);
    auto* samples = reinterpret_cast<float*>(stream);
    // A stereo frame is two floats, 8 bytes, so a buffer of 8192 bytes holds 1024 frames.
    const int frames = bytes / static_cast<int>(2 * sizeof(float));
    output.source_(samples, frames);
    output.listener_(samples, frames);
}

void AudioOutput::silentClock() {
    using Clock = std::chrono::steady_clock;
    std::vector<float> buffer(kBufferFrames * 2);
    const Clock::time_point begin = Clock::now();
    std::int64_t played = 0;
    while (!stopping_) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        const auto due = static_cast<std::int64_t>(elapsed * sampleRate_);
        // Counts from the start time, so late wake-ups do not add up. After 50 ms at 44100 Hz,
        // 2205 frames are due: two buffers go out and the remaining 157 wait for a later pass.
        while (played + kBufferFrames <= due) {
            source_(buffer.data(), kBufferFrames);
            listener_(buffer.data(), kBufferFrames);
            played += kBufferFrames;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace vortelle::app

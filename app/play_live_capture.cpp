// Reading a PulseAudio source.
#include "play_live_capture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <vector>

namespace vortelle::app {

namespace {
// Pieces of about 10 ms: the picture hears the desktop that soon, and stop()
// waits no longer than one piece for the reading thread.
constexpr int kPieceFrames = LiveCapture::kSampleRate / 100;
}  // namespace

// Records from a PulseAudio source with blocking reads on its own thread, which also calls the
// listener. open() has to succeed before start(), because the reading loop uses the stream without
// checking it. The stream is freed only after stop() has joined that thread.
LiveCapture::~LiveCapture() {
    stop();
    if (stream_) pa_simple_free(stream_);
}

bool LiveCapture::open(const std::string& source, std::string& error) {
    const pa_sample_spec sampleFormat = {
        .format = PA_SAMPLE_FLOAT32NE, .rate = kSampleRate, .channels = 2};
    pa_buffer_attr buffering{};
    buffering.maxlength = static_cast<uint32_t>(-1);
    // Asks for one piece at a time: 441 frames of two 4-byte floats, 3528 bytes. Larger fragments
    // would bring the sound later and in lumps.
    buffering.fragsize = static_cast<uint32_t>(kPieceFrames * 2 * sizeof(float));
    int code = 0;
    const char* device = source.empty() ? kDefaultMonitor : source.c_str();
    stream_ = pa_simple_new(nullptr, "vortelle", PA_STREAM_RECORD, device, "visualiser input",
                            &sampleFormat, nullptr, &buffering, &code);
    if (!stream_) {
        error = std::string("cannot capture ") + (source.empty() ? "the desktop's sound" : source) +
                ": " + pa_strerror(code);
        return false;
    }
    return true;
}

void LiveCapture::start(SampleListener listener) {
    listener_ = std::move(listener);
    stopping_ = false;
    thread_ = std::thread([this] { capture(); });
}

void LiveCapture::stop() {
    stopping_ = true;
    // The flag is looked at only between reads, so this waits for the read in progress and its
    // listener call.
    if (thread_.joinable()) thread_.join();
}

void LiveCapture::capture() {
    std::vector<float> piece(kPieceFrames * 2);
    while (!stopping_) {
        int code = 0;
        if (pa_simple_read(stream_, piece.data(), piece.size() * sizeof(float), &code) < 0) {
            // Stored before the atomic flag is set, so a thread that sees lost_ as true can read
            // the finished string without a lock.
            lossReason_ = pa_strerror(code);
            lost_ = true;
            break;
        }
        listener_(piece.data(), kPieceFrames);
    }
}

}  // namespace vortelle::app

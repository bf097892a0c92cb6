// Decoding ahead of the sound card.
#include "play_track.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vortelle::app {

namespace {
// Decodes on one thread into a ring of interleaved stereo floats, which pull() empties on another.
// decode() copies a chunk in and then advances written_; pull() copies out what lies between the
// two counts and then advances read_. The counts only grow and are wrapped when indexing, so a
// full ring differs from an empty one. open() must come first, as it sizes the ring.
constexpr std::int64_t kChunkFrames = 4096;
}  // namespace

bool PlayTrack::open(const std::string& path, std::string& error) {
    if (!reader_.open(path, error)) return false;
    sampleRate_ = reader_.sampleRate();
    // At 44100 Hz this is 176400 floats; the minimum below is room for two chunks.
    const size_t floats = static_cast<size_t>(kAheadSeconds * sampleRate_) * 2;
    ring_.assign(std::max<size_t>(floats, kChunkFrames * 4), 0.0f);
    return true;
}

void PlayTrack::start() {
    // Assigning to a thread that is still joinable would end the program.
    stop();
    stopping_ = false;
    decoder_ = std::thread([this] { decode(); });
    // Begin with a quarter of the ring filled, so the first buffers of sound
    // are music and not a gap.
    const std::uint64_t ready = ring_.size() / 4;
    // The done flag ends the wait for a track shorter than a quarter of the ring.
    while (!decoderDone_ && written_.load() < ready) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void PlayTrack::stop() {
    stopping_ = true;
    if (decoder_.joinable()) decoder_.join();
}

void PlayTrack::decode() {
    std::vector<float> chunk;
    std::string error;
    while (!stopping_) {
        const std::uint64_t free = ring_.size() - (written_.load() - read_.load());
        if (free < kChunkFrames * 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (!reader_.read(kChunkFrames, chunk, error)) {
            decodeError_ = error;
            break;
        }
        std::uint64_t at = written_.load();
        for (size_t i = 0; i < chunk.size();) {
            const size_t offset = at % ring_.size();
            // A copy that meets the ring's end is split and goes on at offset 0.
            const size_t n = std::min(chunk.size() - i, ring_.size() - offset);
            std::memcpy(&ring_[offset], &chunk[i], n * sizeof(float));
            i += n;
            at += n;
        }
        // Published after the copy, so pull() cannot see floats still being written.
        written_.store(at);
        if (reader_.finished()) break;
    }
    decoderDone_ = true;
}

void PlayTrack::pull(float* out, int frames) {
    const size_t wanted = static_cast<size_t>(std::max(frames, 0)) * 2;
    std::uint64_t at = read_.load();
    const size_t available = static_cast<size_t>(written_.load() - at);
    const size_t count = std::min(wanted, available);
    for (size_t i = 0; i < count;) {
        const size_t offset = at % ring_.size();
        const size_t n = std::min(count - i, ring_.size() - offset);
        std::memcpy(out + i, &ring_[offset], n * sizeof(float));
        i += n;
        at += n;
    }
    // Until this store the decoder counts the floats as occupied.
    read_.store(at);
    std::fill(out + count, out + wanted, 0.0f);
}

bool PlayTrack::ended() const { return decoderDone_ && read_.load() == written_.load(); }

std::string PlayTrack::decodeError() const { return decoderDone_ ? decodeError_ : std::string(); }

}  // namespace vortelle::app

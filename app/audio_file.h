// Decodes an audio file of any format the system's libavformat reads into
// interleaved stereo floats, the form a host hands the plug-in. Used by
// `vortelle analyze` and the offline renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vortelle::app {

// Reads a file piece by piece, for callers that go through it once.
class AudioFileReader {
  public:
    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // `outputRate` 0 keeps the file's own rate, anything else resamples to
    // it. On failure says why in `error` (without the path, which the caller
    // names).
    bool open(const std::string& path, std::string& error, std::int32_t outputRate = 0);
    std::int32_t sampleRate() const;
    // Stereo frames in the file as its container states them, at the output
    // rate; -1 when it does not say. An estimate, for progress displays.
    std::int64_t statedFrames() const;
    // Replaces `out` with the next `frames` stereo frames, fewer only at the
    // end of the file. False on a read or decode error.
    bool read(std::int64_t frames, std::vector<float>& out, std::string& error);
    // Everything has been read.
    bool finished() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct DecodedAudio {
    std::int32_t sampleRate = 0;
    // Left, right, left, right, ...
    std::vector<float> samples;

    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size() / 2); }
};

// Decodes all of `path` at once; see AudioFileReader for the arguments.
bool decodeAudioFile(const std::string& path, DecodedAudio& out, std::string& error,
                     std::int32_t outputRate = 0);

}  // namespace vortelle::app

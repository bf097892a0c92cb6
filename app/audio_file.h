// Decodes an audio file of any format the system's libavformat reads into
// interleaved stereo floats, the form a host hands the plug-in. Used by
// `vortelle analyze` and the offline renderer.
//
// A file whose audio is damaged part way ends where the damage begins, with
// a warning, as players treat it; one with no decodable audio at all is an
// error. Sample rates and channel counts outside the supported ranges are
// refused before anything is sized by them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vortelle::app {

inline constexpr std::int32_t kMinSampleRate = 1000;
inline constexpr std::int32_t kMaxSampleRate = 768000;
inline constexpr int kMaxChannels = 32;

// Reads a file piece by piece, for callers that go through it once.
class AudioFileReader {
  public:
    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // `outputRate` 0 keeps the file's own rate, anything else resamples to
    // it. On failure says what failed and why in `error` (without the path,
    // which the caller names). Decodes the first samples already, so that a
    // file without any is refused here.
    bool open(const std::string& path, std::string& error, std::int32_t outputRate = 0);
    std::int32_t sampleRate() const;
    // Stereo frames in the file as its container states them, at the output
    // rate; -1 when it does not say. An estimate, for progress displays.
    std::int64_t statedFrames() const;
    // Replaces `out` with the next `frames` stereo frames, fewer only at the
    // end of the file or where damage ends it. False only when the reader is
    // not open.
    bool read(std::int64_t frames, std::vector<float>& out, std::string& error);
    // Everything has been read.
    bool finished() const;
    // Stereo frames handed out by read() so far.
    std::int64_t position() const;
    // Where and why decoding stopped before the end of the file, once it has;
    // empty while all is well.
    const std::string& warning() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct DecodedAudio {
    std::int32_t sampleRate = 0;
    // Left, right, left, right, ...
    std::vector<float> samples;
    // Set when damage ended the audio early (see AudioFileReader::warning).
    std::string warning;

    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size() / 2); }
};

// Decodes all of `path` at once; see AudioFileReader for the arguments.
bool decodeAudioFile(const std::string& path, DecodedAudio& out, std::string& error,
                     std::int32_t outputRate = 0);

}  // namespace vortelle::app

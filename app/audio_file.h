// Decodes an audio file of any format the system's libavformat reads into
// interleaved stereo floats, the form a host hands the plug-in. Used by
// `vortelle analyze` and the offline renderer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vortelle::app {

struct DecodedAudio {
    std::int32_t sampleRate = 0;
    // Left, right, left, right, ...
    std::vector<float> samples;

    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size() / 2); }
};

// Decodes all of `path`. `outputRate` 0 keeps the file's own rate, anything
// else resamples to it. On failure returns false and says why in `error`
// (without the path, which the caller names).
bool decodeAudioFile(const std::string& path, DecodedAudio& out, std::string& error,
                     std::int32_t outputRate = 0);

}  // namespace vortelle::app

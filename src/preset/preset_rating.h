// The quick rating read of the preset list: only the head of a preset file is
// looked at, so a folder of thousands of presets is listed in well under a
// second. It does not use the full preset reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vortelle {

// How much of a file the quick reader sees: 159 characters are read, and a
// full block keeps only the first 158.
inline constexpr int kRatingHeadRead = 159;

// Rates the head of a preset file (CR LF already read as LF). Empty when the
// preset needs a pixel-shader version above shaderLevel; otherwise the rating
// clamped to [0, 5], 3 when the head does not name one.
std::optional<float> ratePresetHead(std::string_view head, int shaderLevel);

// Reads the head of the regular file `name` in the folder open as folderFd
// (or the path itself when folderFd is -1) and rates it. Empty when it cannot
// be opened or read, is not a regular file, or needs a higher shader version.
// Opening never blocks (FIFOs, devices), and the open file itself is asked
// what it is (support/regular_file.h), whatever the listing said
// (listedAsRegular is no longer used).
std::optional<float> readPresetRating(int folderFd, const char* name, int shaderLevel,
                                      bool listedAsRegular);
std::optional<float> readPresetRating(const std::string& path, int shaderLevel);

}  // namespace vortelle

// The quick rating read of the preset list: only the head of a preset file is
// looked at, so a folder of thousands of presets is listed in well under a
// second. It does not use the full preset reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os/files.h"

namespace vortelle {

// How much of a file the quick reader sees: 159 characters are read, and a
// full block keeps only the first 158.
inline constexpr int kRatingHeadRead = 159;

// Rates the head of a preset file (CR LF already read as LF). Empty when the
// preset needs a pixel-shader version above shaderLevel; otherwise the rating
// clamped to [0, 5], 3 when the head does not name one.
std::optional<float> ratePresetHead(std::string_view head, int shaderLevel);

// Reads the head of the regular file `name` in the folder being listed (or
// the file at `path`) and rates it. Empty when it cannot be opened or read, is
// not a regular file, or needs a higher shader version. listedAsRegular: the
// folder listing already said it is a regular file, so the check is not made
// again. Opening never blocks (FIFOs, devices).
std::optional<float> readPresetRating(const os::FolderListing& folder, const std::string& name,
                                      int shaderLevel, bool listedAsRegular);
std::optional<float> readPresetRating(const std::string& path, int shaderLevel);

}  // namespace vortelle

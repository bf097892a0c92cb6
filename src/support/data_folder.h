// Paths inside a data folder. A data folder (the host folder followed by
// Plugins64/Vortelle2/ for the plug-in, the source tree for tools) holds the
// preset corpus in presets/, preset textures in textures/ and the engine shader
// files in data/; this is the one place that spells those names.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vortelle {

// The plug-in's data folder under the folder its host names.
inline constexpr std::string_view kPluginDataSubfolder = "Plugins64/Vortelle2/";

enum class DataFolderPart { presets, textures, engineFiles };

// The part's folder name, with its trailing '/'.
std::string_view dataFolderName(DataFolderPart part);

// Where a part may lie inside a data folder, relative to it, first choice
// first: its own folder (as the plug-in's data folder and an installed tree
// lay it out), then inside the engine files' folder (as the source tree does,
// with presets and textures beside the engine files).
std::array<std::string, 2> dataFolderPartCandidates(DataFolderPart part);

// dataFolder, then the part's folder (with its trailing '/'), then name (a
// file name, or empty for the folder itself). A dataFolder without a trailing
// '/' gets one; an empty dataFolder means the current folder.
std::string dataFolderPath(std::string_view dataFolder, DataFolderPart part,
                           std::string_view name = {});

}  // namespace vortelle

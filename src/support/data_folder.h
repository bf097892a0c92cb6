// Paths inside a data folder. A data folder (the host folder followed by
// Plugins64/Vortelle2/ for the plug-in, the source tree for tools) holds the
// preset corpus in presets/, preset textures in textures/ and the engine shader
// files in data/; this is the one place that spells those names.
#pragma once

#include <string>
#include <string_view>

namespace vortelle {

enum class DataFolderPart { presets, textures, engineFiles };

// dataFolder, then the part's folder (with its trailing '/'), then name (a
// file name, or empty for the folder itself). A dataFolder without a trailing
// '/' gets one; an empty dataFolder means the current folder.
std::string dataFolderPath(std::string_view dataFolder, DataFolderPart part,
                           std::string_view name = {});

}  // namespace vortelle

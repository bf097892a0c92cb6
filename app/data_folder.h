// Where the program finds the engine data folder (data/ with the engine
// shader files, presets/, textures/) when the user names none, shared by the
// commands that need one.
#pragma once

#include <string>

namespace vortelle::app {

// The installed copy, the last place looked in.
inline constexpr const char* kInstalledDataFolder = "/usr/share/vortelle/";

// The folder of this program when data/include.fx lies beside it (an
// installed plug-in folder), else the source tree it was built from, else
// the installed copy. Ends in '/'.
std::string defaultDataFolder();

// The shipped presets of a data folder: its presets/ or, in the source tree
// where they lie beside the engine files, data/presets/. Empty when there is
// neither. Ends in '/'.
std::string presetFolderOf(const std::string& dataFolder);

}  // namespace vortelle::app

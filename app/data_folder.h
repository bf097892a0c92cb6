// Where the program finds the engine data folder (data/ with the engine
// shader files, presets/, textures/) when the user names none, shared by the
// commands that need one.
#pragma once

#include <string>
#include <vector>

namespace vortelle::app {

// The installed copy, the last place looked in.
inline constexpr const char* kInstalledDataFolder = "/usr/share/vortelle/";
inline constexpr const char* kPluginLibraryName = "vortelle_plugin.so";

// The folder of this program when data/include.fx lies beside it (an
// installed plug-in folder), else ../share/vortelle/ from it (an installed
// tree, wherever its prefix is), else the source tree it was built from,
// else the installed copy. Ends in '/'.
std::string defaultDataFolder();

// Where the plug-in library may be, in the order to try: lib/vortelle/ of
// the tree this program is installed in, then the system's copy.
std::vector<std::string> pluginLibraryCandidates();

// The shipped presets of a data folder: its presets/ or, in the source tree
// where they lie beside the engine files, data/presets/. Empty when there is
// neither. Ends in '/'.
std::string presetFolderOf(const std::string& dataFolder);

}  // namespace vortelle::app

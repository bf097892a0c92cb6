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
// The folders defaultDataFolder() looks at, in its order, for a command that
// names them when none holds the engine files.
std::vector<std::string> dataFolderCandidates();
// Whether `folder` holds the engine files (data/include.fx and the others).
bool holdsEngineFiles(const std::string& folder);

// Where the plug-in library may be, in the order to try: lib/vortelle/ of
// the tree this program is installed in, the one built beside this program
// when it runs from its build tree, then the system's copy.
std::vector<std::string> pluginLibraryCandidates();

// The shipped presets of a data folder: its presets/ or, in the source tree
// where they lie beside the engine files, data/presets/. Empty when there is
// neither. Ends in '/'.
std::string presetFolderOf(const std::string& dataFolder);

}  // namespace vortelle::app

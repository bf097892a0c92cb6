// Making and removing the player's host folder.
#include "play_host_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "support/data_folder.h"

namespace vortelle::app {

namespace {

namespace fs = std::filesystem;

// A part's folder name without its trailing '/', as a link's name.
fs::path partName(DataFolderPart part) { return fs::path(dataFolderName(part)).parent_path(); }

// The textures of a data folder: textures/ in an installed one, data/textures/
// in the source tree, where they lie beside the engine files.
fs::path texturesOf(const fs::path& dataFolder) {
    for (const std::string& sub : dataFolderPartCandidates(DataFolderPart::textures)) {
        std::error_code ignored;
        if (fs::is_directory(dataFolder / sub, ignored)) return dataFolder / sub;
    }
    return {};
}

}  // namespace

PlayHostFolder::~PlayHostFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    // remove_all removes links, not what they point to.
    fs::remove_all(path_, ignored);
}

bool PlayHostFolder::make(const std::string& dataFolder, const std::string& presetFolder,
                          std::string& error) {
    std::error_code e;
    const fs::path temp = fs::temp_directory_path(e);
    std::string pattern = ((e ? fs::path("/tmp") : temp) / "vortelle-play-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
        error = "cannot make a folder for the plug-in in " + pattern;
        return false;
    }
    path_ = name.data();
    const fs::path plugin = (fs::path(path_) / kPluginDataSubfolder).parent_path();
    fs::create_directories(plugin, e);
    const fs::path data = fs::absolute(dataFolder);
    const fs::path textures = texturesOf(data);
    const fs::path engineFiles = partName(DataFolderPart::engineFiles);
    if (!e) fs::create_directory_symlink(data / engineFiles, plugin / engineFiles, e);
    if (!e) {
        fs::create_directory_symlink(fs::absolute(presetFolder),
                                     plugin / partName(DataFolderPart::presets), e);
    }
    if (!e && !textures.empty()) {
        fs::create_directory_symlink(textures, plugin / partName(DataFolderPart::textures), e);
    }
    if (e) {
        error = "cannot lay out the plug-in's folder in " + path_ + ": " + e.message();
        return false;
    }
    return true;
}

}  // namespace vortelle::app

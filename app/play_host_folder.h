// The folder the player names as its host folder. The plug-in finds its data
// in Plugins64/Vortelle2/ under the folder its host names; the player's data
// folder and the preset folder of the command line are laid out differently,
// so a temporary host folder links them into place:
//
//     /tmp/vortelle-play-XXXXXX/Plugins64/Vortelle2/data      -> DATA/data
//                                                   presets   -> the preset folder
//                                                   textures  -> DATA's textures
//
// The folder and its links (never what they point to) go with the object.
#pragma once

#include <string>

namespace vortelle::app {

class PlayHostFolder {
  public:
    PlayHostFolder() = default;
    ~PlayHostFolder();
    PlayHostFolder(const PlayHostFolder&) = delete;
    PlayHostFolder& operator=(const PlayHostFolder&) = delete;

    // `dataFolder` holds the engine files in data/; `presetFolder` is the
    // folder of presets to play. False with the reason in `error`.
    bool make(const std::string& dataFolder, const std::string& presetFolder, std::string& error);
    // Without a final '/', as a host names its folder.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace vortelle::app

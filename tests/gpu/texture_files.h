// A throw-away data folder for texture tests: base/ with textures/ under it,
// and a preset folder beside it, with image files made by ImageMagick.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_folder.h"

namespace vortelle::test {

class TextureFolders {
  public:
    TextureFolders() {
        folder_.makeFolder("base/textures");
        folder_.makeFolder("presets");
    }

    std::string root() const { return folder_.path(); }
    std::string base() const { return root() + "base/"; }
    std::string textures() const { return root() + "base/textures/"; }
    std::string presets() const { return root() + "presets/"; }

  private:
    vortelle::testing::TempFolder folder_{"textures"};
};

// A w x h image of one colour (an ImageMagick colour name or "#rrggbb").
inline bool makeImage(const std::string& path, int w, int h, const std::string& colour = "red") {
    char command[1024];
    std::snprintf(command, sizeof command, "convert -size %dx%d 'xc:%s' '%s' 2>&1", w, h,
                  colour.c_str(), path.c_str());
    return std::system(command) == 0;
}

inline void writeText(const std::string& path, const std::string& text) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

}  // namespace vortelle::test

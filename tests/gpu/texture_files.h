// A throw-away data folder for texture tests: base/ with textures/ under it,
// and a preset folder beside it, with image files written in the process.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/image_file_writer.h"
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

// A w x h image of one opaque colour (0xRRGGBB), of the kind its extension names.
inline bool makeImage(const std::string& path, int w, int h, uint32_t rgb = 0xff0000) {
    std::vector<uint8_t> texels;
    for (int i = 0; i < w * h; ++i) {
        texels.insert(texels.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255});
    }
    return writeImageFile(path, w, h, texels);
}

inline void writeText(const std::string& path, const std::string& text) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

}  // namespace vortelle::test

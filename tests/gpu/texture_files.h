// A throw-away data folder for texture tests: base/ with textures/ under it,
// and a preset folder beside it, with image files made by ImageMagick.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vortelle::test {

class TextureFolders {
  public:
    TextureFolders() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vortelle-textures-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        char* made = mkdtemp(buffer.data());
        root_ = made != nullptr ? std::string(made) + "/" : std::string();
        std::filesystem::create_directories(root_ + "base/textures");
        std::filesystem::create_directories(root_ + "presets");
    }
    ~TextureFolders() {
        std::error_code error;
        if (!root_.empty()) std::filesystem::remove_all(root_, error);
    }
    TextureFolders(const TextureFolders&) = delete;
    TextureFolders& operator=(const TextureFolders&) = delete;

    std::string root() const { return root_; }
    std::string base() const { return root_ + "base/"; }
    std::string textures() const { return root_ + "base/textures/"; }
    std::string presets() const { return root_ + "presets/"; }

  private:
    std::string root_;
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

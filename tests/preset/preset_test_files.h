// Helpers of the preset tests: preset files written into a fresh temporary
// folder, removed again when the test ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vortelle::testing {

class TempPresetFolder {
  public:
    TempPresetFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vortelle-preset-XXXXXX");
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempPresetFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempPresetFolder(const TempPresetFolder&) = delete;
    TempPresetFolder& operator=(const TempPresetFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes bytes as they are (no newline translation) and returns the path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string file = (path_ / name).string();
        if (FILE* out = std::fopen(file.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        return file;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace vortelle::testing

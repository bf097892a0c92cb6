// A fresh temporary folder for a test, removed with everything in it when the
// object goes. A folder that cannot be made stops the test program at once:
// writing test files into some other folder instead would let tests pass or
// fail for the wrong reason.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vortelle::testing {

class TempFolder {
  public:
    // Made as <temp>/vortelle-<purpose>-XXXXXX.
    explicit TempFolder(const std::string& purpose = "test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("vortelle-" + purpose + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        root_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The folder as the engine names folders: with a trailing '/'.
    std::string path() const { return root_.string() + "/"; }
    std::string file(const std::string& name) const { return (root_ / name).string(); }

    // Writes bytes as they are (no newline translation) and returns the file's path.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = file(name);
        if (FILE* out = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        return path;
    }
    void makeFolder(const std::string& name) const {
        std::filesystem::create_directories(root_ / name);
    }

  private:
    std::filesystem::path root_;
};

}  // namespace vortelle::testing

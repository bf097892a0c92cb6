// A fresh temporary folder for a test, removed with everything in it when the
// object goes. A folder that cannot be made stops the test program at once:
// writing test files into some other folder instead would let tests pass or
// fail for the wrong reason.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace vortelle::testing {

class TempFolder {
  public:
    // Made as <temp>/vortelle-<purpose>-XXXXXX, as mkdtemp would: a name
    // that exists already is never reused.
    explicit TempFolder(const std::string& purpose = "test") {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device device;
        std::error_code error;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        for (int attempt = 0; attempt < 100 && !error; ++attempt) {
            std::string name = "vortelle-" + purpose + "-";
            for (int i = 0; i < 6; ++i) name += letters[device() % (sizeof letters - 1)];
            if (std::filesystem::create_directory(temp / name, error)) {
                root_ = temp / name;
                return;
            }
        }
        std::fprintf(stderr, "cannot make a temporary folder: %s\n", error.message().c_str());
        std::abort();
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The folder as the engine names folders: with a trailing '/', in UTF-8.
    std::string path() const {
        const std::u8string text = root_.generic_u8string();
        return std::string(text.begin(), text.end()) + "/";
    }
    std::string file(const std::string& name) const { return path() + name; }

    // Writes bytes as they are (no newline translation) and returns the file's
    // path. The name is UTF-8, also on Windows.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(root_ / utf8Path(name), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file(name);
    }
    void makeFolder(const std::string& name) const {
        std::filesystem::create_directories(root_ / utf8Path(name));
    }

    static std::filesystem::path utf8Path(const std::string& name) {
        return std::filesystem::path(std::u8string(name.begin(), name.end()));
    }

  private:
    std::filesystem::path root_;
};

}  // namespace vortelle::testing

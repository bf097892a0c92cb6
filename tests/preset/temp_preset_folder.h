// A temporary folder of generated preset files for the preset library tests,
// removed again when the test ends.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vortelle::testing {

class TempPresetFolder {
  public:
    TempPresetFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vortelle-presets-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        root_ = pattern;
    }
    ~TempPresetFolder() {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    TempPresetFolder(const TempPresetFolder&) = delete;
    TempPresetFolder& operator=(const TempPresetFolder&) = delete;

    // The folder as the engine names folders: with a trailing '/'.
    std::string path() const { return root_.string() + "/"; }
    std::string file(const std::string& name) const { return (root_ / name).string(); }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream out(root_ / name, std::ios::binary);
        out << text;
    }
    // A preset with the version head and the given rating line.
    void writePreset(const std::string& name, float rating) const {
        char text[128];
        std::snprintf(text, sizeof text,
                      "VORTELLE_PRESET_VERSION=201\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
                      "[preset00]\nfRating=%.3f\nfDecay=0.95\n",
                      rating);
        write(name, text);
    }
    void makeFolder(const std::string& name) const {
        std::filesystem::create_directory(root_ / name);
    }

  private:
    std::filesystem::path root_;
};

}  // namespace vortelle::testing

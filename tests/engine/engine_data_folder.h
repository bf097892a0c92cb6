// What the engine tests that bring the engine up on a device share: one
// headless device for the test program, and a temporary data folder laid out
// as the plug-in finds it (data/ with the repository's engine shader files,
// presets/ with small presets written here), removed when the test ends.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/temp_folder.h"
#include "platform/gfx/gfx.h"

namespace vortelle::testing {

inline gfx::Device& testDevice() {
    static gfx::Device device;
    return device;
}

// A small preset with warp and composite shaders of its own.
inline std::string presetText(float rating, float decay, const char* tint) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "VORTELLE_PRESET_VERSION=201\nPSVERSION=2\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
                  "[preset00]\nfRating=%.3f\nfDecay=%.3f\nzoom=1.010\n"
                  "per_frame_1=q1 = 0.5 + 0.5*sin(time);\n"
                  "warp_1=`shader_body\nwarp_2=`{\n"
                  "warp_3=`    ret = tex2D(sampler_main, uv).xyz * %.3f;\nwarp_4=`}\n"
                  "comp_1=`shader_body\ncomp_2=`{\n"
                  "comp_3=`    ret = tex2D(sampler_main, uv).xyz * float3(%s) * q1;\n"
                  "comp_4=`}\n",
                  rating, decay, decay, tint);
    return text;
}

class EngineDataFolder {
  public:
    explicit EngineDataFolder(bool withInclude = true) {
        namespace fs = std::filesystem;
        const fs::path& root_ = folder_.root();
        folder_.makeFolder("data");
        folder_.makeFolder("presets");
        for (const fs::directory_entry& entry :
             fs::directory_iterator(fs::path(VORTELLE_SOURCE_DIR) / "data")) {
            if (entry.path().extension() != ".fx") continue;
            if (!withInclude && entry.path().filename() == "include.fx") continue;
            fs::copy_file(entry.path(), root_ / "data" / entry.path().filename());
        }
    }
    // The folder as the engine names folders: with a trailing '/'.
    std::string path() const { return folder_.path(); }
    std::string preset(const std::string& name) const {
        return path() + "presets/" + name + ".vort";
    }
    void writePreset(const std::string& name, const std::string& text) const {
        std::ofstream(preset(name), std::ios::binary) << text;
    }

  private:
    TempFolder folder_{"engine"};
};

}  // namespace vortelle::testing

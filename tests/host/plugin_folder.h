// The host folder the C test host answers "get_hdx_folder" with: under
// Plugins64/Vortelle2/ the repository's engine shader files in data/ and its
// shipped presets in presets/, in a temporary folder removed afterwards.
#pragma once

#include <filesystem>
#include <string>

#include "common/temp_folder.h"

namespace vortelle::testing {

class PluginHostFolder {
  public:
    // withShipped: the repository's presets in presets/; without them it is
    // left empty for the test's own (writePreset).
    explicit PluginHostFolder(bool withShipped = true) {
        namespace fs = std::filesystem;
        const fs::path source(VORTELLE_SOURCE_DIR);
        const fs::path plugin = folder_.root() / "Plugins64" / "Vortelle2";
        fs::create_directories(plugin / "data");
        fs::create_directories(plugin / "presets");
        for (const fs::directory_entry& e : fs::directory_iterator(source / "data")) {
            if (e.path().extension() == ".fx")
                fs::copy_file(e.path(), plugin / "data" / e.path().filename());
        }
        if (!withShipped) return;
        for (const fs::directory_entry& e : fs::directory_iterator(source / "data" / "presets")) {
            if (e.path().extension() == ".vort") {
                fs::copy_file(e.path(), plugin / "presets" / e.path().filename());
            }
        }
    }
    // As a host names its folder: without a final '/'.
    std::string path() const { return folder_.root().string(); }
    void writePreset(const std::string& name, const std::string& text) const {
        folder_.write("Plugins64/Vortelle2/presets/" + name + ".vort", text);
    }

  private:
    TempFolder folder_{"host"};
};

}  // namespace vortelle::testing

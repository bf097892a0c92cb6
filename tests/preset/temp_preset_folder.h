// A temporary folder of generated preset files for the preset tests, removed
// again when the test ends.
#pragma once

#include <cstdio>
#include <string>

#include "common/temp_folder.h"

namespace vortelle::testing {

class TempPresetFolder : public TempFolder {
  public:
    TempPresetFolder() : TempFolder("presets") {}

    // A preset with the version head and the given rating line.
    void writePreset(const std::string& name, float rating) const {
        char text[128];
        std::snprintf(text, sizeof text,
                      "VORTELLE_PRESET_VERSION=201\nPSVERSION_WARP=2\nPSVERSION_COMP=2\n"
                      "[preset00]\nfRating=%.3f\nfDecay=0.95\n",
                      rating);
        write(name, text);
    }
};

}  // namespace vortelle::testing

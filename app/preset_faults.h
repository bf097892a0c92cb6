// What the preset checks find wrong with a preset, as data: the text the
// reader drops, programs that do not compile, shaders the compiler refuses
// and textures the engine cannot have, each with the part of the preset it
// lies in and the line an author looks for. `check` prints these as text or
// JSON, and `edit` shows them over its picture, so every tool names a fault
// the same way.
#pragma once

#include <string>
#include <vector>

#include "preset_checker.h"

namespace vortelle::app {

struct PresetFault {
    // "per_frame", "wave_0_per_point", "warp_shader", "comp_shader"; empty for
    // a byte 0xFF that ends the file early.
    std::string part;
    // For programs the line of the file; for shaders the N of its warp_N or
    // comp_N key; 0 when not known.
    int line = 0;
    std::string key;  // the file key of that line, when known
    std::string message;
    // The whole fault on one line, without the file: what check prints after
    // "FILE: ".
    std::string text;
    // The engine draws the preset all the same (a texture it cannot have),
    // only not as meant.
    bool drawable = false;
};

struct PresetFaultList {
    bool read = false;
    std::string unreadable;  // why the file was not read
    std::vector<PresetFault> faults;

    bool clean() const { return read && faults.empty(); }
};

// Checks the preset at `path` with `checker` and lists its faults in the order
// check prints them. dataFolder holds the textures folder; the preset's own
// folder is looked in second, as the engine does.
PresetFaultList listPresetFaults(PresetChecker& checker, const std::string& path,
                                 const PresetFrameInputs& inputs, const std::string& dataFolder);

}  // namespace vortelle::app

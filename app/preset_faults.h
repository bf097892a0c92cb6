// What `vortelle check` finds wrong with a preset, as data: the text the
// reader drops, programs that do not compile and shaders the compiler
// refuses, each with the part of the preset it lies in and the line an
// author looks for. `check` prints these as text or JSON, and `edit` shows
// them over its picture, so every tool names a fault the same way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gpu/shader_sources.h"
#include "platform/gfx/gfx.h"
#include "preset/preset_state.h"

namespace vortelle::app {

struct PresetFault {
    // "per_frame", "wave_0_per_point", "warp_shader", "comp_shader"; empty for
    // text the reader drops.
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

// What shader checks need for a whole run: the engine's texts (the include
// text and the two templates that presets without shaders get theirs from)
// and the device the shaders are compiled on.
struct PresetChecker {
    EngineShaderTexts texts;
    // Null: shaders are not compiled.
    gfx::Device* device = nullptr;
    // Where the textures folder is; the preset's own folder is looked in second.
    std::string dataFolder;

    PresetShaderTemplates templates() const { return {texts.warpPs, texts.compPs}; }
};

// Reads the engine texts of the data folder into `texts`. False, with the
// reason, when one the checks need is missing.
bool readCheckTexts(const std::string& dataFolder, EngineShaderTexts& texts, std::string& reason);

// Loads the preset at `path` into `state` as the engine would and lists its
// faults. False, with why in `unreadable`, when the file cannot be read.
bool findPresetFaults(const std::string& path, PresetState& state, const PresetChecker& checker,
                      std::vector<PresetFault>& faults, std::string& unreadable);

}  // namespace vortelle::app

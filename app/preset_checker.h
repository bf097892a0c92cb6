// Presets checked as the engine would load them, for the commands that tell
// a user what a preset cannot do (`check`, and `thumbs`, which draws a
// placeholder for such a preset): the file read, every program compiled,
// and the warp and composite shaders the preset's versions give it compiled
// on a headless device, with the engine's own include text and templates.
// The engine itself stays silent about such faults and draws its fallbacks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gpu/shader_record.h"
#include "gpu/shader_sources.h"
#include "platform/gfx/gfx.h"
#include "preset/preset_programs.h"
#include "preset/preset_state.h"

namespace vortelle::app {

struct PresetFaults {
    bool read = false;
    std::string unreadable;  // why the file was not read, when known
    std::vector<ProgramFault> programs;
    std::vector<ShaderFailure> shaders;

    bool clean() const { return read && programs.empty() && shaders.empty(); }
};

// The engine values the init programs see: a frame of that size and rate.
PresetFrameInputs presetCheckInputs(int width, int height, double fps);

class PresetChecker {
  public:
    // Reads the engine's shader texts from dataFolder. False with the reason
    // (naming the file) when one the check needs is missing. Without them a
    // preset that brings no shaders is loaded without templates.
    bool readEngineTexts(const std::string& dataFolder, std::string& reason);
    // Makes the device the shaders are compiled on. False with the reason;
    // shaders are then not compiled.
    bool makeDevice(std::string& reason);
    // Compiles the shaders on `device` instead, a device made elsewhere and
    // current on this thread whenever check() runs (the edit window's engine
    // device: another would take its thread's context away).
    void useDevice(gfx::Device& device);
    bool compilesShaders() const { return device_ != nullptr; }
    const EngineShaderTexts& engineTexts() const { return texts_; }

    // Loads the preset at `path` and checks it. `sources`, when given, maps
    // its program and shader lines back to the file.
    PresetFaults check(const std::string& path, const PresetFrameInputs& inputs,
                       PresetSourceMap* sources = nullptr);
    // The preset last checked, as it was loaded.
    PresetState& state() { return *state_; }

  private:
    EngineShaderTexts texts_;
    std::unique_ptr<gfx::Device> ownDevice_;
    gfx::Device* device_ = nullptr;  // null: shaders are not compiled
    // Heap: a preset state is large.
    std::unique_ptr<PresetState> state_ = std::make_unique<PresetState>();
};

}  // namespace vortelle::app

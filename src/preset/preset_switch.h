// Choosing the next preset and switching to it: a hard cut within the frame,
// or a blended change that loads the new preset into the scratch state,
// compiles its two shaders on two later frames and then rotates the roles of
// the three states, so that the old preset keeps running as the previous one
// while the new one glides in.
//
// When the engine can compile away from the render thread (startInBackground),
// a blended load hands its shaders over at once and its two compile stages do
// nothing; the switch then waits on its stage until the shaders are ready, so
// the blend starts on the frame after they are, or after eight frames when they
// are ready sooner. A load still waiting kPendingShaderPatience seconds of engine time
// after its switch was due goes ahead with the fallback for what is not compiled.
//
// The engine owns a PresetSwitcher and fills in its shader hooks; the
// compiled shader records stay the engine's business and are named here only
// by slot (0 ... 2), rotated together with the states. Everything here runs on
// the render thread; chooseNextPreset also reads the preset library, so the
// caller holds the engine lock around it.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "preset/blend_pattern.h"
#include "preset/preset_scan.h"
#include "preset/preset_state.h"

namespace vortelle {

// The size of the host-visible preset name buffer, terminator included.
inline constexpr int kHostPresetNameSize = 256;

// What the pending blended load does on the frame it has reached.
inline constexpr int kPendingCompileWarp = 2;
inline constexpr int kPendingCompileComp = 5;
inline constexpr int kPendingSwitch = 8;
inline constexpr float kPendingShaderPatience = 10.0f;

// Work on a preset's compiled shaders, done by the engine. A slot is one of
// the engine's three warp-and-composite shader record pairs.
struct PresetShaderHooks {
    // Releases the compiled shaders of the slot and leaves it empty.
    std::function<void(int slot)> release;
    // Compiles both shaders of the state into the slot.
    std::function<void(int slot, PresetState& state)> compileBoth;
    // Compiles the first of warp and composite not yet compiled in the slot.
    std::function<void(int slot, PresetState& state)> compileNext;
    // Starts compiling both shaders of the state into the slot on another
    // thread; false when the engine cannot, and the stages compile instead.
    std::function<bool(int slot, PresetState& state)> startInBackground;
    // Advances the slot's background work; true once its shaders are ready.
    std::function<bool(int slot)> pollBackground;
    // Stops waiting: shaders not compiled yet get the fallback.
    std::function<void(int slot)> abandonBackground;
};

struct PresetSwitcher {
    // The three states; only the role pointers below ever change. The engine
    // resets each (PresetState::resetToDefaults) before first use.
    std::array<PresetState, 3> states;
    PresetState* currentState = &states[0];
    PresetState* previousState = &states[1];  // the one blending out
    PresetState* scratchState = &states[2];   // filled by a pending load

    // Shader record slots of the current, previous and pending preset.
    int currentShaders = 0;
    int previousShaders = 1;
    int pendingShaders = 2;

    int currentPresetIndex = -1;       // list entry last chosen
    std::string currentPresetPath;     // preset in use
    std::string pendingPresetPath;     // preset of a pending blended load, or empty
    int pendingStage = 0;              // 0: none; 1 ... 8 while a blended load is pending
    bool pendingInBackground = false;  // its shaders compile on another thread
    bool pendingShadersReady = false;  // ... and are ready to draw
    float pendingSwitchDue = -1.0f;    // engine time its stage 8 was first reached
    float pendingBlendTime = 0.0f;
    float presetStartTime = 0.0f;  // engine time of the last switch
    float nextPresetTime = -1.0f;  // -1: not scheduled yet
    int presetSwitchCount = 0;
    // Presets (paths) the frame watchdog left for being too slow in real
    // time: the automatic choice passes over them for the rest of the run.
    std::set<std::string> skippedPresets;

    // The host's preset name text (kHostPresetNameSize bytes), or null.
    char* hostPresetName = nullptr;

    PresetShaderTemplates templates;  // handed to every preset load
    PresetShaderHooks hooks;

    PresetSwitcher() = default;
    PresetSwitcher(const PresetSwitcher&) = delete;
    PresetSwitcher& operator=(const PresetSwitcher&) = delete;
};

// The initial switching state of an engine start: roles in order, nothing
// pending, nothing chosen, no switch scheduled.
void resetPresetSwitcher(PresetSwitcher& switcher);

// Chooses a published preset file at random, weighted by rating, and loads it.
// False when no preset file is published. Call with the engine lock held.
bool chooseNextPreset(const PresetLibrary& library, PresetSwitcher& switcher, float blendTime,
                      const PresetFrameInputs& engine) VORTELLE_REQUIRES(library.engineLock);

// The start of the engine: starts the scan (once per engine), waits until 30
// entries are published or the scan has ended, and then, under the engine
// lock, chooses the first preset as a hard cut. Does nothing once the first
// preset was chosen. Must not be called with the engine lock held.
void chooseFirstPreset(PresetLibrary& library, PresetSwitcher& switcher,
                       const PresetFrameInputs& engine) VORTELLE_EXCLUDES(library.engineLock);

// Loads the preset at path: a hard cut when blendTime is 0 or no preset has
// been loaded since start-up, otherwise a pending blended load. A path where
// nothing exists changes only the host-visible name.
void loadPreset(PresetSwitcher& switcher, const std::string& path, float blendTime,
                const PresetFrameInputs& engine);

// One step of a pending blended load, at the end of every rendered frame.
void advancePendingLoad(PresetSwitcher& switcher, const BlendMesh& mesh, float time);

// Completes a pending load at once, whatever shaders it has compiled so far,
// and ends its blend; used when the device resources go away.
void finishPendingLoad(PresetSwitcher& switcher, const BlendMesh& mesh, float time);

// Writes the file name of path without folder and extension into the host's
// name buffer, cut to fit without splitting a UTF-8 character.
void writeHostPresetName(char* buffer, const std::string& path);

}  // namespace vortelle

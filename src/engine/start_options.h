// What a tool asks of every engine start beyond the built-in defaults: its
// own preset folder, a first preset of its choosing and its own pace of
// automatic changes. The defaults are written first, these replace some of
// them, and the usual validation then corrects the result, so the device
// allocation and the first preset already see them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vortelle {

// Where the shaders of a blended change are compiled and warmed up.
enum class ShaderWorkerUse : uint8_t {
    // On a worker thread; the render thread never waits, and the switch comes
    // on the frame after they are ready (eight frames after the load at best).
    background,
    // On the worker, but the switch frame waits for it (on the real clock, for
    // at most kLockstepWorkerPatience): lockstep runs then switch on the same
    // frame however fast the worker is.
    lockstep,
    // On the render thread, on the stages of the pending load.
    off,
};

struct StartOptions {
    // Empty: the data folder's presets/.
    std::string presetFolder = {};
    // Loaded as a hard cut in place of a random pick from the list; empty:
    // the pick.
    std::string firstPreset = {};
    std::optional<float> timeBetweenPresets = {};
    std::optional<float> randomExtraTime = {};
    std::optional<bool> automaticChanges = {};
    // Both of the engine's generators (its own and the expression language's
    // rand) start from this seed, so that one seed gives one render; none: they
    // go on from where they are.
    std::optional<std::uint32_t> seed = {};
    // The real-clock plug-in and host: a change then costs the render thread
    // about what a frame does. Offline renders and tests that compare frames
    // choose lockstep.
    ShaderWorkerUse shaderWorker = ShaderWorkerUse::background;
};

}  // namespace vortelle

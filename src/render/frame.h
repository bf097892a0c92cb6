// One frame of the engine, from the preset schedule to the output surface.
//
// drawFrame() is the conductor: it decides when the next automatic preset change
// is due, advances the blend between the previous and the current preset, draws
// the frame's random numbers, prepares the waveform, runs the per-frame programs
// and then draws every pass in a fixed order into the two alternating frame images
// and finally into the output surface. frame.cpp holds that order in one function
// and the two pass tables (warp and composite) beside it; each pass lives in a
// file of its own and reads what it needs from the PassFrame it is handed.
//
// The engine object fills a Frame every frame from its own fields (clock, sound,
// settings, preset switcher, device resources) and keeps the FrameState from one
// frame to the next. Runs on the render thread, under the engine lock.
//
// The whole order of one frame, from the host's requests to the flush, by the
// names the code gives the steps:
//   RenderLoop::turn (src/host/render_loop.cpp)
//     requests      the host's cut, fade and speed, then nothing more unless the
//                   host can show frames
//     clear         the frame target bound and cleared to transparent black
//     CPluginShell::frameStep (src/engine/plugin_shell.cpp)
//       clock       the frame's time (FrameClock::beginFrame)
//       shell sound the audio block's spectrum and levels, and the waveforms
//                   aligned with the last frame's
//       CPlugin::renderFrame (src/engine/plugin.cpp), under the engine lock
//         engine sound  the engine stage's spectrum and band levels
//         drawFrame (here), its steps named in frame.cpp:
//           warm-up, schedule, waveform, per-frame programs, fixed pipeline,
//           warp mesh, motion vectors, new image, warp passes, blur, drawables,
//           composite, swap
//         pending load  the next stage of a preset change in progress
//       drawn (RenderLoop::turn's, run by frameStep before the limiter)
//         publish   the frame copied to the shared surface when there is one
//         flush     the device's work handed to the driver
//       limiter     the wait that holds the frame rate (FrameClock::limit)
//     watchdog      the turn timed where time is real
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "gpu/device_resources.h"
#include "gpu/shader_record.h"
#include "preset/preset_state.h"
#include "preset/preset_switch.h"
#include "render/driver_warm_up.h"
#include "render/render_context.h"
#include "support/sound_block.h"

namespace vortelle {

// What the frame keeps from one frame to the next.
struct FrameState {
    // Engine time of the first frame; preset time and shader time count from it.
    float timeBase = 0.0f;
    float randFrame[4] = {};
    // Where switched per-frame values change over during a blend.
    float snapPoint = 0.5f;
    // Blur levels preset shaders asked for since the last blur passes.
    int maxBlurLevel = 0;
};

// The settings that time automatic changes, as the engine's settings give
// them every frame (their defaults are the settings').
struct FrameSchedule {
    float autoBlendTime = 0.0f;
    float timeBetweenPresets = 0.0f;
    float randomExtraTime = 0.0f;
    bool automaticChanges = true;
};

// This frame's sound, as the analysis left it.
struct FrameSound {
    std::span<const float, kWaveSamples> waveL, waveR;  // aligned waveforms
    std::span<const float, kSpectrumBins> specL, specR;
    std::span<float, kWaveSamples> drawWaveL, drawWaveR;  // prepared in place for the waveform
    std::span<const float, kSpectrumBins> engineSpec;
    float trebleImmediate = 0.0f;
};

// What the frame asks of the engine.
struct FrameHooks {
    // The engine values as preset programs see them now.
    std::function<PresetFrameInputs()> presetInputs;
    // Chooses and starts loading the next preset with a blend time.
    std::function<void(float blendTime)> startAutomaticChange;
};

struct Frame {
    float time = 0.0f;  // engine clock, seconds
    float fps = 30.0f;
    int32_t frameCount = 0;          // 0 on the very first frame of a start
    int32_t renderedFrameCount = 0;  // frames drawn so far
    FrameSchedule schedule;
    FrameSound sound;
    PresetSwitcher* switcher = nullptr;
    std::array<PresetShaders, 3>* presetShaders = nullptr;
    DeviceResources* resources = nullptr;
    RenderContext* context = nullptr;  // null: the steps before drawing only
    int32_t outputWidth = 1;
    int32_t outputHeight = 1;
    FrameState* state = nullptr;
    FrameHooks hooks;
    // The driver workarounds' out-of-sight drawing; null: none.
    DriverWarmUp* warmUp = nullptr;
};

void drawFrame(Frame& frame);

// The shader flag word of the per-frame evaluation: bit 0 the current preset has a
// composite shader, bit 1 a warp shader, bits 2 and 3 the same for the previous.
unsigned presetShaderBits(const PresetState& current, const PresetState& previous);

// The waveform preparation: each channel scaled by fWaveScale / 128 and smoothed
// by fWaveSmoothing, in place.
void prepareWaveform(std::span<float, kWaveSamples> wave, float scale, float smoothing);

}  // namespace vortelle

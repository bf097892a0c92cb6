// The render thread's work, once: start-up (its own device, a depth target
// and the RGBA32F output surface the host shows, then the engine), one turn
// of the loop (the host's requests, then one engine frame into the output
// surface when the host side is ready) and shut-down, in that order.
//
// Two drivers use it. The plug-in's render thread runs it free on the
// monotonic clock, reading its atomic request flags into a RenderRequests
// each turn while the host's audio thread feeds the intake. The offline
// renderer runs it in lockstep on a virtual clock: it pushes exactly one
// frame period of samples through the intake, takes one turn and reads the
// output surface back.
//
//     VirtualClock clock(1.0 / 60.0);
//     AudioIntake intake;
//     RenderLoop loop(engine, clock, intake);
//     if (!loop.start({.dataFolder = folder, .renderWidth = 1280, .renderHeight = 720}))
//         fail(loop.error());
//     while (...) { intake.submit(...); loop.turn({.hostReady = true}); read(loop.output()); }
//     loop.stop();
//
// Everything here runs on the thread that called start(): the device's GL
// context is current there until stop().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "engine/start_options.h"
#include "host/audio_intake.h"
#include "host/frame_watchdog.h"
#include "platform/gfx/gfx.h"
#include "preset/preset_switch.h"

namespace vortelle {

struct RenderLoopConfig {
    // The engine data folder (data/, presets/, textures/ under it).
    std::string dataFolder = {};
    std::int32_t renderWidth = 0;
    std::int32_t renderHeight = 0;
    // The host-visible buffer of kHostPresetNameSize bytes the engine writes
    // the current preset's name into; null: one the loop keeps itself.
    char* presetName = nullptr;
    // Restarts the C library generator and the expression language's
    // generator before anything draws from them, so that a run can be
    // repeated exactly; unset leaves both as they are.
    std::optional<std::uint32_t> seed = {};
    // A tool's own preset folder, first preset and pace of changes.
    StartOptions options = {};
    // Called during start() once the output surface exists, before the
    // engine comes up, with the surface's share handle: the plug-in hands it
    // to the host side then, so the host can open the surface while the
    // engine still starts.
    std::function<void(gfx::SharedHandle)> outputReady = {};
    // The host's EGL display, when the host handed its device over before start():
    // the loop's device is made on it, so the host opens the output surface as an
    // EGLImage and no frame is copied between the two. Null, or a display where no
    // context can be made: a display of the loop's own, and the host side gets a copy
    // of each frame.
    void* hostDisplay = nullptr;
    // Whether another device opens the output surface (the plug-in's host
    // side). Without it the frame is drawn straight into output(), and a turn
    // only flushes the GPU work instead of waiting for it: a loop whose frames
    // are read back on its own device (offline renders) then reads frame N
    // back while the rasteriser still works and the CPU prepares frame N + 1.
    // Its own device's reads wait for the drawing they depend on, and
    // outputReady is not called.
    bool shareOutput = true;
    // Waits for the preset scan to list the whole folder before start()
    // returns. Lockstep runs want this: a change chosen while the scan still
    // runs would depend on how far the scan got in real time.
    bool waitForWholePresetList = false;
    // Watches the wall time of frames (host/frame_watchdog.h) and leaves a
    // preset whose frames keep taking too long. Only where time is real: a
    // lockstep run must not depend on it.
    bool watchdog = false;
};

// What the host asked for since the last turn.
struct RenderRequests {
    bool cut = false;
    bool fade = false;
    // The speed parameter changed: the new time between presets in seconds.
    std::optional<float> switchSeconds = {};
    // The host side can show frames; without it no frame is rendered.
    bool hostReady = false;
};

class RenderLoop {
  public:
    // Blend time of a fade the host asks for; a cut has none.
    static constexpr float kFadeSeconds = 2.0f;

    // The engine's clock source becomes `clock` at start(); frames analyse
    // the blocks `audio` hands over.
    RenderLoop(CPlugin& engine, ClockSource& clock, AudioIntake& audio);
    ~RenderLoop();
    RenderLoop(const RenderLoop&) = delete;
    RenderLoop& operator=(const RenderLoop&) = delete;

    // Start-up. False when a step fails: error() says which and why, and
    // everything made so far has been released again.
    bool start(const RenderLoopConfig& config);
    // One turn of the loop. True when a frame was rendered.
    bool turn(const RenderRequests& requests);
    // Shut-down: the engine first, then the device objects. Does nothing
    // when not started.
    void stop();

    bool running() const { return running_; }
    // Whether the device is on the display of config.hostDisplay.
    bool onHostDisplay() const { return onHostDisplay_; }
    const std::string& error() const { return error_; }

    // Valid between start() and stop().
    gfx::Device& device() { return *device_; }
    const gfx::Texture& output() const { return shareOutput_ ? output_ : frame_; }
    CPlugin& engine() { return engine_; }
    // The host-visible name of the preset the engine last loaded.
    const char* presetName() const { return presetName_ ? presetName_ : ownPresetName_; }

    // GL objects still alive when the last device was released: 0 after a
    // clean shut-down or failed start.
    int liveObjectsAtRelease() const { return liveObjectsAtRelease_; }

  private:
    void bindOutput();
    void releaseDevice();
    void watchOver(double frameSeconds);

    CPlugin& engine_;
    ClockSource& clock_;
    AudioIntake& audio_;
    std::unique_ptr<gfx::Device> device_;
    gfx::Texture depth_;
    gfx::Texture frame_;   // what the engine draws into
    gfx::Texture output_;  // the shared surface: each whole frame, copied
    bool shareOutput_ = true;
    char* presetName_ = nullptr;
    char ownPresetName_[kHostPresetNameSize] = {};
    std::string error_;
    bool running_ = false;
    bool onHostDisplay_ = false;
    int liveObjectsAtRelease_ = 0;
    std::optional<FrameWatchdog> watchdog_;
};

}  // namespace vortelle

// The engine object: the visualiser proper on top of the shell. It owns the
// settings, the engine stage of the sound analysis, the preset library and
// switcher, the engine shader texts, every device resource and the engine
// lock, and draws one frame per frame step.
//
// Bring-up on the thread that owns the device:
//
//     CPlugin engine;
//     gfx::Device device;  // current on this thread
//     if (!engine.bringUp(device, dataFolder, hostPresetName, 1280, 720)) stop();
//     while (running) engine.frameStep(block);
//     engine.shutDown();
//
// Tools that only analyse audio run frames without a device: initShell(),
// createDisplayRecord() and setupShellTransform(), then frameStep().
//
// There is one process-wide instance for the plug-in (enginePlugin()); tests
// and tools make their own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/engine_settings.h"
#include "engine/frequency_transform.h"
#include "engine/plugin_shell.h"
#include "engine/start_options.h"
#include "gpu/device_resources.h"
#include "gpu/shader_record.h"
#include "gpu/shader_sources.h"
#include "gpu/shader_worker.h"
#include "gpu/texture_cache.h"
#include "platform/gfx/gfx.h"
#include "preset/blend_pattern.h"
#include "preset/preset_scan.h"
#include "preset/preset_state.h"
#include "preset/preset_switch.h"
#include "render/driver_warm_up.h"
#include "render/frame.h"
#include "render/render_context.h"

namespace vortelle {

class CPlugin final : public CPluginShell {
  public:
    CPlugin();
    ~CPlugin() override;

    void resetDisplayOption() override;
    void setDefaults() override;
    void validateSettings() override;
    void reservedSlot() override;
    bool loadShaderSources() override;
    void releaseResources() override;
    bool allocateDeviceResources() override;
    void releaseDeviceResources(int flags) override;
    void renderFrame(int flags) override;

    // The engine's part of the render thread's start-up, in order: shell
    // initialisation, display record and render context on `device`, shell
    // transform, shader sources, device resources (which choose the first
    // preset). False when a step fails; what was made so far is then taken
    // down again. The device must stay current on this thread until
    // shutDown().
    bool bringUp(gfx::Device& device, const std::string& dataFolder, char* presetName,
                 std::int32_t renderWidth, std::int32_t renderHeight);
    // The reverse, after the render loop has ended. Leaves no device object.
    void shutDown();

    // A preset change the host asked for (cut: blend time 0, fade: 2 s),
    // chosen from the library under the engine lock. False when no preset is
    // listed. Not to be called while holding the lock.
    bool changePreset(float blendTime);

    // The frame watchdog's steps (host/frame_watchdog.h), on the render
    // thread between frames. The first draws the current preset with the
    // engine's fallback warp and composite shaders; false when it draws no
    // shader of its own, so nothing changed. The second leaves it for the
    // next preset, which the automatic choice takes from now on instead of
    // it. Not to be called while holding the engine lock.
    bool useFallbackShadersForCurrentPreset();
    void leaveCurrentPreset();

    EngineSettings settings;
    // Applied at every start right after the defaults; empty by default.
    StartOptions startOptions;

    // Frames completed by renderFrame().
    std::int32_t renderedFrameCount = 0;
    // What the frame sequence keeps between frames: the time preset time counts
    // from, the frame's random numbers, the snap point and the blur requests.
    FrameState frameState;

    // The preset list (shared with the scan thread under the engine lock) and
    // the preset roles, the pending load and the switch schedule.
    PresetLibrary library;
    PresetSwitcher switcher;

    // Read from the data folder once per bring-up.
    EngineShaderTexts shaderTexts;
    // What allocateDeviceResources() made; empty while there is no device.
    DeviceResources resources;
    TextureCache textureCache;
    // The compiled warp and composite shaders of the three preset slots that
    // the switcher rotates with the states (currentShaders, previousShaders,
    // pendingShaders index this).
    std::array<PresetShaders, 3> presetShaders;

    // Why the last allocation failed (which shader, which texture), for tools.
    const std::string& lastError() const { return lastError_; }

    // Read with the engine lock held, or while no preset scan runs.
    const std::string& presetFolder() const VORTELLE_NO_THREAD_SAFETY_ANALYSIS {
        return library.presetFolder;
    }
    const std::string& engineDataFolder() const { return library.pluginFolder; }

    // Held for each whole frame, around host-requested preset changes and by
    // the preset scan while it publishes the list (it lives in the library,
    // beside the list it guards).
    Mutex& engineLock() VORTELLE_RETURN_CAPABILITY(library.engineLock) {
        return library.engineLock;
    }

    gfx::Device* device() { return device_; }
    // The thread that compiles the shaders of blended changes; null when the
    // start options ask for none or its device could not be made.
    ShaderWorker* shaderWorker() { return shaderWorker_.get(); }
    // The engine stage's sound transform: set up at start, released at shut-down.
    const FrequencyTransform& engineTransform() const { return engineTransform_; }
    // Null without a device (analysis-only runs).
    RenderContext* renderContext();
    // What the engine draws out of sight for its driver (render/driver_warm_up.h).
    const DriverWarmUp& driverWarmUp() const { return warmUp_; }

    // The warp mesh's per-vertex records as the blend patterns write them.
    BlendMesh blendMesh();
    // What preset loading and the preset programs see of the engine now.
    PresetFrameInputs presetFrameInputs() const;

  private:
    // Ties to the render, shader and preset layers (plugin_hooks.cpp).
    bool createRenderContext();
    void unbindShaderResources();
    void destroyRenderContext();
    void resetRenderState();
    void drawFrame();
    void installPresetShaderHooks();
    void compilePresetSlot(int slot, PresetState& state, bool incremental);
    PresetShaderEnvironment presetShaderEnvironmentNow();
    BackgroundShaderEnvironment backgroundShaderEnvironment();
    bool pollBackgroundShaders(int slot);
    void startShaderWorker();
    void applyStartOptions();
    void choosePresetAtStart();
    void recompileCurrentPresetShaders();

    FrequencyTransform engineTransform_;
    gfx::Device* device_ = nullptr;
    std::unique_ptr<ShaderWorker> shaderWorker_;
    BackgroundPresetShaders backgroundShaders_;
    DriverWarmUp warmUp_;
    std::string lastError_;
};

// The plug-in's engine object, constructed on first use and kept for the
// life of the process.
CPlugin& enginePlugin();

}  // namespace vortelle

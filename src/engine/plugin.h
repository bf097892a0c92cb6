// The engine object: the visualiser proper on top of the shell. It owns the
// settings, the engine stage of the sound analysis, the preset bookkeeping
// and the engine lock, and draws one frame per frame step. The work of the
// preset, shader and device layers is reached through the hooks declared at
// the end (plugin_hooks.cpp), which those layers fill in.
//
// There is one process-wide instance for the plug-in (enginePlugin()); tests
// and tools make their own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "engine/engine_settings.h"
#include "engine/frequency_transform.h"
#include "engine/plugin_shell.h"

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
    // initialisation, display record and render context, shell transform,
    // shader sources, device resources. False when a step fails; what was
    // made so far is then taken down again.
    bool bringUp(const std::string& dataFolder, char* presetName, std::int32_t renderWidth,
                 std::int32_t renderHeight);
    // The reverse, after the render loop has ended.
    void shutDown();

    EngineSettings settings;

    // Frames completed by renderFrame().
    std::int32_t renderedFrameCount = 0;

    // Preset bookkeeping the frame sequence and the preset loader share.
    float nextPresetTime = -1.0f;
    float timeBase = 0.0f;
    float presetStartTime = 0.0f;
    std::int32_t pendingStage = 0;
    std::int32_t presetCount = 0;
    std::int32_t firstPresetIndex = 0;
    std::int32_t currentPresetIndex = -1;

    const std::string& presetFolder() const { return presetFolder_; }
    const std::string& engineDataFolder() const { return engineDataFolder_; }

    // Held for each whole frame, around host-requested preset changes and by
    // the preset scan while it publishes the list.
    std::mutex& engineLock() { return engineLock_; }

  private:
    // Hooks for the preset, shader and device layers (plugin_hooks.cpp).
    bool createRenderContext();
    void unbindShaderResources();
    void destroyRenderContext();
    void resetPresetStates();
    bool loadEngineShaderFiles();
    void stopPresetScan();
    bool createDeviceObjects();
    void releaseDeviceObjects(int flags);
    void resetRenderState();
    void drawFrame();
    void advancePendingLoad();

    FrequencyTransform engineTransform_;
    std::string presetFolder_;
    std::string engineDataFolder_;
    std::mutex engineLock_;
};

// The plug-in's engine object, constructed on first use and kept for the
// life of the process.
CPlugin& enginePlugin();

}  // namespace vortelle

// Settings, bring-up slots and the frame of the engine object.
#include "engine/plugin.h"

#include <algorithm>

#include "engine/sound_analysis.h"

namespace vortelle {

CPlugin::CPlugin() = default;

CPlugin::~CPlugin() = default;

void CPlugin::resetDisplayOption() {}

void CPlugin::setDefaults() {
    settings = EngineSettings{};
    resetPresetStates();
    nextPresetTime = -1.0f;
    timeBase = 0.0f;
    presetStartTime = 0.0f;
    pendingStage = 0;
    renderedFrameCount = 0;
    presetCount = 0;
    firstPresetIndex = 0;
    currentPresetIndex = -1;
    engineTransform_.setup(1.0f);
    sound.resetEngineStage();
    presetFolder_ = dataFolder() + "presets/";
    engineDataFolder_ = dataFolder();
}

void CPlugin::validateSettings() {
    EngineSettings& s = settings;
    s.textureWidth = s.textureSize;
    s.textureHeight = s.textureSize;
    s.texturePowerOfTwo = s.textureSize == -2;
    s.textureSameAsOutput = s.textureSize == -1;

    // The mesh keeps a 4:3 cell shape; gridY follows the unclamped gridX.
    s.gridY = s.gridX * 3 / 4;
    s.gridX = std::min(s.gridX, 192);
    s.gridY = std::min(s.gridY, 144);

    // Written as negations so that a NaN is corrected too.
    if (!(s.randomExtraTime >= 0.0f)) s.randomExtraTime = 0.0f;
    if (!(s.timeBetweenPresets >= 0.1f)) s.timeBetweenPresets = 0.1f;
}

void CPlugin::reservedSlot() {}

bool CPlugin::loadShaderSources() {
    // The engine lock lives as long as the object, so there is nothing to
    // create here; a frame can never find it missing.
    if (!loadEngineShaderFiles()) return false;
    resetPresetStates();
    return true;
}

void CPlugin::releaseResources() { stopPresetScan(); }

bool CPlugin::allocateDeviceResources() { return createDeviceObjects(); }

void CPlugin::releaseDeviceResources(int flags) { releaseDeviceObjects(flags); }

void CPlugin::renderFrame(int) {
    std::lock_guard<std::mutex> hold(engineLock_);
    resetRenderState();
    runEngineStage(sound, engineTransform_, clock.fps, clock.frameCount);
    drawFrame();
    ++renderedFrameCount;
    if (pendingStage > 0) advancePendingLoad();
}

bool CPlugin::bringUp(const std::string& dataFolder, char* presetName, std::int32_t renderWidth,
                      std::int32_t renderHeight) {
    initShell(dataFolder, presetName);
    createDisplayRecord(renderWidth, renderHeight);
    if (!createRenderContext()) {
        destroyDisplayRecord();
        return false;
    }
    setupShellTransform(1.0f);
    if (!loadShaderSources() || !allocateDeviceResources()) {
        shutDown();
        return false;
    }
    return true;
}

void CPlugin::shutDown() {
    unbindShaderResources();
    releaseDeviceResources(1);
    releaseResources();
    releaseShellTransform();
    destroyRenderContext();
    destroyDisplayRecord();
}

CPlugin& enginePlugin() {
    static CPlugin plugin;
    return plugin;
}

}  // namespace vortelle

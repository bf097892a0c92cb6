// Settings, the nine slots, bring-up and shut-down of the engine object.
#include "engine/plugin.h"

#include <algorithm>
#include <chrono>

#include "engine/sound_analysis.h"
#include "expr/builtins.h"
#include "support/data_folder.h"
#include "support/engine_random.h"

namespace vortelle {

CPlugin::CPlugin() { installPresetShaderHooks(); }

CPlugin::~CPlugin() = default;

void CPlugin::resetDisplayOption() {}

void CPlugin::setDefaults() {
    settings = EngineSettings{};
    frameState = FrameState{};
    renderedFrameCount = 0;
    engineTransform_.setup(1.0f);
    sound.resetEngineStage();

    // A new start lists the folder afresh: the counts start at 0, so a list
    // kept from an earlier start could never be chosen from again. A scan
    // still running (a start without a shut-down) is stopped first, without
    // the lock, which it may be waiting for.
    if (library.scanThread.joinable()) stopPresetScan(library, std::chrono::milliseconds(0));
    {
        MutexLock hold(library.engineLock);
        library.presetList.clear();
        library.presetCount = 0;
        library.firstPresetIndex = 0;
        library.presetFolder = dataFolderPath(dataFolder(), DataFolderPart::presets);
        library.pluginFolder = dataFolder();
        library.scanComplete = false;
        library.firstPresetChosen = false;
    }
    resetPresetSwitcher(switcher);
    switcher.hostPresetName = presetNameBuffer();
    applyStartOptions();
}

void CPlugin::applyStartOptions() {
    const StartOptions& o = startOptions;
    if (o.seed) {
        seedEngineRandom(*o.seed);
        seedExprRand(*o.seed);
    }
    if (o.timeBetweenPresets) settings.timeBetweenPresets = *o.timeBetweenPresets;
    if (o.randomExtraTime) settings.randomExtraTime = *o.randomExtraTime;
    if (o.automaticChanges) settings.automaticChanges = *o.automaticChanges;
    if (!o.presetFolder.empty()) {
        MutexLock hold(library.engineLock);
        library.presetFolder = o.presetFolder;
        if (library.presetFolder.back() != '/') library.presetFolder += '/';
    }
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
    library.scanAbort = false;
    lastError_.clear();
    shaderTexts = EngineShaderTexts{};
    if (!readEngineShaderTexts(dataFolder(), shaderTexts)) {
        lastError_ = "cannot open " +
                     dataFolderPath(dataFolder(), DataFolderPart::engineFiles, "include.fx");
        return false;
    }
    // Presets without shaders of their own get them generated from these.
    switcher.templates = {shaderTexts.warpPs, shaderTexts.compPs};
    for (PresetState& state : switcher.states) state.resetToDefaults();
    return true;
}

void CPlugin::releaseResources() {
    // Never under the lock: the scan may be waiting for it to publish.
    stopPresetScan(library, std::chrono::milliseconds(1000));
}

bool CPlugin::allocateDeviceResources() {
    renderedFrameCount = 0;
    lastError_.clear();
    if (!device_) {
        lastError_ = "device resources need a device";
        return false;
    }
    DisplayRecord* display = displayRecord();
    textureCache.setDevice(device_);
    textureCache.settings = {.maxTextureCount = settings.maxTextureCount,
                             .maxTextureBytes = settings.maxTextureBytes};
    textureCache.forgetFileList();
    {
        MutexLock hold(library.engineLock);
        textureCache.setFolders(dataFolder(), library.presetFolder);
    }
    const DeviceAllocation in{
        .device = device_,
        .texts = &shaderTexts,
        .textureCache = &textureCache,
        .presetSwitchCount = switcher.presetSwitchCount,
        .renderWidth = display ? display->renderWidth : 0,
        .renderHeight = display ? display->renderHeight : 0,
        .textureSize = settings.textureSize,
        .shaderLevelLimit = settings.shaderLevelLimit,
        .gridX = settings.gridX,
        .gridY = settings.gridY,
        .firstPresetChosen = &library.firstPresetChosen,
        .compileCurrentPresetShaders = [this] { recompileCurrentPresetShaders(); },
        .chooseFirstPreset = [this] { choosePresetAtStart(); },
        .errors = &lastError_,
        .readCounter =
            [this] {
                std::int64_t ticks = 0;
                clockSource().readCounter(ticks);
                return static_cast<std::uint64_t>(ticks);
            },
    };
    warmUp_.afterAllocation();
    return vortelle::allocateDeviceResources(in, resources);
}

void CPlugin::releaseDeviceResources(int) {
    vortelle::releaseDeviceResources(
        resources, textureCache,
        {.finishPendingLoad = [this] { finishPendingLoad(switcher, blendMesh(), clock.time); },
         .releasePresetShaders =
             [this] {
                 for (PresetShaders& shaders : presetShaders) shaders.release();
             }});
    lastError_.clear();
}

// Engine sound, the frame's drawing, pending load (render/frame.h has the
// whole order).
void CPlugin::renderFrame(int) {
    MutexLock hold(library.engineLock);
    resetRenderState();
    runEngineStage(sound, engineTransform_, clock.fps, clock.frameCount);
    drawFrame();
    ++renderedFrameCount;
    if (switcher.pendingStage > 0) advancePendingLoad(switcher, blendMesh(), clock.time);
}

bool CPlugin::bringUp(gfx::Device& device, const std::string& dataFolder, char* presetName,
                      std::int32_t renderWidth, std::int32_t renderHeight) {
    initShell(dataFolder, presetName);
    device_ = &device;
    createDisplayRecord(renderWidth, renderHeight);
    if (!createRenderContext()) {
        destroyRenderContext();
        destroyDisplayRecord();
        return false;
    }
    setupShellTransform(1.0f);
    startShaderWorker();
    if (!loadShaderSources() || !allocateDeviceResources()) {
        // Keep the reason past the release, which forgets it.
        const std::string reason = lastError_;
        shutDown();
        lastError_ = reason;
        return false;
    }
    return true;
}

void CPlugin::shutDown() {
    unbindShaderResources();
    releaseDeviceResources(1);
    // After the release, so that what the worker still holds goes here.
    shaderWorker_.reset();
    releaseResources();
    releaseShellTransform();
    engineTransform_.release();
    destroyRenderContext();
    destroyDisplayRecord();
}

bool CPlugin::changePreset(float blendTime) {
    MutexLock hold(library.engineLock);
    return chooseNextPreset(library, switcher, blendTime, presetFrameInputs());
}

bool CPlugin::useFallbackShadersForCurrentPreset() {
    MutexLock hold(library.engineLock);
    PresetShaders& shaders = presetShaders[size_t(switcher.currentShaders)];
    const EngineShaders& fallbacks = resources.engineShaders;
    bool changed = false;
    if (shaders.warp.compiled() && shaders.warp.pixelShader != fallbacks.warpPs.pixelShader) {
        shaders.warp.shareFrom(fallbacks.warpPs);
        changed = true;
    }
    if (shaders.comp.compiled() && shaders.comp.pixelShader != fallbacks.compPs.pixelShader) {
        shaders.comp.shareFrom(fallbacks.compPs);
        changed = true;
    }
    return changed;
}

void CPlugin::leaveCurrentPreset() {
    {
        MutexLock hold(library.engineLock);
        switcher.skippedPresets.insert(switcher.currentPresetPath);
    }
    changePreset(0.0f);
}

CPlugin& enginePlugin() {
    static CPlugin plugin;
    return plugin;
}

}  // namespace vortelle

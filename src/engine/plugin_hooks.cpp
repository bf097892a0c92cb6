// The engine object's ties to the render, shader and preset layers: the
// render context on the caller's device, the preset shader work the switcher
// hands back to the engine, the first preset of a start, and what the preset
// layer sees of the engine. The frame sequence itself is drawFrame().
#include <span>

#include "engine/plugin.h"

namespace vortelle {

namespace {

PresetShaderSource presetShaderSource(const PresetState& state) {
    return {.warpText = state.warpShaderText,
            .compText = state.compShaderText,
            .warpVersion = state.warpShaderVersion,
            .compVersion = state.compShaderVersion};
}

}  // namespace

bool CPlugin::createRenderContext() {
    DisplayRecord* display = displayRecord();
    if (!device_ || !display || !device_->valid()) return false;
    display->renderContext = std::make_unique<RenderContext>(*device_, device_->context());
    return display->renderContext->create();
}

void CPlugin::unbindShaderResources() {
    RenderContext* context = renderContext();
    if (!context) return;
    for (int slot = 0; slot < gfx::Context::kTextureSlots; ++slot) {
        context->context().setTexture(slot, nullptr);
    }
}

void CPlugin::destroyRenderContext() {
    if (DisplayRecord* display = displayRecord()) display->renderContext.reset();
    textureCache.setDevice(nullptr);
    device_ = nullptr;
}

RenderContext* CPlugin::renderContext() {
    DisplayRecord* display = displayRecord();
    return display ? display->renderContext.get() : nullptr;
}

// Analysis-only runs have no render context; the clock and the sound
// analysis still run there.
void CPlugin::resetRenderState() {
    if (RenderContext* context = renderContext()) context->resetState();
}

// The frame sequence, on this engine's fields. Without a render context only the
// steps before drawing run (schedule, waveform, per-frame programs).
void CPlugin::drawFrame() {
    const DisplayRecord* display = displayRecord();
    Frame frame{
        .time = clock.time,
        .fps = clock.fps,
        .frameCount = clock.frameCount,
        .renderedFrameCount = renderedFrameCount,
        .schedule = {.autoBlendTime = settings.autoBlendTime,
                     .timeBetweenPresets = settings.timeBetweenPresets,
                     .randomExtraTime = settings.randomExtraTime,
                     .automaticChanges = settings.automaticChanges},
        .sound = {.waveL = sound.waveL,
                  .waveR = sound.waveR,
                  .specL = sound.specL,
                  .specR = sound.specR,
                  .drawWaveL = sound.drawWaveL,
                  .drawWaveR = sound.drawWaveR,
                  .engineSpec = sound.engineSpec,
                  .trebleImmediate = sound.bandImm[2]},
        .switcher = &switcher,
        .presetShaders = &presetShaders,
        .resources = &resources,
        .context = device_ ? renderContext() : nullptr,
        .outputWidth = display ? display->renderWidth : 1,
        .outputHeight = display ? display->renderHeight : 1,
        .state = &frameState,
        .hooks = {.presetInputs = [this] { return presetFrameInputs(); },
                  .startAutomaticChange =
                      [this](float blendTime) {
                          // The engine lock is held for the whole frame already.
                          library.engineLock.assertHeld();
                          chooseNextPreset(library, switcher, blendTime, presetFrameInputs());
                      }},
        .warmUp = &warmUp_,
    };
    vortelle::drawFrame(frame);
}

// Every path that compiles runs under the engine lock (the frame, the
// host's and the start's preset choice, a second allocation), so the hooks
// may read the preset folder that the scan publishes.
void CPlugin::installPresetShaderHooks() {
    switcher.hooks.release = [this](int slot) {
        warmUp_.slotReleased(slot);
        backgroundShaders_.forget(slot);
        presetShaders.at(slot).release();
    };
    switcher.hooks.compileBoth = [this](int slot, PresetState& state) {
        compilePresetSlot(slot, state, false);
    };
    switcher.hooks.compileNext = [this](int slot, PresetState& state) {
        compilePresetSlot(slot, state, true);
    };
    switcher.hooks.startInBackground = [this](int slot, PresetState& state) {
        if (!device_ || !shaderWorker_) return false;
        warmUp_.backgroundStarted();
        return backgroundShaders_.start(shaderWorker_.get(), slot, presetShaderEnvironmentNow(),
                                        presetShaderSource(state));
    };
    switcher.hooks.pollBackground = [this](int slot) { return pollBackgroundShaders(slot); };
    switcher.hooks.abandonBackground = [this](int slot) {
        backgroundShaders_.abandon(backgroundShaderEnvironment(), presetShaders, slot);
    };
}

// At the end of each frame of a pending change whose shaders the worker compiles: true
// once they are ready to draw and, where the driver needs it, primed on the render
// context (DriverWarmUp::afterHandover).
bool CPlugin::pollBackgroundShaders(int slot) {
    const BackgroundShaderEnvironment env = backgroundShaderEnvironment();
    RenderContext* context = device_ ? renderContext() : nullptr;
    const PresetShaders& shaders = presetShaders.at(size_t(slot));
    const bool lockstep =
        startOptions.shaderWorker == ShaderWorkerUse::lockstep && shaderWorker_ != nullptr;
    // A lockstep run takes the worker's results on the switch frame only: taking
    // them binds the shaders' textures, and a random texture's pick draws from the
    // engine's generator, which every frame draws from too; taken whenever the
    // worker happened to finish, the pick and every draw after it would differ
    // from run to run.
    if (lockstep && switcher.pendingStage < kPendingSwitch) return false;
    if (!lockstep) {
        if (!backgroundShaders_.poll(shaderWorker_.get(), env, presetShaders, slot)) return false;
        return warmUp_.afterHandover(context, resources, shaders, slot);
    }
    // A lockstep run switches on its usual frame, however fast the worker is.
    if (!backgroundShaders_.waitUntilReady(*shaderWorker_, env, presetShaders, slot,
                                           kLockstepWorkerPatience)) {
        backgroundShaders_.abandon(env, presetShaders, slot);
    }
    warmUp_.atLockstepSwitch(context, resources, shaders);
    return true;
}

void CPlugin::startShaderWorker() {
    shaderWorker_.reset();
    if (startOptions.shaderWorker == ShaderWorkerUse::off || !device_) return;
    shaderWorker_ = std::make_unique<ShaderWorker>(*device_);
    if (!shaderWorker_->valid()) shaderWorker_.reset();
}

PresetShaderEnvironment CPlugin::presetShaderEnvironmentNow() {
    // Textures a preset names are also looked for beside the presets, and
    // the scan may have fallen back to another folder. (Preset shaders are
    // compiled from the switcher's hooks, which run under the engine lock.)
    if (textureCache.presetFolder() != presetFolder()) {
        textureCache.setFolders(dataFolder(), presetFolder());
    }
    return presetShaderEnvironment(resources, *device_, shaderTexts.include, textureCache,
                                   switcher.presetSwitchCount);
}

BackgroundShaderEnvironment CPlugin::backgroundShaderEnvironment() {
    BackgroundShaderEnvironment env;
    if (!device_) return env;
    env.shaders = presetShaderEnvironmentNow();
    env.warpVertexShader = resources.engineShaders.warpVs.vertexShader;
    env.compVertexShader = resources.engineShaders.compVs.vertexShader;
    if (RenderContext* context = renderContext()) {
        env.warmUpStates = warmUp_.workerWarmUps(*context, resources);
    }
    return env;
}

void CPlugin::compilePresetSlot(int slot, PresetState& state, bool incremental) {
    if (!device_) return;
    compilePresetShaders(presetShaderEnvironmentNow(), presetShaderSource(state),
                         presetShaders.at(slot), incremental);
}

void CPlugin::choosePresetAtStart() {
    // The scan rates presets by the shader versions this device can run.
    library.shaderLevel = resources.shaderLevel;
    const std::string& chosen = startOptions.firstPreset;
    if (chosen.empty() || library.firstPresetChosen) {
        // Takes the lock itself, after the wait for the first entries.
        chooseFirstPreset(library, switcher, presetFrameInputs());
        return;
    }
    // The list is still wanted for later changes, but not waited for.
    startPresetScan(library);
    MutexLock hold(library.engineLock);
    loadPreset(switcher, chosen, 0.0f, presetFrameInputs());
    library.firstPresetChosen = true;
}

void CPlugin::recompileCurrentPresetShaders() {
    MutexLock hold(library.engineLock);
    compilePresetSlot(switcher.currentShaders, *switcher.currentState, false);
}

BlendMesh CPlugin::blendMesh() {
    MeshArrays& mesh = resources.mesh;
    return BlendMesh{.perVertex = std::span<float>(mesh.aux),
                     .columns = mesh.gridX,
                     .rows = mesh.gridY,
                     .aspectX = resources.aspectX,
                     .aspectY = resources.aspectY};
}

PresetFrameInputs CPlugin::presetFrameInputs() const {
    PresetFrameInputs in;
    in.engineTime = clock.time;
    in.time = static_cast<double>(clock.time) - frameState.timeBase;
    in.fps = clock.fps;
    in.frame = clock.frameCount;
    const double span = static_cast<double>(switcher.nextPresetTime) - switcher.presetStartTime;
    // Until the next change is scheduled there is no share of the way to it.
    in.progress = span > 0.0 ? (clock.time - switcher.presetStartTime) / span : 0.0;
    in.bass = sound.bass;
    in.mid = sound.mid;
    in.treb = sound.treb;
    in.bassAtt = sound.bass_att;
    in.midAtt = sound.mid_att;
    in.trebAtt = sound.treb_att;
    in.meshX = settings.gridX;
    in.meshY = settings.gridY;
    in.pixelsX = resources.textureWidth;
    in.pixelsY = resources.textureHeight;
    in.aspectX = resources.aspectX;
    in.aspectY = resources.aspectY;
    return in;
}

}  // namespace vortelle

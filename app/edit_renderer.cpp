// The edit window's engine thread.
#include "edit_renderer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>

#include "edit_watcher.h"
#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "gpu/texture_cache.h"
#include "host/render_loop.h"
#include "preset/preset_scan.h"
#include "preset/preset_switch.h"
#include "preset_faults.h"
#include "support/thread_safety.h"

namespace vortelle::app {

namespace {

namespace fs = std::filesystem;

// How long the thread rests between looks at its requests while paused.
constexpr auto kPausedRest = std::chrono::milliseconds(5);

std::string folderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

// The watcher's form of a path: its folder as given, a slash and its name.
std::string watchedForm(const std::string& path) {
    return joined(folderOf(path), fs::path(path).filename().string());
}

std::string nameOf(const std::string& path) { return fs::path(path).stem().string(); }

double modificationTime(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0.0;
    return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) * 1e-9;
}

const char* shaderUse(int version, const ShaderRecord& record, const ShaderRecord& fallback) {
    if (version <= 0 || !record.compiled()) return "none";
    return record.pixelShader == fallback.pixelShader ? "fallback" : "own";
}

// The file name without extension of an image file the engine can load, or
// an empty text for any other file.
std::string imageStem(const std::string& path) {
    const fs::path p(path);
    std::string extension = p.extension().string();
    if (extension.size() < 2) return {};
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : kImageExtensions) {
        if (extension.substr(1) == known) return p.stem().string();
    }
    return {};
}

}  // namespace

std::vector<std::string> presetsInFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(folder, e)) {
        const std::string name = entry.path().filename().string();
        if (hasPresetExtension(name) && entry.is_regular_file(e)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the thread keeps: the engine, its loop, the checks of saves and what
// it last drew.
struct EditRenderer::Engine {
    AudioIntake& intake;  // before the loop, which keeps a reference to it
    const EditRendererConfig& config;
    std::unique_ptr<CPlugin> engine = std::make_unique<CPlugin>();
    RenderLoop loop{*engine, monotonicClock(), intake};
    FileWatcher watcher;
    PresetChecker checker;

    std::string path;  // the file followed
    std::string drawnName;
    double drawnFileTime = 0;
    std::vector<std::string> errors;  // of the followed file as last read
    int reloads = 0;
    bool reloadWasStep = false;

    Engine(AudioIntake& audio, const EditRendererConfig& c)
        : intake(audio),
          config(c),
          path(c.presetPath),
          drawnName(nameOf(path)),
          drawnFileTime(modificationTime(path)) {}

    // Checks the followed file and, with `load`, loads it as a hard cut when
    // nothing in it keeps it from drawing. True when it was loaded.
    bool check(bool load) {
        const double fileTime = modificationTime(path);
        const PresetFaultList list = listPresetFaults(
            checker, path, presetCheckInputs(config.width, config.height, 60.0), config.dataFolder);
        errors.clear();
        if (!list.read) {
            errors.push_back("cannot read " + path + ": " + list.unreadable);
            return false;
        }
        bool drawable = true;
        for (const PresetFault& fault : list.faults) {
            errors.push_back(fault.text);
            drawable = drawable && fault.drawable;
        }
        // A texture the engine cannot have is shown, but does not keep the
        // save from drawing: the engine draws it all the same.
        if (!load || !drawable) return false;
        {
            MutexLock hold(engine->engineLock());
            loadPreset(engine->switcher, path, 0.0f, engine->presetFrameInputs());
        }
        drawnName = nameOf(path);
        drawnFileTime = fileTime;
        ++reloads;
        return true;
    }

    // Follows the next (or previous) preset of the folder, in name order.
    void step(bool next) {
        const std::vector<std::string> names = presetsInFolder(folderOf(path));
        if (names.empty()) return;
        const auto at = std::find(names.begin(), names.end(), fs::path(path).filename().string());
        const long count = long(names.size());
        long index = at == names.end() ? 0 : long(at - names.begin());
        index = (index + (next ? 1 : count - 1)) % count;
        path = joined(folderOf(path), names[size_t(index)]);
    }

    // Whether a file saved since the last look asks for a reload: the
    // followed preset, or an image it draws.
    bool savesAskForReload() {
        bool reload = false;
        for (const std::string& saved : watcher.savedFiles()) {
            if (saved == watchedForm(path)) reload = true;
            const std::string stem = imageStem(saved);
            if (stem.empty()) continue;
            // A changed image is read again when the preset is loaded again,
            // and one that was missing may be there now.
            if (engine->textureCache.releaseFileTexture(stem) || !errors.empty()) reload = true;
        }
        return reload;
    }

    LiveValues liveValues() const {
        const PresetState& state = *engine->switcher.currentState;
        const PresetShaders& shaders =
            engine->presetShaders[size_t(engine->switcher.currentShaders)];
        const EngineShaders& fallbacks = engine->resources.engineShaders;
        const PerFrameVariables& v = state.frameVars;
        auto cell = [](const double* c) { return c ? *c : 0.0; };
        LiveValues live;
        live.fps = engine->clock.fps;
        live.time = engine->clock.time;
        live.bass = cell(v.bass), live.mid = cell(v.mid), live.treb = cell(v.treb);
        live.bassAtt = cell(v.bass_att), live.midAtt = cell(v.mid_att);
        live.trebAtt = cell(v.treb_att);
        for (int i = 0; i < 8; ++i) live.q[i] = cell(v.q[size_t(i)]);
        live.warp = shaderUse(state.warpShaderVersion, shaders.warp, fallbacks.warpPs);
        live.comp = shaderUse(state.compShaderVersion, shaders.comp, fallbacks.compPs);
        return live;
    }
};

EditRenderer::EditRenderer() = default;

EditRenderer::~EditRenderer() { stop(); }

bool EditRenderer::start(const EditRendererConfig& config, std::string& error) {
    stop();
    startState_ = 0;
    running_ = true;
    thread_ = std::thread([this, config] { run(config); });
    while (startState_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (startState_ < 0) {
        error = startError_;
        stop();
        return false;
    }
    return true;
}

void EditRenderer::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void EditRenderer::request(Request request) {
    std::lock_guard hold(mutex_);
    requests_.push_back(request);
}

EditStatus EditRenderer::status() const {
    std::lock_guard hold(mutex_);
    return status_;
}

void EditRenderer::run(const EditRendererConfig& config) {
    Engine e(intake_, config);
    auto fail = [&](const std::string& why) {
        startError_ = why;
        startState_ = -1;
    };
    std::string error;
    if (!e.watcher.watchFolder(folderOf(e.path), error)) return fail(error);
    if (!e.checker.readEngineTexts(config.dataFolder, error)) return fail(error);
    const RenderLoopConfig loopConfig{
        .dataFolder = config.dataFolder,
        .renderWidth = config.width,
        .renderHeight = config.height,
        .options = {.presetFolder = folderOf(e.path),
                    .firstPreset = e.path,
                    .automaticChanges = false},
        .outputReady = [this](gfx::SharedHandle handle) { output_ = handle.value; },
        // An author waits for a slow preset rather than be shown another.
        .watchdog = false};
    if (!e.loop.start(loopConfig)) return fail(e.loop.error());
    e.checker.useDevice(e.loop.device());
    // Images the preset samples come from the textures folder or the preset's
    // own; without a textures folder only the preset's is watched.
    e.watcher.watchFolder(e.engine->textureCache.texturesFolder(), error);
    // The engine's first preset is the file itself, faults and all: there is
    // no good version yet to keep.
    e.check(false);
    startState_ = 1;

    bool paused = false;
    std::int64_t frames = 0, reloadFrame = -1;
    while (running_) {
        std::vector<Request> requests;
        {
            std::lock_guard hold(mutex_);
            requests.swap(requests_);
        }
        bool reload = false, stepped = false;
        for (const Request r : requests) {
            if (r == Request::reload) reload = true;
            if (r == Request::togglePause) paused = !paused;
            if (r == Request::previous || r == Request::next) {
                e.step(r == Request::next);
                reload = stepped = true;
            }
        }
        reload = e.savesAskForReload() || reload;
        // A step to another file loads it; only a save of the same file reloads.
        const bool loaded = reload && e.check(true);
        if (loaded) {
            e.reloadWasStep = stepped;
            reloadFrame = -1;
            std::fprintf(stderr, "%s %s\n", stepped ? "loaded" : "reloaded", e.drawnName.c_str());
        }

        // Paused, a load still draws one frame: the author sees the save.
        if (paused && !loaded) {
            std::this_thread::sleep_for(kPausedRest);
        } else if (e.loop.turn({.hostReady = true})) {
            ++frames;
            if (reloadFrame < 0) reloadFrame = frames;
        }

        const LiveValues live = e.liveValues();
        std::lock_guard hold(mutex_);
        status_ = {.presetPath = e.path,
                   .drawnName = e.drawnName,
                   .errors = e.errors,
                   .live = live,
                   .paused = paused,
                   .frames = frames,
                   .reloads = e.reloads,
                   .reloadFrame = reloadFrame,
                   .reloadWasStep = e.reloadWasStep,
                   .reloadFileTime = e.drawnFileTime};
    }
    e.loop.stop();
}

}  // namespace vortelle::app

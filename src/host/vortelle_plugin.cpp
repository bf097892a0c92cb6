// The plug-in's slots, its parameters and its render thread.
#include "host/vortelle_plugin.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "engine/clock_source.h"
#include "engine/plugin.h"
#include "host/render_loop.h"
#include "platform/os/threads.h"
#include "support/data_folder.h"

namespace vortelle {

namespace {

// One plug-in object at a time drives the process-wide engine; a second
// object's load is refused while the first one's render thread runs.
std::atomic<bool> engineTaken{false};

// Size of the host's folder answer.
constexpr int kHostFolderSize = 260;

struct ParameterDeclaration {
    std::int32_t kind;
    std::int32_t identifier;
    const char* label;
    const char* shortName;
};

void copyText(char* buffer, std::size_t size, const char* text) {
    if (!buffer || size == 0) return;
    const std::size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

CVortellePlugin* self(IHdxPluginVideoFx8* object) { return static_cast<CVortellePlugin*>(object); }

// Every slot goes through here: an exception becomes a result code.
template <typename Operation>
HdxResult guarded(Operation operation) noexcept {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return HDX_E_OUTOFMEMORY;
    } catch (...) {
        return HDX_E_UNEXPECTED;
    }
}

}  // namespace

const IHdxPluginVideoFx8Vtbl CVortellePlugin::kTable = {
    {
        [](IHdxPluginVideoFx8* p) { return guarded([p] { return self(p)->load(); }); },
        [](IHdxPluginVideoFx8* p, HdxPluginInfo* info) {
            return guarded([p, info] { return self(p)->getPluginInfo(info); });
        },
        [](IHdxPluginVideoFx8* p) { return guarded([p] { return self(p)->release(); }); },
        [](IHdxPluginVideoFx8* p, std::uint32_t flags) {
            return guarded([p, flags] { return self(p)->destroy(flags); });
        },
        [](IHdxPluginVideoFx8* p, std::int32_t id) {
            return guarded([p, id] { return self(p)->parameterChanged(id); });
        },
        [](IHdxPluginVideoFx8* p, std::int32_t id, char* buffer, std::int32_t size) {
            return guarded([=] { return self(p)->parameterText(id, buffer, size); });
        },
        [](IHdxPluginVideoFx8*, void*) { return HDX_E_NOTIMPL; },
    },
    [](IHdxPluginVideoFx8*) { return HDX_OK; },
    [](IHdxPluginVideoFx8*) { return HDX_OK; },
    [](IHdxPluginVideoFx8* p) { return guarded([p] { return self(p)->draw(); }); },
    [](IHdxPluginVideoFx8* p) { return guarded([p] { return self(p)->deviceInit(); }); },
    [](IHdxPluginVideoFx8* p) { return guarded([p] { return self(p)->deviceClose(); }); },
    [](IHdxPluginVideoFx8* p, const float* buffer, std::int32_t count) {
        return guarded([=] { return self(p)->audioSamples(buffer, count); });
    },
};

CVortellePlugin::CVortellePlugin() : IHdxPluginVideoFx8{&kTable, nullptr, 0, nullptr} {}

CVortellePlugin::~CVortellePlugin() { stopRenderThread(); }

HdxResult CVortellePlugin::load() {
    // Nothing restarts a render thread: a second load needs a new object.
    if (threadLaunched_) return HDX_E_UNEXPECTED;
    static const ParameterDeclaration kDeclarations[] = {
        {HDX_PARAM_BUTTON, HDX_VORTELLE_CUT, "Cut Now", "CUT"},
        {HDX_PARAM_BUTTON, HDX_VORTELLE_FADE, "Fade Now", "FAD"},
        {HDX_PARAM_SLIDER, HDX_VORTELLE_SPEED, "Change Speed", "INT"},
        {HDX_PARAM_TEXT, HDX_VORTELLE_PRESET_NAME, "Preset Name", "NAME"},
        {HDX_PARAM_RADIO, HDX_VORTELLE_RESOLUTION_SD, "SD", "SD"},
        {HDX_PARAM_RADIO, HDX_VORTELLE_RESOLUTION_HD, "HD", "HD"},
        {HDX_PARAM_RADIO, HDX_VORTELLE_RESOLUTION_FHD, "FHD", "FHD"},
        {HDX_PARAM_RADIO, HDX_VORTELLE_RESOLUTION_4K, "4K", "4K"},
    };
    if (host && host->vtbl && host->vtbl->declareParameter) {
        for (const ParameterDeclaration& d : kDeclarations) {
            void* variable = &resolutionChoice;
            float byDefault = d.identifier == HDX_VORTELLE_RESOLUTION_HD ? 1.0f : 0.0f;
            switch (d.identifier) {
                case HDX_VORTELLE_CUT:
                    variable = &cutButton;
                    break;
                case HDX_VORTELLE_FADE:
                    variable = &fadeButton;
                    break;
                case HDX_VORTELLE_SPEED:
                    variable = &speedSlider;
                    byDefault = kDefaultSpeed;
                    break;
                case HDX_VORTELLE_PRESET_NAME:
                    variable = presetName;
                    byDefault = static_cast<float>(sizeof presetName);
                    break;
            }
            host->vtbl->declareParameter(host, variable, d.kind, d.identifier, d.label, d.shortName,
                                         byDefault);
        }
    }
    // The first turn of the render loop already sets the engine's pace.
    parameterChanged(HDX_VORTELLE_SPEED);
    speedChanged = true;
    switch (resolutionChoice) {
        case HDX_VORTELLE_RESOLUTION_SD:
            renderWidth = 720, renderHeight = 576;
            break;
        case HDX_VORTELLE_RESOLUTION_HD:
            renderWidth = 1280, renderHeight = 720;
            break;
        case HDX_VORTELLE_RESOLUTION_FHD:
            renderWidth = 1920, renderHeight = 1080;
            break;
        case HDX_VORTELLE_RESOLUTION_4K:
            renderWidth = 3840, renderHeight = 2160;
            break;
    }

    // A host that has its device already hands it over here: the render thread makes
    // its context on the host's display, and the host's draws sample the picture
    // itself instead of a copy of every frame. A device that comes only with device
    // initialisation is used as it comes, through a copy if it is on another display.
    hostDisplayAtLoad_ = hostDisplayNow();

    if (engineTaken.exchange(true)) return HDX_E_RESOURCE_UNAVAILABLE;
    ownsEngine_ = true;
    try {
        renderThread = std::thread([this] { renderThreadMain(); });
    } catch (const std::system_error&) {
        ownsEngine_ = false;
        engineTaken = false;
        return HDX_E_RESOURCE_UNAVAILABLE;
    }
    threadLaunched_ = true;
    return HDX_OK;
}

HdxResult CVortellePlugin::getPluginInfo(HdxPluginInfo* info) {
    if (!info) return HDX_E_POINTER;
    copyText(info->name, sizeof info->name, "Vortelle");
    copyText(info->author, sizeof info->author, "ZARQ");
    copyText(info->version, sizeof info->version, "3.00");
    info->flags = HDX_INFO_FLAGS_VORTELLE;
    return HDX_OK;
}

HdxResult CVortellePlugin::release() {
    // Waiting for the render thread on the render thread would never end.
    if (onRenderThread()) return HDX_E_DEADLOCK;
    deviceClose();
    stopRenderThread();
    return destroy(1);
}

HdxResult CVortellePlugin::destroy(std::uint32_t flags) {
    if (onRenderThread()) return HDX_E_DEADLOCK;
    stopRenderThread();
    if (flags & 1u) {
        delete this;
    } else {
        this->~CVortellePlugin();
    }
    return HDX_OK;
}

std::int32_t CVortellePlugin::switchSecondsFor(float slider) {
    const float product = -29.0f * slider;
    return 1 - static_cast<std::int32_t>(std::trunc(product));
}

std::string CVortellePlugin::dataFolderFor(const std::string& hostFolder) {
    // An empty answer (a failed query) is the root folder, as the header says,
    // never a folder relative to wherever the host happens to run.
    std::string folder = hostFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    folder += kPluginDataSubfolder;
    return folder;
}

HdxResult CVortellePlugin::parameterChanged(std::int32_t identifier) {
    switch (identifier) {
        case HDX_VORTELLE_CUT:
            if (cutButton == 1) {
                cutRequested = true;
                wakeRenderThread();
            }
            break;
        case HDX_VORTELLE_FADE:
            if (fadeButton == 1) {
                fadeRequested = true;
                wakeRenderThread();
            }
            break;
        case HDX_VORTELLE_SPEED: {
            // Values no slider gives (NaN, beyond the int range) change nothing.
            if (!(std::fabs(speedSlider) <= 1e6f)) break;
            const std::int32_t seconds = switchSecondsFor(speedSlider);
            if (seconds != switchSeconds) {
                switchSeconds = seconds;
                speedChanged = true;
                wakeRenderThread();
            }
            break;
        }
    }
    return HDX_OK;
}

HdxResult CVortellePlugin::parameterText(std::int32_t identifier, char* buffer, std::int32_t size) {
    if (identifier != HDX_VORTELLE_SPEED) return HDX_E_NOTIMPL;
    const char* text = speedSlider < 0.33f ? "Fast" : speedSlider < 0.66f ? "Medium" : "Slow";
    copyText(buffer, size > 0 ? static_cast<std::size_t>(size) : 0, text);
    return HDX_OK;
}

HdxResult CVortellePlugin::draw() {
    onThread(videoThread);
    // The host's name variable follows the engine on the host's own thread.
    if (publishedName_.sequence() != nameCopied_) nameCopied_ = publishedName_.read(presetName);
    // A start-up that failed after the host opened the surface leaves nothing
    // that renders into it; one still running has not rendered into it yet.
    if (!outputDrawer.isOpen() || !sharedHandle || !frameShown) return 1;
    void* texture = nullptr;
    const HdxHostVertex* vertices = nullptr;
    if (video && video->vtbl && video->vtbl->getTexture) {
        video->vtbl->getTexture(video, HDX_VIDEO_ENGINE, &texture, &vertices);
    }
    if (!vertices) return 1;
    outputDrawer.draw(vertices);
    return HDX_OK;
}

void* CVortellePlugin::hostDisplayNow() {
#ifdef _WIN32
    // A Direct3D 11 shared texture opens on any device: nothing to hand over.
    return nullptr;
#else
    void* device = nullptr;
    if (video && video->vtbl && video->vtbl->getDevice) {
        video->vtbl->getDevice(video, HDX_VIDEO_ENGINE_GL, &device);
    }
    return device ? static_cast<const HdxGlDevice*>(device)->eglDisplay : nullptr;
#endif
}

HdxResult CVortellePlugin::deviceInit() {
    onThread(videoThread);
    void* device = nullptr;
    if (video && video->vtbl && video->vtbl->getDevice) {
        video->vtbl->getDevice(video, HDX_VIDEO_ENGINE, &device);
    }
    hostDevice = static_cast<HostDevice*>(device);
    if (outputDrawer.isOpen()) {
        hostReady = false;
        outputDrawer.close();
    }
    if (!hostDevice) return 1;
    const gfx::SharedHandle handle = waitForSharedHandle();
    if (!handle) return 1;
    if (!outputDrawer.open(hostDevice, handle)) return 1;
    hostReady = true;
    wakeRenderThread();
    return HDX_OK;
}

HdxResult CVortellePlugin::deviceClose() {
    onThread(videoThread);
    hostReady = false;
    outputDrawer.close();
    hostDevice = nullptr;
    return HDX_OK;
}

HdxResult CVortellePlugin::audioSamples(const float* buffer, std::int32_t count) {
    if (!buffer) return 1;
    return audio.submit(buffer, count, sampleRate);
}

void CVortellePlugin::wakeRenderThread() { wake_.notify(); }

// The render thread records its id before it calls the host for the first time;
// until then (and without a thread) the id matches no thread.
bool CVortellePlugin::onRenderThread() const {
    return renderThreadId_.load() == std::this_thread::get_id();
}

void CVortellePlugin::stopRenderThread() {
    running = false;
    wakeRenderThread();
    if (renderThread.joinable()) renderThread.join();
    if (ownsEngine_) {
        ownsEngine_ = false;
        engineTaken = false;
    }
}

gfx::SharedHandle CVortellePlugin::waitForSharedHandle() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kSurfaceWaitMs);
    while (threadLaunched_ && !sharedHandle && !startupOver && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return gfx::SharedHandle{sharedHandle.load()};
}

void CVortellePlugin::renderThreadMain() {
    renderThreadId_ = std::this_thread::get_id();
    // Named for debuggers and tools that list a host's threads.
    os::setCurrentThreadName(kRenderThreadName);
    // The host may not terminate its answer; the copy is cut at the buffer.
    char folder[kHostFolderSize] = {};
    if (host && host->vtbl && host->vtbl->getString) {
        host->vtbl->getString(host, "get_hdx_folder", folder, kHostFolderSize);
    }
    folder[kHostFolderSize - 1] = '\0';
    const std::string dataFolder = dataFolderFor(folder);

    // The engine writes its preset name here, on this thread only; the host
    // gets it through publishedName_.
    char engineName[kHostPresetNameSize] = {};
    char namePublished[kHostPresetNameSize] = {};
    auto publishName = [&] {
        if (std::strcmp(engineName, namePublished) == 0) return;
        std::memcpy(namePublished, engineName, sizeof namePublished);
        publishedName_.publish(engineName);
    };

    RenderLoop loop(enginePlugin(), monotonicClock(), audio);
    const RenderLoopConfig config{
        .dataFolder = dataFolder,
        .renderWidth = renderWidth,
        .renderHeight = renderHeight,
        .presetName = engineName,
        .outputReady = [this](gfx::SharedHandle handle) { sharedHandle = handle.value; },
        .hostDisplay = hostDisplayAtLoad_,
        .watchdog = true};
    const bool started = loop.start(config);
    rendersOnHostDisplay = started && loop.onHostDisplay();
    if (!started) sharedHandle = 0;
    startupWorked = started;
    startupOver = true;
    if (!started) {
        renderLiveObjectsAtRelease = loop.liveObjectsAtRelease();
        return;
    }
    publishName();

    for (;;) {
        // Read before the flags: whatever a host thread sets after this moves
        // it on, so the wait below returns at once.
        const std::uint32_t seen = wake_.current();
        if (!running) break;
        RenderRequests requests;
        requests.cut = cutRequested.exchange(false);
        requests.fade = fadeRequested.exchange(false);
        if (speedChanged.exchange(false))
            requests.switchSeconds = static_cast<float>(switchSeconds);
        requests.hostReady = hostReady;
        if (loop.turn(requests)) frameShown = true;
        publishName();
        // Nothing to show: sleep until the host side is ready or asks for something.
        if (!requests.hostReady) wake_.waitWhile(seen);
    }
    loop.stop();
    renderLiveObjectsAtRelease = loop.liveObjectsAtRelease();
}

}  // namespace vortelle

// The plug-in object the host creates through DllGetClassObject and calls by
// slot (hdx_sdk.h): it declares the host's parameters, turns their changes
// into requests for the render thread, starts and stops that thread, takes
// the host's audio and draws the engine's picture into the host's frame.
//
// The object begins with the SDK's part (the table and the data the host fills
// in), so the pointer the host holds is the object itself. The table is
// kTable, whose entries call the member of the same name and catch every
// exception: nothing is ever thrown into the host.
//
// Threads: host threads call the slots. They reach the render thread only
// through the atomic flags and switchSeconds below, the audio intake's lock-free
// hand-over and the published preset name; the render thread owns the engine.
// The drawer and the host's preset-name variable belong to the thread that
// calls slots 9 to 11 (the host's video thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "host/audio_intake.h"
#include "host/output_drawer.h"
#include "host/published_text.h"
#include "host/wake_signal.h"
#include "preset/preset_switch.h"
#include "support/thread_safety.h"
#include "vortelle/hdx_sdk.h"

namespace vortelle {

struct CVortellePlugin : IHdxPluginVideoFx8 {
    static const IHdxPluginVideoFx8Vtbl kTable;

    // The speed slider's default: 16 seconds between presets.
    static constexpr float kDefaultSpeed = 0.52f;
    static constexpr std::int32_t kDefaultSwitchSeconds = 16;
    // How long device initialisation waits for the render thread to make its
    // output surface right after load.
    static constexpr int kSurfaceWaitMs = 5000;
    // The render thread's name, as the system lists it.
    static constexpr const char* kRenderThreadName = "vortelle-render";

    CVortellePlugin();
    ~CVortellePlugin();
    CVortellePlugin(const CVortellePlugin&) = delete;
    CVortellePlugin& operator=(const CVortellePlugin&) = delete;

    // The slots, in table order.
    HdxResult load();
    HdxResult getPluginInfo(HdxPluginInfo* info);
    HdxResult release();
    HdxResult destroy(std::uint32_t flags);
    HdxResult parameterChanged(std::int32_t identifier);
    HdxResult parameterText(std::int32_t identifier, char* buffer, std::int32_t size);
    HdxResult draw();
    HdxResult deviceInit();
    HdxResult deviceClose();
    HdxResult audioSamples(const float* buffer, std::int32_t count);

    // The speed slider's seconds between automatic preset changes.
    static std::int32_t switchSecondsFor(float slider);
    // The data folder under the host's folder; an empty answer means the root.
    static std::string dataFolderFor(const std::string& hostFolder);

    // The render loop runs while set; release clears it.
    std::atomic<bool> running{true};
    // The output surface's share handle, from the render thread's start-up;
    // 0 until then and after a failed start-up.
    std::atomic<std::uint64_t> sharedHandle{0};
    // The host's audio, as blocks for the engine (engineWave, collectWave,
    // window, byteScale and collectCount live in it).
    AudioIntake audio;
    // The thread that calls slots 9 to 11 (the host's video thread) owns the
    // drawing objects without a lock.
    ThreadRole videoThread;
    // The host's device, from device initialisation to device closing.
    HostDevice* hostDevice VORTELLE_GUARDED_BY(videoThread) = nullptr;
    OutputDrawer outputDrawer VORTELLE_GUARDED_BY(videoThread);

    // Parameter variables the host writes (their addresses are declared).
    std::int32_t cutButton = 0;
    std::int32_t fadeButton = 0;
    float speedSlider = kDefaultSpeed;
    char presetName[kHostPresetNameSize] = {};
    static_assert(kHostPresetNameSize == HDX_PRESET_NAME_SIZE,
                  "the engine's preset name buffer is the one the SDK header declares");
    std::int32_t resolutionChoice = 0;

    // Requests for the render thread, and whether the host side can show frames.
    std::atomic<std::int32_t> switchSeconds{kDefaultSwitchSeconds};
    std::atomic<bool> cutRequested{false};
    std::atomic<bool> fadeRequested{false};
    std::atomic<bool> speedChanged{false};
    std::atomic<bool> hostReady{false};

    // Fixed by load before the render thread starts.
    std::int32_t renderWidth = 1280;
    std::int32_t renderHeight = 720;

    std::thread renderThread;

    // Set when the render thread's start-up is over, whether it worked or not
    // (and when it ended): device initialisation stops waiting then.
    std::atomic<bool> startupOver{false};
    // The render thread's start-up worked and its GL objects, counted when it
    // shut down (for tests: 0 after a clean shut-down).
    std::atomic<bool> startupWorked{false};
    // Set by the render thread once a whole engine frame has reached the output
    // surface. Until then the surface holds no picture, and draw leaves the
    // host's frame as the host drew it.
    std::atomic<bool> frameShown{false};
    std::atomic<int> renderLiveObjectsAtRelease{-1};
    // Set by the render thread's start-up when its context is on the display of the
    // device the host handed over at load: the host then samples the engine's picture
    // itself, with no copy of each frame.
    std::atomic<bool> rendersOnHostDisplay{false};

  private:
    void renderThreadMain();
    // Lets the render thread see new flags now, if it waits.
    void wakeRenderThread();
    bool onRenderThread() const;
    // Clears running and joins the render thread, if one runs.
    void stopRenderThread();
    gfx::SharedHandle waitForSharedHandle();
    // The EGL display of the host's device, if the host has one now; null otherwise.
    void* hostDisplayNow();

    std::atomic<bool> threadLaunched_{false};
    std::atomic<std::thread::id> renderThreadId_{};
    // Bumped with every flag a host thread sets; the render thread waits on it.
    WakeSignal wake_;
    bool ownsEngine_ = false;
    // The display of the host's device at load, for the render thread's start-up.
    void* hostDisplayAtLoad_ = nullptr;
    // The engine's preset name as the render thread last published it, and
    // the publication the host's variable holds.
    PublishedText<kHostPresetNameSize> publishedName_;
    std::uint32_t nameCopied_ VORTELLE_GUARDED_BY(videoThread) = 0;
};

}  // namespace vortelle

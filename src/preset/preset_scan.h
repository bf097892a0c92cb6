// The preset library: the list of preset files in the preset folder, built by
// a thread of its own so that the first preset can start while a large folder
// is still being read.
//
// Threads: the scan thread changes presetList, presetCount, firstPresetIndex
// and presetFolder only while holding the engine lock; the render thread reads
// them under the same lock. The lock is the engine's and is passed in; it must
// outlive the scan thread (stop the scan before destroying the lock), and no
// one may hold it while stopping the scan, since the scan may be waiting for it
// to publish.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "preset/preset_list.h"
#include "support/thread_safety.h"

namespace vortelle {

// The folder tried when neither the plug-in's presets folder nor the plug-in
// folder exists.
inline constexpr const char* kInstalledPresetFolder = "/usr/share/vortelle/presets/";

// How many entries the engine waits for before it chooses the first preset.
inline constexpr int kFirstPresetsWanted = 30;

struct PresetLibrary {
    // The engine lock: held by the render thread for each whole frame and
    // around host-requested preset changes, and by the scan thread while it
    // publishes. It lives beside the list it guards, first among the members
    // so that it outlives the scan thread the destructor stops.
    Mutex engineLock;

    // Shared with the scan thread.
    std::vector<PresetInfo> presetList VORTELLE_GUARDED_BY(engineLock);  // the published entries
    int presetCount VORTELLE_GUARDED_BY(engineLock) = 0;                 // entries published
    int firstPresetIndex VORTELLE_GUARDED_BY(engineLock) = 0;  // sub-folder entries among them
    std::string presetFolder VORTELLE_GUARDED_BY(engineLock);  // ends in '/'

    // Scan control.
    std::atomic<bool> scanRunning{false};
    std::atomic<bool> scanAbort{false};
    std::atomic<bool> scanComplete{false};
    bool firstPresetChosen = false;  // render thread only

    // Set before the scan starts and read by it.
    int shaderLevel = 4;       // highest pixel-shader version of the device
    std::string pluginFolder;  // the engine's data folder, ends in '/'
    std::string installedFolder = kInstalledPresetFolder;

    // Called under the engine lock after every publication; lets tools and
    // tests watch the protocol. Set before the scan starts.
    std::function<void(const PresetLibrary&)> onPublish;

    std::thread scanThread;

    PresetLibrary() = default;
    PresetLibrary(const PresetLibrary&) = delete;
    PresetLibrary& operator=(const PresetLibrary&) = delete;
    // Stops a running scan and waits for its thread.
    ~PresetLibrary();
};

// The extension of preset files, and whether a file name ends in it (in any
// case): the one rule for what counts as a preset file.
inline constexpr std::string_view kPresetExtension = ".vort";
bool hasPresetExtension(std::string_view name);

// Sets presetFolder to the first candidate that exists: the plug-in's presets
// folder, the plug-in folder, the installed folder; failing all, the installed
// folder unchecked. Call with the engine lock held once the scan may run.
void choosePresetFolder(PresetLibrary& library) VORTELLE_REQUIRES(library.engineLock);

// The scan thread's body: lists presetFolder (falling back once per scan),
// publishes as it goes and sorts the list at the end. It runs at a raised
// priority until its first 30 entries are out (where the OS allows), since the
// engine waits for those, and a little above normal after that.
void scanPresetFolder(PresetLibrary& library) VORTELLE_EXCLUDES(library.engineLock);

// Starts the scan thread unless a scan is running or complete. True when a
// thread was started.
bool startPresetScan(PresetLibrary& library);

// Waits, in 30 ms steps, while the scan runs and fewer than 30 entries are
// published. Must not be called with the engine lock held.
void waitForFirstPresets(PresetLibrary& library) VORTELLE_EXCLUDES(library.engineLock);

// Asks the scan to stop, waits up to `timeout` in 30 ms steps, then marks it
// as not running. The thread is always joined: it polls the request once per
// directory entry, so it ends promptly, and leaving it running would let it
// touch the library after its owner is gone.
void stopPresetScan(PresetLibrary& library, std::chrono::milliseconds timeout)
    VORTELLE_EXCLUDES(library.engineLock);

}  // namespace vortelle

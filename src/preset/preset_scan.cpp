// The preset folder scan and its publishing protocol.
#include "preset/preset_scan.h"

#include <memory>
#include <system_error>

#include "platform/os/files.h"
#include "platform/os/threads.h"
#include "preset/preset_rating.h"
#include "support/data_folder.h"

namespace vortelle {

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(30);
constexpr std::string_view kPresetExtension = ".vort";

using os::EntryKind;
using os::pathExists;

// The extension compared without regard to ASCII case.
bool hasPresetExtension(const std::string& name) {
    if (name.size() < kPresetExtension.size()) {
        return false;
    }
    const char* tail = name.data() + name.size() - kPresetExtension.size();
    for (size_t i = 0; i < kPresetExtension.size(); ++i) {
        const char c =
            tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
        if (c != kPresetExtension[i]) {
            return false;
        }
    }
    return true;
}

using DirHandle = std::unique_ptr<os::FolderListing>;

// The local list of one scan and how much of it is published.
struct ScanList {
    std::vector<PresetInfo> entries;
    int folders = 0;
    size_t published = 0;

    void add(std::string name, float rating, bool folder) {
        const float previous = entries.empty() ? 0.0f : entries.back().cumulativeRating;
        entries.push_back({std::move(name), rating, previous + rating});
        folders += folder ? 1 : 0;
    }
    int count() const { return static_cast<int>(entries.size()); }
};

// Appends what is not yet published. Call with the engine lock held.
void publish(PresetLibrary& library, ScanList& list) VORTELLE_REQUIRES(library.engineLock) {
    library.presetList.insert(library.presetList.end(), list.entries.begin() + list.published,
                              list.entries.end());
    list.published = list.entries.size();
    library.presetCount = list.count();
    library.firstPresetIndex = list.folders;
    if (library.onPublish) {
        library.onPublish(library);
    }
}

// The scan runs at the highest priority while the engine waits for its
// first entries, and above normal after.
constexpr os::ThreadPriority kWaitedForPriority = os::ThreadPriority::highest;
constexpr os::ThreadPriority kBackgroundPriority = os::ThreadPriority::aboveNormal;

void setScanPriority(os::ThreadPriority priority) { os::setCurrentThreadPriority(priority); }

bool publishesAt(int count) { return count == kFirstPresetsWanted || count % 64 == 0; }

// Adds one directory entry to the list unless it is skipped.
void listEntry(PresetLibrary& library, const os::FolderListing& dir, const os::FolderEntry& entry,
               ScanList& list) {
    const std::string& name = entry.name;
    switch (entry.kind) {
        case EntryKind::folder:
            if (name != ".") {
                list.add("*" + name, 0.0f, true);
            }
            return;
        case EntryKind::file:
            if (hasPresetExtension(name)) {
                const std::optional<float> rating =
                    readPresetRating(dir, name, library.shaderLevel, entry.listedAsRegular);
                if (rating) {
                    list.add(name, *rating, false);
                }
            }
            return;
        case EntryKind::other:
            return;
    }
}

// Opens the folder to scan, falling back once per scan. Called and returning
// with the engine lock held; empty when nothing can be listed.
DirHandle openScanFolder(PresetLibrary& library, bool& fallbackChosen)
    VORTELLE_REQUIRES(library.engineLock) {
    for (;;) {
        // Entry paths are the folder followed by the name.
        if (!library.presetFolder.empty() && library.presetFolder.back() != '/') {
            library.presetFolder += '/';
        }
        if (!pathExists(library.presetFolder)) {
            choosePresetFolder(library);
        }
        library.scanComplete = false;
        library.presetCount = 0;
        library.firstPresetIndex = 0;
        library.presetList.clear();
        DirHandle dir = std::make_unique<os::FolderListing>(library.presetFolder);
        if (!dir->isOpen()) {
            dir.reset();
        }
        if (dir || fallbackChosen) {
            return dir;
        }
        choosePresetFolder(library);
        fallbackChosen = true;
    }
}

}  // namespace

PresetLibrary::~PresetLibrary() { stopPresetScan(*this, std::chrono::milliseconds(0)); }

void choosePresetFolder(PresetLibrary& library) {
    const std::string candidates[] = {dataFolderPath(library.pluginFolder, DataFolderPart::presets),
                                      library.pluginFolder, library.installedFolder};
    for (const std::string& candidate : candidates) {
        if (!candidate.empty() && pathExists(candidate)) {
            library.presetFolder = candidate;
            return;
        }
    }
    // Nothing exists; the listing of this one fails and leaves the list empty.
    library.presetFolder = library.installedFolder;
}

void scanPresetFolder(PresetLibrary& library) {
    bool fallbackChosen = false;
    setScanPriority(kWaitedForPriority);
    library.engineLock.lock();
    for (;;) {
        DirHandle dir = openScanFolder(library, fallbackChosen);
        library.engineLock.unlock();
        if (!dir) {
            library.scanRunning = false;
            return;
        }

        ScanList list;
        os::FolderEntry entry;
        while (!library.scanAbort) {
            if (!dir->next(entry)) {
                break;
            }
            listEntry(library, *dir, entry, list);
            // A publication that would add nothing is left out: the render
            // thread holds the lock for whole frames, and skipped files while
            // the count stands at 0 or 30 would otherwise wait for each one.
            if (publishesAt(list.count()) && list.published != list.entries.size()) {
                MutexLock publishing(library.engineLock);
                publish(library, list);
                // The engine stops waiting once it sees these; the rest of
                // the folder is read in the background.
                if (list.count() == kFirstPresetsWanted) {
                    setScanPriority(kBackgroundPriority);
                }
            }
        }
        if (library.scanAbort) {
            library.scanRunning = false;
            return;
        }

        library.engineLock.lock();
        publish(library, list);
        if (list.count() == 0) {
            if (fallbackChosen) {
                library.engineLock.unlock();
                library.scanRunning = false;
                return;
            }
            choosePresetFolder(library);
            fallbackChosen = true;
            continue;
        }
        // Sorted and summed in one locked section: the render thread never
        // sees a half-sorted list.
        sortPresetList(library.presetList, 0, library.presetCount - 1);
        accumulateRatings(library.presetList);
        library.engineLock.unlock();
        library.scanComplete = true;
        library.scanRunning = false;
        return;
    }
}

bool startPresetScan(PresetLibrary& library) {
    if (library.scanRunning || library.scanComplete) {
        return false;
    }
    if (library.scanThread.joinable()) {
        library.scanThread.join();  // an earlier scan that stopped on its own
    }
    library.scanAbort = false;
    library.scanRunning = true;
    try {
        library.scanThread = std::thread([&library] { scanPresetFolder(library); });
    } catch (const std::system_error&) {
        library.scanRunning = false;  // no thread: the list stays empty
        return false;
    }
    return true;
}

void waitForFirstPresets(PresetLibrary& library) {
    while (library.scanRunning) {
        std::this_thread::sleep_for(kPollStep);
        MutexLock lock(library.engineLock);
        if (library.presetCount >= kFirstPresetsWanted) {
            return;
        }
    }
}

void stopPresetScan(PresetLibrary& library, std::chrono::milliseconds timeout) {
    library.scanAbort = true;
    const auto start = std::chrono::steady_clock::now();
    while (library.scanRunning && std::chrono::steady_clock::now() - start < timeout) {
        std::this_thread::sleep_for(kPollStep);
    }
    if (library.scanThread.joinable()) {
        library.scanThread.join();
    }
    library.scanRunning = false;
}

}  // namespace vortelle

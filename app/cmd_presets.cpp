// `vortelle presets [DIR]`: lists a preset folder exactly as the engine's scan
// does (same reader, same rating rules, same order, shader level 4) and prints
// the final sorted list, one "rating<TAB>name" line per entry; sub-folders
// keep the asterisk they have in the list.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "preset/preset_scan.h"

namespace vortelle::app {

namespace {

constexpr const char* kCommand = "presets";

// The shader level of every device the engine runs on here.
constexpr int kShaderLevel = 4;

// Prefers the folder in the source tree when it exists as a directory. The installed folder is
// returned untested; if it is missing, runPresetsCommand finds out when it tries to open it.
std::string defaultFolder() {
    const std::string shipped = std::string(VORTELLE_SOURCE_DIR) + "/data/presets/";
    struct stat info {};
    if (::stat(shipped.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return shipped;
    }
    return kInstalledPresetFolder;
}

// The error text when the folder cannot be listed, or empty.
std::string unreadableReason(const std::string& folder) {
    // Opens the folder and closes it again just to learn the system's reason, which the scan's own
    // outcome, read below as a flag, does not carry.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return std::strerror(errno);
    }
    ::closedir(dir);
    return {};
}

}  // namespace

int runPresetsCommand(int argc, char** argv) {
    const CommandLine line{
        .command = kCommand,
        .synopsis = "[DIR]",
        .description =
            "Scans the preset folder DIR as the engine does and prints its sorted list:\n"
            "one line per entry with the rating (two decimals), a tab and the name.\n"
            "Sub-folders are listed with a leading '*', the parent folder as '*..'.\n"
            "Without DIR the shipped preset folder is listed (" VORTELLE_SOURCE_DIR
            "/data/presets,\n"
            "or " +
            std::string(kInstalledPresetFolder) + " when that does not exist).\n",
    };
    std::vector<std::string> operands;
    if (const int code = line.parse(argc, argv, operands); code != 0) return code < 0 ? 0 : code;
    if (operands.size() > 1)
        return line.error("more than one folder given ('" + operands[1] + "')");
    const char* given = operands.empty() ? nullptr : operands[0].c_str();

    std::string folder = given != nullptr ? given : defaultFolder();
    if (folder.empty()) {
        return line.error("the folder name is empty");
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    const std::string shown = given != nullptr ? given : folder;
    const std::string reason = unreadableReason(folder);
    if (!reason.empty()) {
        std::fprintf(stderr, "vortelle presets: cannot read folder '%s': %s\n", shown.c_str(),
                     reason.c_str());
        return 1;
    }

    PresetLibrary library;
    {
        MutexLock lock(library.engineLock);
        library.presetFolder = folder;
    }
    library.shaderLevel = kShaderLevel;
    // The engine's fallbacks would list another folder than the one asked for.
    library.pluginFolder = folder;
    library.installedFolder = folder;
    if (!startPresetScan(library)) {
        std::fprintf(stderr, "vortelle presets: cannot start the scan of '%s'\n", shown.c_str());
        return 1;
    }
    while (library.scanRunning) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    library.scanThread.join();

    MutexLock lock(library.engineLock);
    if (!library.scanComplete || library.presetFolder != folder) {
        std::fprintf(stderr, "vortelle presets: cannot read folder '%s'\n", shown.c_str());
        return 1;
    }
    for (int i = 0; i < library.presetCount; ++i) {
        const PresetInfo& entry = library.presetList[static_cast<size_t>(i)];
        std::printf("%.2f\t%s\n", entry.rating, entry.name.c_str());
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vortelle presets: cannot write the list: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace vortelle::app

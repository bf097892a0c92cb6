// Finding the data folder.
#include "data_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "support/data_folder.h"

namespace vortelle::app {

namespace {

// Finds folders and the plug-in library by building lists of candidate paths in order of
// preference. Places relative to the running program come first, through programFolder() and
// besideProgram(), so that a moved install tree finds its own files; fixed paths follow.
// defaultDataFolder() takes the first candidate that holds the engine files.
bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder of the running program, with a trailing '/'; empty when the
// system does not say.
std::string programFolder() {
    char path[PATH_MAX] = {};
    // readlink writes no terminating zero, so the string is built from the returned length.
    // /usr/bin/vortelle gives "/usr/bin/".
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string program(path, static_cast<size_t>(length));
    const size_t slash = program.find_last_of('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

// `relative` from the program's folder, without "..", ending in '/'; empty
// when the program's folder is unknown.
std::string besideProgram(const std::string& relative) {
    const std::string folder = programFolder();
    if (folder.empty()) return {};
    // Resolved as text, without looking at the disk: "/usr/bin/" and "../share/vortelle/" become
    // "/usr/share/vortelle/".
    std::string path = std::filesystem::path(folder + relative).lexically_normal().string();
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

}  // namespace

std::vector<std::string> dataFolderCandidates() {
    std::vector<std::string> folders;
    if (const std::string beside = programFolder(); !beside.empty()) folders.push_back(beside);
    if (const std::string installed = besideProgram("../share/vortelle/"); !installed.empty()) {
        folders.push_back(installed);
    }
    folders.push_back(std::string(VORTELLE_SOURCE_DIR) + "/");
    folders.push_back(kInstalledDataFolder);
    return folders;
}

bool holdsEngineFiles(const std::string& folder) {
    const std::string slashed = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return isFile(dataFolderPath(slashed, DataFolderPart::engineFiles, "include.fx"));
}

std::string defaultDataFolder() {
    for (const std::string& folder : dataFolderCandidates()) {
        if (holdsEngineFiles(folder)) return folder;
    }
    // Returned even when the engine files are not there either, so a caller still has to handle a
    // failed read.
    return kInstalledDataFolder;
}

std::string presetFolderOf(const std::string& dataFolder) {
    std::string folder = dataFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    for (const std::string& sub : dataFolderPartCandidates(DataFolderPart::presets)) {
        if (isFolder(folder + sub)) return folder + sub;
    }
    return {};
}

std::vector<std::string> pluginLibraryCandidates() {
    std::vector<std::string> paths;
    if (const std::string installed = besideProgram("../lib/vortelle/"); !installed.empty()) {
        paths.push_back(installed + kPluginLibraryName);
    }
#ifdef VORTELLE_BUILD_PROGRAM_FOLDER
    // Only the program in its build tree knows the library built beside it.
    if (programFolder() == VORTELLE_BUILD_PROGRAM_FOLDER "/")
        paths.push_back(VORTELLE_BUILD_PLUGIN);
#endif
    // Listed without checking that it exists, like the entries before it; the caller tries them in
    // turn.
    paths.push_back(std::string("/usr/lib/vortelle/") + kPluginLibraryName);
    return paths;
}

}  // namespace vortelle::app

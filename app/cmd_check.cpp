// `vortelle check PRESET...`: loads every preset as the engine would and
// reports each program that does not compile, with the file line it comes
// from. The engine itself stays silent about such faults; this is the tool
// for preset authors. Faults go to stdout, one line each; files that cannot
// be read go to stderr. Exit code 0 when everything is clean, 1 otherwise.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "commands.h"
#include "preset/preset_programs.h"
#include "preset/preset_state.h"

namespace vortelle::app {
namespace {

void printCheckUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vortelle check [--help] PRESET...\n"
                 "\n"
                 "Loads each preset file and compiles all of its programs (per_frame_init,\n"
                 "per_frame, per_pixel, the wave and shape programs). Every program that\n"
                 "fails is reported on one line:\n"
                 "  FILE: PROGRAM: line N (KEY): ERROR\n"
                 "Exit status: 0 when all presets are clean, 1 when anything failed or\n"
                 "could not be read, 2 for a usage error.\n");
}

// The engine values the init programs see while checking: a typical frame.
PresetFrameInputs checkFrameInputs() {
    PresetFrameInputs in;
    in.fps = 60.0;
    in.meshX = 48.0;
    in.meshY = 36.0;
    in.pixelsX = 1280.0;
    in.pixelsY = 720.0;
    in.aspectX = 720.0 / 1280.0;
    in.aspectY = 1.0;
    return in;
}

// Why a path cannot be checked, or an empty text when it can be read.
std::string unreadableReason(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0) {
        return std::strerror(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return std::strerror(EISDIR);
    }
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return std::strerror(errno);
    }
    std::fclose(file);
    return {};
}

// Prints the program faults of a loaded preset; returns how many there were.
int reportProgramFaults(const char* path, PresetState& state, const PresetSourceMap& sources) {
    int count = 0;
    for (const ProgramFault& fault : findProgramFaults(state)) {
        ++count;
        const auto lines = sources.linesByPrefix.find(fault.linePrefix);
        if (fault.line >= 0 && lines != sources.linesByPrefix.end() &&
            fault.line < static_cast<int>(lines->second.size())) {
            const PresetSourceMap::Line& line = lines->second[static_cast<size_t>(fault.line)];
            std::printf("%s: %s: line %d (%s): %s\n", path, fault.program.c_str(), line.fileLine,
                        line.key.c_str(), fault.errorText.c_str());
        } else {
            std::printf("%s: %s: %s\n", path, fault.program.c_str(), fault.errorText.c_str());
        }
    }
    return count;
}

// Checks one preset file; true when it is clean. Further checks of a loaded
// preset (its shaders) are one more call here.
bool checkPreset(const char* path, PresetState& state) {
    const std::string reason = unreadableReason(path);
    PresetSourceMap sources;
    if (!reason.empty() ||
        !state.load(path, checkFrameInputs(), PresetShaderTemplates{}, &sources)) {
        std::fprintf(stderr, "vortelle check: cannot read '%s': %s\n", path,
                     reason.empty() ? "read error" : reason.c_str());
        return false;
    }
    int faults = 0;
    faults += reportProgramFaults(path, state, sources);
    return faults == 0;
}

}  // namespace

int runCheckCommand(int argc, char** argv) {
    int first = 1;
    for (; first < argc; ++first) {
        const char* arg = argv[first];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            printCheckUsage(stdout);
            return 0;
        }
        if (std::strcmp(arg, "--") == 0) {
            ++first;
            break;
        }
        if (arg[0] != '-' || arg[1] == '\0') {
            break;
        }
        std::fprintf(stderr, "vortelle check: unknown option '%s'\n", arg);
        printCheckUsage(stderr);
        return 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "vortelle check: no preset given\n");
        printCheckUsage(stderr);
        return 2;
    }
    auto state = std::make_unique<PresetState>();
    bool clean = true;
    for (int i = first; i < argc; ++i) {
        clean = checkPreset(argv[i], *state) && clean;
    }
    std::fflush(stdout);
    return clean ? 0 : 1;
}

}  // namespace vortelle::app

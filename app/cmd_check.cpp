// `vortelle check PRESET...`: loads every preset as the engine would and
// reports each program that does not compile, with the file line it comes
// from, and each warp or composite shader that does not compile, with the
// compiler's message in the lines of the preset's shader text. The engine
// itself stays silent about such faults (it draws its fallback shader
// instead); this is the tool for preset authors. Faults go to stdout, one
// line each; files that cannot be read and warnings go to stderr. Exit code
// 0 when everything is clean, 1 otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "check_dropped_text.h"
#include "check_textures.h"
#include "commands.h"
#include "data_folder.h"
#include "gpu/shader_record.h"
#include "gpu/shader_sources.h"
#include "platform/gfx/gfx.h"
#include "preset/preset_programs.h"
#include "preset/preset_state.h"
#include "support/data_folder.h"
#include "support/regular_file.h"

namespace vortelle::app {
namespace {

void printCheckUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vortelle check [--help] [--no-shaders] [--data DIR] PRESET...\n"
                 "\n"
                 "Loads each preset file and compiles all of its programs (per_frame_init,\n"
                 "per_frame, per_pixel, the wave and shape programs) and the warp and\n"
                 "composite shaders the preset has (by its shader versions), as the engine\n"
                 "does. Every program or shader that fails is reported on one line:\n"
                 "  FILE: PROGRAM: line N (KEY): ERROR\n"
                 "  FILE: warp_shader: line N: MESSAGE\n"
                 "  FILE: comp_shader: line N: MESSAGE\n"
                 "  FILE: warp_shader: line N: texture 'NAME': WHY\n"
                 "where N is the line within the preset's shader text (the N of its\n"
                 "warp_N or comp_N key) and the first five lines of the shader compiler's\n"
                 "message are joined by ' | ' (' | ...' when there is more), each with\n"
                 "the line it names. A texture a shader samples by name is a fault when\n"
                 "no image file of that name is found, none can be read, or the image is\n"
                 "over 4096 texels a side or 64 MiB decoded (the engine then draws\n"
                 "without it). Shaders are compiled on a headless GL device; when\n"
                 "none can be made, the shader checks are skipped with a warning on\n"
                 "stderr.\n"
                 "\n"
                 "options:\n"
                 "  --no-shaders  check the programs only\n"
                 "  --data DIR    take the engine shader files from DIR/data/ (default: the\n"
                 "                data/ beside this program, else %s/data/,\n"
                 "                else %sdata/)\n"
                 "  --help        show this text\n"
                 "\n"
                 "Exit status: 0 when all presets are clean, 1 when anything failed or\n"
                 "could not be read, 2 for a usage error.\n",
                 VORTELLE_SOURCE_DIR, kInstalledDataFolder);
}

// What the shader checks need for the whole run: the engine's texts (the
// include text and the two templates that presets without shaders get theirs
// from) and the device the shaders are compiled on.
struct ShaderCheck {
    EngineShaderTexts texts;
    std::string dataFolder;               // where the textures folder is
    std::unique_ptr<gfx::Device> device;  // null: shaders are not compiled

    PresetShaderTemplates templates() const { return {texts.warpPs, texts.compPs}; }
};

// Reads the engine texts from dataFolder. False, with the reason, when one that
// the check needs is missing.
bool readCheckTexts(const std::string& dataFolder, EngineShaderTexts& texts, std::string& reason) {
    const std::string folder = dataFolderPath(dataFolder, DataFolderPart::engineFiles);
    if (!readEngineShaderTexts(dataFolder, texts)) {
        reason = "cannot read '" + folder + "include.fx'";
        return false;
    }
    // A missing template file only leaves its text empty, and a preset that
    // brings no shaders would then get a generated shader the engine never makes.
    if (texts.warpPs.empty() || texts.compPs.empty()) {
        reason = "cannot read '" + folder + (texts.warpPs.empty() ? "warp_ps.fx'" : "comp_ps.fx'");
        return false;
    }
    return true;
}

// The compiler's message on one line: its first kMessageLines non-empty
// lines without trailing blanks, joined by " | ". Later lines are mostly
// follow-on errors of the first.
constexpr int kMessageLines = 5;

std::string oneLine(const std::string& message) {
    std::string out;
    int lines = 0;
    size_t start = 0;
    while (start < message.size()) {
        size_t end = message.find_first_of("\r\n", start);
        if (end == std::string::npos) end = message.size();
        size_t last = end;
        while (last > start && (message[last - 1] == ' ' || message[last - 1] == '\t')) --last;
        if (last > start) {
            if (lines == kMessageLines) {
                out += " | ...";
                break;
            }
            if (lines > 0) out += " | ";
            out.append(message, start, last - start);
            ++lines;
        }
        start = end + 1;
    }
    return out.empty() ? "does not compile" : out;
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
    std::string why;
    openRegularFile(path, why);
    return why;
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

// Prints the shader faults of a loaded preset; returns how many there were.
// Only the shaders its versions give it are compiled, as in the engine.
int reportShaderFaults(const char* path, const PresetState& state, const PresetSourceMap& sources,
                       const ShaderCheck& check) {
    if (!check.device) {
        return 0;
    }
    const PresetShaderSource source{.warpText = state.warpShaderText,
                                    .compText = state.compShaderText,
                                    .warpVersion = state.warpShaderVersion,
                                    .compVersion = state.compShaderVersion};
    int count = 0;
    for (const ShaderFailure& failure :
         checkPresetShaders(*check.device, check.texts.include, source)) {
        const bool warp = failure.kind == ShaderKind::warp;
        // A cut shader is reported as such, not by what its cut breaks.
        if (textWasCut(sources, warp ? "warp_" : "comp_")) continue;
        ++count;
        const char* name = warp ? "warp_shader" : "comp_shader";
        std::printf("%s: %s: %s\n", path, name, oneLine(failure.message).c_str());
    }
    return count;
}

// Checks one preset file; true when it is clean.
bool checkPreset(const char* path, PresetState& state, const ShaderCheck& check) {
    const std::string reason = unreadableReason(path);
    PresetSourceMap sources;
    if (!reason.empty() || !state.load(path, checkFrameInputs(), check.templates(), &sources)) {
        std::fprintf(stderr, "vortelle check: cannot read '%s': %s\n", path,
                     reason.empty() ? "read error" : reason.c_str());
        return false;
    }
    int faults = 0;
    faults += reportDroppedText(path, sources);
    faults += reportProgramFaults(path, state, sources);
    faults += reportShaderFaults(path, state, sources, check);
    if (!check.texts.include.empty()) {
        faults += reportTextureFaults(path, state, check.texts.include, check.dataFolder);
    }
    return faults == 0;
}

}  // namespace

int runCheckCommand(int argc, char** argv) {
    bool shaders = true;
    const char* dataArg = nullptr;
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
        if (std::strcmp(arg, "--no-shaders") == 0) {
            shaders = false;
        } else if (std::strcmp(arg, "--data") == 0 && first + 1 < argc) {
            dataArg = argv[++first];
        } else if (std::strncmp(arg, "--data=", 7) == 0) {
            dataArg = arg + 7;
        } else {
            if (std::strcmp(arg, "--data") == 0) {
                std::fprintf(stderr, "vortelle check: --data needs a folder\n");
            } else {
                std::fprintf(stderr, "vortelle check: unknown option '%s'\n", arg);
            }
            printCheckUsage(stderr);
            return 2;
        }
    }
    if (dataArg != nullptr && dataArg[0] == '\0') {
        std::fprintf(stderr, "vortelle check: the --data folder name is empty\n");
        return 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "vortelle check: no preset given\n");
        printCheckUsage(stderr);
        return 2;
    }

    std::string dataFolder = dataArg != nullptr ? dataArg : defaultDataFolder();
    if (dataFolder.back() != '/') {
        dataFolder += '/';
    }
    ShaderCheck check;
    check.dataFolder = dataFolder;
    if (shaders) {
        // A wrong data folder is not worked around: the shader checks would
        // either be skipped or fail for every preset without shaders.
        std::string reason;
        if (!readCheckTexts(dataFolder, check.texts, reason)) {
            std::fprintf(stderr,
                         "vortelle check: %s (give the data folder with --data DIR, or "
                         "use --no-shaders)\n",
                         reason.c_str());
            return 1;
        }
        check.device = std::make_unique<gfx::Device>();
        if (!check.device->valid()) {
            std::fprintf(stderr, "vortelle check: warning: shaders not checked, no GL device: %s\n",
                         check.device->error().c_str());
            check.device.reset();
        }
    }

    auto state = std::make_unique<PresetState>();
    bool clean = true;
    for (int i = first; i < argc; ++i) {
        clean = checkPreset(argv[i], *state, check) && clean;
    }
    std::fflush(stdout);
    return clean ? 0 : 1;
}

}  // namespace vortelle::app

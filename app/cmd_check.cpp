// `vortelle check PRESET...`: loads every preset as the engine would and
// reports each program that does not compile, with the file line it comes
// from, and each warp or composite shader that does not compile, with the
// compiler's message in the lines of the preset's shader text. The engine
// itself stays silent about such faults (it draws its fallback shader
// instead); this is the tool for preset authors. Faults go to stdout, one
// line each; files that cannot be read and warnings go to stderr. Exit code
// 0 when everything is clean, 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "check_dropped_text.h"
#include "check_textures.h"
#include "command_line.h"
#include "commands.h"
#include "data_folder.h"
#include "preset_checker.h"

namespace vortelle::app {
namespace {

constexpr const char* kCommand = "check";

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

// Prints the program faults of a loaded preset; returns how many there were.
int reportProgramFaults(const char* path, const PresetFaults& faults,
                        const PresetSourceMap& sources) {
    int count = 0;
    for (const ProgramFault& fault : faults.programs) {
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
int reportShaderFaults(const char* path, const PresetFaults& faults,
                       const PresetSourceMap& sources) {
    int count = 0;
    for (const ShaderFailure& failure : faults.shaders) {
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
// dataFolder holds the textures folder.
bool checkPreset(const char* path, PresetChecker& checker, const std::string& dataFolder) {
    PresetSourceMap sources;
    const PresetFaults faults = checker.check(path, presetCheckInputs(1280, 720, 60.0), &sources);
    if (!faults.read) {
        std::fprintf(stderr, "vortelle check: cannot read '%s': %s\n", path,
                     faults.unreadable.empty() ? "read error" : faults.unreadable.c_str());
        return false;
    }
    int count = 0;
    count += reportDroppedText(path, sources);
    count += reportProgramFaults(path, faults, sources);
    count += reportShaderFaults(path, faults, sources);
    if (const std::string& include = checker.engineTexts().include; !include.empty()) {
        count += reportTextureFaults(path, checker.state(), include, dataFolder);
    }
    return count == 0;
}

}  // namespace

int runCheckCommand(int argc, char** argv) {
    bool noShaders = false;
    std::string dataArg;
    const CommandLine line{
        .command = kCommand,
        .synopsis = "[--no-shaders] [--data DIR] PRESET...",
        .description =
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
            "stderr.\n",
        .options =
            {
                flagOption("--no-shaders", "check the programs only", noShaders),
                dataOption(dataArg, std::string("take the engine shader files from DIR/data/ "
                                                "(default: the data/ beside this program, "
                                                "else ") +
                                        VORTELLE_SOURCE_DIR + "/data/, else " +
                                        kInstalledDataFolder + "data/)"),
            },
        .epilogue =
            "Exit status: 0 when all presets are clean, 1 when anything failed or\n"
            "could not be read, 2 for a usage error.\n",
    };
    std::vector<std::string> presets;
    if (const int code = line.parse(argc, argv, presets); code != 0) return code < 0 ? 0 : code;
    if (presets.empty()) return line.error("no preset given");

    std::string dataFolder = dataArg.empty() ? defaultDataFolder() : dataArg;
    if (dataFolder.back() != '/') dataFolder += '/';
    PresetChecker checker;
    if (!noShaders) {
        // A wrong data folder is not worked around: the shader checks would
        // either be skipped or fail for every preset without shaders.
        std::string reason;
        if (!checker.readEngineTexts(dataFolder, reason)) {
            return failure(kCommand, reason +
                                         " (give the data folder with --data DIR, or use "
                                         "--no-shaders)");
        }
        if (!checker.makeDevice(reason)) {
            std::fprintf(stderr, "vortelle check: warning: shaders not checked, %s\n",
                         reason.c_str());
        }
    }

    bool clean = true;
    for (const std::string& preset : presets) {
        clean = checkPreset(preset.c_str(), checker, dataFolder) && clean;
    }
    std::fflush(stdout);
    return clean ? 0 : 1;
}

}  // namespace vortelle::app

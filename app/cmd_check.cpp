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

#include "command_line.h"
#include "commands.h"
#include "data_folder.h"
#include "preset_checker.h"
#include "preset_faults.h"

namespace vortelle::app {
namespace {

constexpr const char* kCommand = "check";

// A JSON string: quotes, backslashes and control bytes escaped; other bytes
// (UTF-8 included) as they are.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonOrNull(const std::string& text) { return text.empty() ? "null" : jsonString(text); }

// One line of JSON per preset: {"file", "ok", "errors": [{"part", "line",
// "key", "message", "text"}]}, with null for a part, line or key not known.
void printJson(const std::string& path, const PresetFaultList& list) {
    std::string out = "{\"file\": " + jsonString(path) +
                      ", \"ok\": " + (list.clean() ? "true" : "false") + ", \"errors\": [";
    if (!list.read) {
        out += "{\"part\": null, \"line\": null, \"key\": null, \"message\": " +
               jsonString("cannot read: " + list.unreadable) + ", \"text\": null}";
    }
    for (size_t i = 0; i < list.faults.size(); ++i) {
        const PresetFault& f = list.faults[i];
        if (i > 0) out += ", ";
        out += "{\"part\": " + jsonOrNull(f.part) +
               ", \"line\": " + (f.line > 0 ? std::to_string(f.line) : "null") +
               ", \"key\": " + jsonOrNull(f.key) + ", \"message\": " + jsonString(f.message) +
               ", \"text\": " + jsonString(f.text) + "}";
    }
    std::printf("%s]}\n", out.c_str());
}

// Checks one preset file; true when it is clean. dataFolder holds the
// textures folder.
bool checkPreset(const std::string& path, PresetChecker& checker, const std::string& dataFolder,
                 bool json) {
    const PresetFaultList list =
        listPresetFaults(checker, path, presetCheckInputs(1280, 720, 60.0), dataFolder);
    if (!list.read) {
        std::fprintf(stderr, "vortelle check: cannot read '%s': %s\n", path.c_str(),
                     list.unreadable.c_str());
    }
    if (json) {
        printJson(path, list);
    } else {
        for (const PresetFault& f : list.faults)
            std::printf("%s: %s\n", path.c_str(), f.text.c_str());
    }
    return list.clean();
}

}  // namespace

int runCheckCommand(int argc, char** argv) {
    bool noShaders = false;
    bool json = false;
    std::string dataArg;
    const CommandLine line{
        .command = kCommand,
        .synopsis = "[--no-shaders] [--json] [--data DIR] PRESET...",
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
                flagOption("--json",
                           "print one JSON object per preset instead, on one line: {\"file\", "
                           "\"ok\", \"errors\": [{\"part\", \"line\", \"key\", \"message\", "
                           "\"text\"}]}, where text is the line printed without --json (after "
                           "the file) and a part, line or key not known is null",
                           json),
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
        clean = checkPreset(preset, checker, dataFolder, json) && clean;
    }
    std::fflush(stdout);
    return clean ? 0 : 1;
}

}  // namespace vortelle::app

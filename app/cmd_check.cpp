// `vortelle check PRESET...`: loads every preset as the engine would and
// reports each program that does not compile, with the file line it comes
// from, and each warp or composite shader that does not compile, with the
// compiler's message in the lines of the preset's shader text. The engine
// itself stays silent about such faults (it draws its fallback shader
// instead); this is the tool for preset authors. Faults go to stdout, one
// line each; files that cannot be read and warnings go to stderr. Exit code
// 0 when everything is clean, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "data_folder.h"
#include "platform/gfx/gfx.h"
#include "preset/preset_state.h"
#include "preset_faults.h"

namespace vortelle::app {
namespace {

void printCheckUsage(FILE* out) {
    std::fprintf(out,
                 "usage: vortelle check [--help] [--no-shaders] [--json] [--data DIR] PRESET...\n"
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
                 "  --json        print one JSON object per preset instead, on one line:\n"
                 "                {\"file\", \"ok\", \"errors\": [{\"part\", \"line\", \"key\",\n"
                 "                \"message\", \"text\"}]}, where text is the line printed\n"
                 "                without --json (after the file) and a part, line or key\n"
                 "                not known is null\n"
                 "  --data DIR    take the engine shader files from DIR/data/ (default: the\n"
                 "                data/ beside this program, else %s/data/,\n"
                 "                else %sdata/)\n"
                 "  --help        show this text\n"
                 "\n"
                 "Exit status: 0 when all presets are clean, 1 when anything failed or\n"
                 "could not be read, 2 for a usage error.\n",
                 VORTELLE_SOURCE_DIR, kInstalledDataFolder);
}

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

std::string jsonLine(int line) { return line > 0 ? std::to_string(line) : "null"; }

// One line of JSON per preset: {"file", "ok", "errors": [{"part", "line",
// "key", "message", "text"}]}, with null for a part or line not known.
void printJson(const std::string& path, bool readable, const std::string& unreadable,
               const std::vector<PresetFault>& faults) {
    std::string out = "{\"file\": " + jsonString(path) +
                      ", \"ok\": " + (readable && faults.empty() ? "true" : "false") +
                      ", \"errors\": [";
    if (!readable) {
        out += "{\"part\": null, \"line\": null, \"key\": null, \"message\": " +
               jsonString("cannot read: " + unreadable) + "}";
    }
    for (size_t i = 0; i < faults.size(); ++i) {
        const PresetFault& f = faults[i];
        if (i > 0) out += ", ";
        out += "{\"part\": " + (f.part.empty() ? std::string("null") : jsonString(f.part)) +
               ", \"line\": " + jsonLine(f.line) +
               ", \"key\": " + (f.key.empty() ? std::string("null") : jsonString(f.key)) +
               ", \"message\": " + jsonString(f.message) + ", \"text\": " + jsonString(f.text) +
               "}";
    }
    std::printf("%s]}\n", out.c_str());
}

// Checks one preset file; true when it is clean.
bool checkPreset(const char* path, PresetState& state, const PresetChecker& checker, bool json) {
    std::vector<PresetFault> faults;
    std::string unreadable;
    const bool readable = findPresetFaults(path, state, checker, faults, unreadable);
    if (!readable) {
        std::fprintf(stderr, "vortelle check: cannot read '%s': %s\n", path, unreadable.c_str());
    }
    if (json) {
        printJson(path, readable, unreadable, faults);
    } else {
        for (const PresetFault& fault : faults) std::printf("%s: %s\n", path, fault.text.c_str());
    }
    return readable && faults.empty();
}

}  // namespace

int runCheckCommand(int argc, char** argv) {
    bool shaders = true;
    bool json = false;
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
        } else if (std::strcmp(arg, "--json") == 0) {
            json = true;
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
    PresetChecker check;
    check.dataFolder = dataFolder;
    std::unique_ptr<gfx::Device> device;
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
        device = std::make_unique<gfx::Device>();
        if (device->valid()) {
            check.device = device.get();
        } else {
            std::fprintf(stderr, "vortelle check: warning: shaders not checked, no GL device: %s\n",
                         device->error().c_str());
        }
    }

    auto state = std::make_unique<PresetState>();
    bool clean = true;
    for (int i = first; i < argc; ++i) {
        clean = checkPreset(argv[i], *state, check, json) && clean;
    }
    std::fflush(stdout);
    return clean ? 0 : 1;
}

}  // namespace vortelle::app

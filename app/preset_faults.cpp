// The preset checks of `check` and `edit`.
#include "preset_faults.h"

#include <cstdio>

#include "check_dropped_text.h"
#include "check_textures.h"
#include "gpu/shader_record.h"
#include "preset/preset_programs.h"
#include "support/data_folder.h"
#include "support/regular_file.h"

namespace vortelle::app {

namespace {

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

void addProgramFaults(PresetState& state, const PresetSourceMap& sources,
                      std::vector<PresetFault>& faults) {
    for (const ProgramFault& fault : findProgramFaults(state)) {
        PresetFault out;
        out.part = fault.program;
        out.message = fault.errorText;
        const auto lines = sources.linesByPrefix.find(fault.linePrefix);
        if (fault.line >= 0 && lines != sources.linesByPrefix.end() &&
            fault.line < static_cast<int>(lines->second.size())) {
            const PresetSourceMap::Line& line = lines->second[static_cast<size_t>(fault.line)];
            out.line = line.fileLine;
            out.key = line.key;
            out.text = out.part + ": line " + std::to_string(out.line) + " (" + out.key +
                       "): " + out.message;
        } else {
            out.text = out.part + ": " + out.message;
        }
        faults.push_back(std::move(out));
    }
}

// The compiler names the preset's own shader lines ("line 12: ..."); the
// first of them is where the fault lies.
int firstNamedLine(const std::string& message) {
    int line = 0;
    return std::sscanf(message.c_str(), "line %d:", &line) == 1 && line > 0 ? line : 0;
}

// Only the shaders its versions give it are compiled, as in the engine.
void addShaderFaults(const PresetState& state, const PresetSourceMap& sources,
                     const PresetChecker& checker, std::vector<PresetFault>& faults) {
    if (!checker.device) return;
    const PresetShaderSource source{.warpText = state.warpShaderText,
                                    .compText = state.compShaderText,
                                    .warpVersion = state.warpShaderVersion,
                                    .compVersion = state.compShaderVersion};
    for (const ShaderFailure& failure :
         checkPresetShaders(*checker.device, checker.texts.include, source)) {
        const bool warp = failure.kind == ShaderKind::warp;
        // A cut shader is reported as such, not by what its cut breaks.
        if (textWasCut(sources, warp ? "warp_" : "comp_")) continue;
        PresetFault out;
        out.part = warp ? "warp_shader" : "comp_shader";
        const std::string message = oneLine(failure.message);
        out.line = firstNamedLine(message);
        if (out.line > 0) {
            out.key = (warp ? "warp_" : "comp_") + std::to_string(out.line);
            out.message = message.substr(message.find(':') + 1);
            if (!out.message.empty() && out.message[0] == ' ') out.message.erase(0, 1);
        } else {
            out.message = message;
        }
        out.text = out.part + ": " + message;
        faults.push_back(std::move(out));
    }
}

}  // namespace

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

bool findPresetFaults(const std::string& path, PresetState& state, const PresetChecker& checker,
                      std::vector<PresetFault>& faults, std::string& unreadable) {
    faults.clear();
    unreadable.clear();
    openRegularFile(path.c_str(), unreadable);
    PresetSourceMap sources;
    if (!unreadable.empty() ||
        !state.load(path.c_str(), checkFrameInputs(), checker.templates(), &sources)) {
        if (unreadable.empty()) unreadable = "read error";
        return false;
    }
    faults = droppedTextFaults(sources);
    addProgramFaults(state, sources, faults);
    addShaderFaults(state, sources, checker, faults);
    if (!checker.texts.include.empty()) {
        for (PresetFault& fault :
             textureFaults(path, state, checker.texts.include, checker.dataFolder)) {
            faults.push_back(std::move(fault));
        }
    }
    return true;
}

}  // namespace vortelle::app

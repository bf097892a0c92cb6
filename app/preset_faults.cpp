// The faults of a checked preset, named as check prints them.
#include "preset_faults.h"

#include <cstdio>

#include "check_dropped_text.h"
#include "check_textures.h"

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

void addProgramFaults(const PresetFaults& checked, const PresetSourceMap& sources,
                      std::vector<PresetFault>& faults) {
    for (const ProgramFault& fault : checked.programs) {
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

void addShaderFaults(const PresetFaults& checked, const PresetSourceMap& sources,
                     std::vector<PresetFault>& faults) {
    for (const ShaderFailure& failure : checked.shaders) {
        const bool warp = failure.kind == ShaderKind::warp;
        // A cut shader is reported as such, not by what its cut breaks.
        if (textWasCut(sources, warp ? "warp_" : "comp_")) continue;
        PresetFault out;
        out.part = warp ? "warp_shader" : "comp_shader";
        const std::string message = oneLine(failure.message);
        out.line = firstNamedLine(message);
        out.message = message;
        if (out.line > 0) {
            out.key = (warp ? "warp_" : "comp_") + std::to_string(out.line);
            out.message = message.substr(message.find(':') + 1);
            if (!out.message.empty() && out.message[0] == ' ') out.message.erase(0, 1);
        }
        out.text = out.part + ": " + message;
        faults.push_back(std::move(out));
    }
}

}  // namespace

PresetFaultList listPresetFaults(PresetChecker& checker, const std::string& path,
                                 const PresetFrameInputs& inputs, const std::string& dataFolder) {
    PresetFaultList list;
    PresetSourceMap sources;
    const PresetFaults checked = checker.check(path, inputs, &sources);
    list.read = checked.read;
    list.unreadable = checked.unreadable.empty() ? "read error" : checked.unreadable;
    if (!checked.read) return list;
    list.faults = droppedTextFaults(sources);
    addProgramFaults(checked, sources, list.faults);
    addShaderFaults(checked, sources, list.faults);
    if (const std::string& include = checker.engineTexts().include; !include.empty()) {
        for (PresetFault& fault : textureFaults(path, checker.state(), include, dataFolder)) {
            list.faults.push_back(std::move(fault));
        }
    }
    return list;
}

}  // namespace vortelle::app

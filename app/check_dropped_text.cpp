#include "check_dropped_text.h"

#include <string>

#include "preset/preset_keys.h"
#include "preset_faults.h"

namespace vortelle::app {

namespace {

// "per_frame_" -> "per_frame program", "warp_" -> "warp shader".
std::string textName(const std::string& prefix) {
    if (prefix == "warp_") return "warp shader";
    if (prefix == "comp_") return "composite shader";
    const bool trailing = !prefix.empty() && prefix.back() == '_';
    return (trailing ? prefix.substr(0, prefix.size() - 1) : prefix) + " program";
}

// The part a text belongs to, named as the other faults name it.
std::string partName(const std::string& prefix) {
    if (prefix == "warp_") return "warp_shader";
    if (prefix == "comp_") return "comp_shader";
    const bool trailing = !prefix.empty() && prefix.back() == '_';
    return trailing ? prefix.substr(0, prefix.size() - 1) : prefix;
}

}  // namespace

std::vector<PresetFault> droppedTextFaults(const PresetSourceMap& sources) {
    std::vector<PresetFault> faults;
    for (const PresetSourceMap::Cut& cut : sources.cuts) {
        PresetFault fault;
        fault.part = partName(cut.prefix);
        fault.line = cut.fileLine;
        fault.key = cut.key;
        if (cut.wholeRest) {
            fault.message = "the " + textName(cut.prefix) + " is too long: it would pass " +
                            std::to_string(32766) +
                            " characters here, so this line and the rest of it are ignored";
        } else {
            fault.message = "the line is longer than " + std::to_string(kCodeLineBufferLength - 3) +
                            " characters; the rest of it is ignored";
        }
        fault.text =
            "line " + std::to_string(cut.fileLine) + " (" + cut.key + "): " + fault.message;
        faults.push_back(std::move(fault));
    }
    if (sources.endMarkLine > 0) {
        PresetFault fault;
        fault.line = sources.endMarkLine;
        fault.message = "a byte 0xFF ends the preset here; the rest of the file is ignored";
        fault.text = "line " + std::to_string(fault.line) + ": " + fault.message;
        faults.push_back(std::move(fault));
    }
    return faults;
}

bool textWasCut(const PresetSourceMap& sources, const char* prefix) {
    for (const PresetSourceMap::Cut& cut : sources.cuts) {
        if (cut.prefix == prefix) return true;
    }
    return false;
}

}  // namespace vortelle::app

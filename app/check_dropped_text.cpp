#include "check_dropped_text.h"

#include <cstdio>
#include <string>

#include "preset/preset_keys.h"

namespace vortelle::app {

namespace {

// "per_frame_" -> "per_frame program", "warp_" -> "warp shader".
std::string textName(const std::string& prefix) {
    if (prefix == "warp_") return "warp shader";
    if (prefix == "comp_") return "composite shader";
    const bool trailing = !prefix.empty() && prefix.back() == '_';
    return (trailing ? prefix.substr(0, prefix.size() - 1) : prefix) + " program";
}

}  // namespace

int reportDroppedText(const char* path, const PresetSourceMap& sources) {
    int count = 0;
    for (const PresetSourceMap::Cut& cut : sources.cuts) {
        ++count;
        if (cut.wholeRest) {
            std::printf(
                "%s: line %d (%s): the %s is too long: it would pass %d characters here, so "
                "this line and the rest of it are ignored\n",
                path, cut.fileLine, cut.key.c_str(), textName(cut.prefix).c_str(), 32766);
        } else {
            std::printf(
                "%s: line %d (%s): the line is longer than %d characters; the rest of it "
                "is ignored\n",
                path, cut.fileLine, cut.key.c_str(), kCodeLineBufferLength - 3);
        }
    }
    if (sources.endMarkLine > 0) {
        ++count;
        std::printf(
            "%s: line %d: a byte 0xFF ends the preset here; the rest of the file is "
            "ignored\n",
            path, sources.endMarkLine);
    }
    return count;
}

bool textWasCut(const PresetSourceMap& sources, const char* prefix) {
    for (const PresetSourceMap::Cut& cut : sources.cuts) {
        if (cut.prefix == prefix) return true;
    }
    return false;
}

}  // namespace vortelle::app

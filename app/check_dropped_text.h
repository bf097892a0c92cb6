// The part of the preset checks that tells what the preset reader drops. The
// reader keeps the stored format's rules: a byte 0xFF ends the file, a line is
// cut at its buffer's length, and a program or shader text stops before the
// line that would take it past 32,766 characters. The engine quietly draws
// what is left; check fails such a preset and names the line where the rest
// is ignored.
#pragma once

#include <vector>

#include "preset/preset_state.h"

namespace vortelle::app {

struct PresetFault;

// One fault per place the reader dropped text.
std::vector<PresetFault> droppedTextFaults(const PresetSourceMap& sources);

// Whether the text of the lines with `prefix` ("warp_", "comp_") was cut:
// its compile errors then follow from the cut and are not reported.
bool textWasCut(const PresetSourceMap& sources, const char* prefix);

}  // namespace vortelle::app

// The byte that separates the lines of program and shader texts. Preset texts and
// the engine's shader files share it, so it lives below both the preset and the
// shader code, and a file that uses both sees one definition.
#pragma once

namespace vortelle {

inline constexpr char kLineSeparator = '\x01';

}  // namespace vortelle

// `vortelle check`'s look at the textures a preset's shaders sample: each image
// the engine would look for under the sampler's name and not be able to use
// (none found, unreadable, or refused for its size) is a fault. The engine draws
// on without such a texture, but the shader then loses that sampler, every later
// one and all of its constants, so the preset only looks dull; check says why.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "preset/preset_state.h"

namespace vortelle::app {

struct PresetFault;

// One fault per texture that cannot be used, whose text is
//   warp_shader: line N: texture 'NAME': WHY
// Shaders that do not compile are left to the
// shader check; random textures (rand00 to rand15) and the engine's own (the
// previous image, the blur levels, noise) are not looked for. dataFolder holds
// the textures folder; the preset's own folder is searched second, as the
// engine does.
std::vector<PresetFault> textureFaults(const std::string& path, const PresetState& state,
                                       std::string_view include, const std::string& dataFolder);

}  // namespace vortelle::app

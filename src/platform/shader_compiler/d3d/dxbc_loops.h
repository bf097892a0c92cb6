// Whether compiled shader code still holds a loop: the platform compiler unrolls
// what it can (and at the level 9 profiles must), and only the loops left in the code
// run as long as their data says. Internal to the compiler layer's Windows form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vortelle::shader_compiler {

// True when the shader program chunk (SHDR or SHEX) of the DXBC container holds a
// `loop` instruction, and also when the container cannot be read to the end, so that
// code not understood is treated as looping.
bool dxbcHasLoop(const uint8_t* dxbc, size_t size);

}  // namespace vortelle::shader_compiler

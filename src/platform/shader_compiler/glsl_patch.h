// Patches to the GLSL that SPIRV-Cross writes, for what its options cannot express.
// Kept apart from the compile itself: this is text surgery on generated code, and it
// has to agree with the names the translator gives the stage interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vortelle::shader_compiler {

// A stage varying that the GLSL side widens to vec4, so a vertex output and a pixel input
// of one semantic link even when their HLSL widths differ (the platform allows a pixel
// shader to read fewer components than the vertex shader writes).
struct Widened {
    std::string inner;  // name SPIRV-Cross uses
    std::string outer;  // the vec4 interface name
    uint32_t vecsize;
};

// Rewrites each widened varying ("in vec2 vx_TEXCOORD0;") into a vec4 interface
// variable and a private copy, and wraps main so the copies are made on entry
// (inputs) or exit (outputs). False when the text does not have the expected shape.
bool widenVaryings(std::string* glsl, const std::vector<Widened>& inputs,
                   const std::vector<Widened>& outputs);

}  // namespace vortelle::shader_compiler

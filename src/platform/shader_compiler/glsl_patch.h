// Patches to the GLSL that SPIRV-Cross writes, for what its options cannot express.
// Kept apart from the compile itself: this is text surgery on generated code, and it
// has to agree with the names the translator gives the stage interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortelle::shader_compiler {

// The GLSL name of the varying of a semantic and index ("TEXCOORD0" gives "v_TEXCOORD0").
// A vertex output and a pixel input of one semantic meet under it, so the device links
// them by semantic whatever order the compiler gives them.
std::string varyingName(std::string_view semanticKey);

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

// A workaround for drivers with DriverTraits::setupPerVaryingSet (llvmpipe), which
// generate a triangle-setup routine per GL context for each set of varyings a pixel
// shader reads and never cache it on disk, so no worker can warm it: the first draw of
// a preset whose shader reads a new set (uv_orig, rad, ang, hue_shader...) generated it
// on the render thread, several milliseconds. When every preset shader of a pass reads
// all of them, the routine is made once. It can go with the last driver that has the
// trait.
//
// Adds to a compiled preset pixel shader a read of each varying the warp and composite
// vertex shaders write (COLOR0, TEXCOORD0, TEXCOORD1), declaring those it lacks, under
// a condition on a uniform that is never set: GL starts uniforms at zero, so the output
// is unchanged, but the compiler cannot drop the reads. False, and glsl unchanged, when
// it has no render target 0 output or no closing brace to put the reads before.
bool readEveryPassVarying(std::string* glsl);

}  // namespace vortelle::shader_compiler

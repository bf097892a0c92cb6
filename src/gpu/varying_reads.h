// Preset pixel shaders made to read every varying of their pass.
//
// A software rasteriser (llvmpipe) generates a triangle-setup routine per GL context
// for each set of varyings a pixel shader reads, and never caches it on disk, so the
// shader worker cannot warm it: the first draw of a preset whose shader reads a new
// set (uv_orig, rad, ang, hue_shader...) generated it on the render thread, several
// milliseconds. Read all of them, every preset shader of a pass reads the same set,
// and the routine is made once.
#pragma once

#include <string>

namespace vortelle {

// Adds to a compiled preset pixel shader (the GLSL of the shader compiler) a read of
// each varying the warp and composite vertex shaders write (v_COLOR0, v_TEXCOORD0,
// v_TEXCOORD1), declaring those it lacks, under a condition on a uniform that is never
// set: GL starts uniforms at zero, so the output is unchanged, but the compiler
// cannot drop the reads. False, and glsl unchanged, when it has no render target 0
// output or no closing brace to put the reads before.
bool readEveryPassVarying(std::string& glsl);

}  // namespace vortelle

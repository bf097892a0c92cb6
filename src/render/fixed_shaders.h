// HLSL of the RenderContext's fixed shaders: one vertex shader that transforms by the
// three matrices of cbTransforms, and four pixel shaders for drawing that needs no preset
// shader (see FixedPixelShader for what each computes).
#pragma once

namespace vortelle::fixed_shaders {

// Entry "VS", profile vs_4_0_level_9_1.
extern const char* const kVertexShader;
// Entry "PS", profile ps_4_0_level_9_1; indexed by FixedPixelShader.
extern const char* const kPixelShaders[4];

}  // namespace vortelle::fixed_shaders

// The compiler's results for sources compiled before, so that a preset seen again
// skips the HLSL -> SPIR-V -> GLSL translation (a few milliseconds a shader). The GL
// driver keeps its own cache of the programs built from that GLSL, keyed by the
// GLSL's hash (Mesa's disk cache), so together a preset seen before loads fast.
//
// The key is the whole assembled source with its entry and profile, compared in
// full: a hash alone could hand one preset another's shader. Failures are kept too,
// since a broken preset fails the same way every time. The cache holds the most
// recently used kShaderCodeCacheEntries results and is safe to use from any thread
// (the shader worker and the render thread both compile).
#pragma once

#include <string_view>

#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle {

inline constexpr size_t kShaderCodeCacheEntries = 48;

// Compiles through the process's cache: a copy of the earlier result when the same
// source, entry and profile were compiled before, else shader_compiler::compile.
shader_compiler::CompiledShader compileThroughCache(std::string_view source, std::string_view entry,
                                                    std::string_view profile);

// How many compiles the cache answered, and how many results it holds now (tests).
struct ShaderCodeCacheCounts {
    size_t hits = 0;
    size_t entries = 0;
};
ShaderCodeCacheCounts shaderCodeCacheCounts();

}  // namespace vortelle

// Shader records: a compiled shader object with its constants and its name
// bindings, the engine's own set of them, and the compilation of a preset's warp
// and composite shaders with the engine's fallback standing in for any that fail.
//
// Records share: a preset shader that does not compile takes references to the
// fallback's shader object and ConstantTable and a copy of its CShaderParams, so
// the fallback draws for it and lives as long as either record holds it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/constant_table.h"
#include "gpu/shader_build.h"
#include "gpu/shader_params.h"
#include "gpu/shader_sources.h"
#include "platform/gfx/gfx.h"

namespace vortelle {

struct ShaderRecord {
    std::shared_ptr<gfx::VertexShader> vertexShader;
    std::shared_ptr<gfx::PixelShader> pixelShader;
    std::shared_ptr<ConstantTable> table;
    CShaderParams params;

    bool compiled() const { return table && (vertexShader || pixelShader); }
    // Takes over a fresh compile (params are left for the caller to resolve).
    void assign(CompiledShaderObject&& compiled);
    // Takes references to other's shader and table and a copy of its params.
    void shareFrom(const ShaderRecord& other);
    // Drops the references and clears the params.
    void release();
};

// The engine's shaders, in the order they are compiled.
struct EngineShaders {
    ShaderRecord warpPs;  // the fallback warp body
    ShaderRecord warpVs;
    ShaderRecord compVs;
    ShaderRecord compPs;  // the fallback composite body
    ShaderRecord blur1Vs;
    ShaderRecord blur1Ps;
    ShaderRecord blur2Vs;
    ShaderRecord blur2Ps;

    void release();
};

// Compiles the eight engine shaders in their order, each followed by resolving its
// params. False at the first failure (errors, when given, says which and why).
bool compileEngineShaders(gfx::Device& device, const EngineShaderTexts& texts,
                          const ShaderParamsContext& params, EngineShaders& shaders,
                          std::string* errors = nullptr);

// What preset shader compilation needs of a preset: its two bodies (lines
// separated by 0x01) and their versions (0: the preset has no such shader).
struct PresetShaderSource {
    std::string_view warpText = {};
    std::string_view compText = {};
    int warpVersion = 0;
    int compVersion = 0;
};

// A preset's two pixel shader records.
struct PresetShaders {
    ShaderRecord warp;
    ShaderRecord comp;
    void release() {
        warp.release();
        comp.release();
    }
};

// What the engine contributes to a preset compile.
struct PresetShaderEnvironment {
    gfx::Device* device = nullptr;
    std::string_view include = {};
    const EngineShaders* fallbacks = nullptr;
    ShaderParamsContext params = {};
    int shaderLevel = 0;  // 0: no shaders are compiled at all
};

// Compiles what is not compiled yet: the warp shader (when its version is above 0),
// then the composite shader. In incremental mode a call that compiled or replaced the
// warp shader stops there, so a pending load spreads the work over two stages.
// Returns true when nothing is left to compile.
bool compilePresetShaders(const PresetShaderEnvironment& env, const PresetShaderSource& source,
                          PresetShaders& shaders, bool incremental);

// One preset shader that does not compile, with the compiler's message.
struct ShaderFailure {
    ShaderKind kind = ShaderKind::warp;
    int version = 0;
    std::string message;
};

// Compiles a preset's warp and composite bodies as a load would (versions above 0
// only) and reports each that fails. For tools: nothing is kept.
std::vector<ShaderFailure> checkPresetShaders(gfx::Device& device, std::string_view include,
                                              const PresetShaderSource& source);

}  // namespace vortelle

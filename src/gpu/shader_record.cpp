// Shader records, the engine shader set and preset shader compilation.
#include "gpu/shader_record.h"

namespace vortelle {

namespace {

constexpr const char* kEngineVertexProfile = "vs_4_0_level_9_1";
constexpr const char* kEnginePixelProfile = "ps_4_0_level_9_1";

// Member pointers let one loop fetch each step's source text and reach its destination record, and
// release() walks the same table. A record added to EngineShaders without a step here would be
// neither compiled nor released.
struct EngineShaderStep {
    const char* what;
    std::string EngineShaderTexts::*text;
    ShaderRecord EngineShaders::*record;
    const char* entry;
    const char* profile;
    ShaderKind kind;
};

// The order of the engine compile; the blur vertex shader is compiled once for
// each blur pixel shader.
constexpr EngineShaderStep kEngineSteps[] = {
    {"warp_ps.fx", &EngineShaderTexts::warpPs, &EngineShaders::warpPs, "PS", kEnginePixelProfile,
     ShaderKind::warp},
    {"warp_vs.fx", &EngineShaderTexts::warpVs, &EngineShaders::warpVs, "VS", kEngineVertexProfile,
     ShaderKind::warp},
    {"comp_vs.fx", &EngineShaderTexts::compVs, &EngineShaders::compVs, "VS", kEngineVertexProfile,
     ShaderKind::composite},
    {"comp_ps.fx", &EngineShaderTexts::compPs, &EngineShaders::compPs, "PS", kEnginePixelProfile,
     ShaderKind::composite},
    {"blur_vs.fx", &EngineShaderTexts::blurVs, &EngineShaders::blur1Vs, "VS", kEngineVertexProfile,
     ShaderKind::none},
    {"blur1_ps.fx", &EngineShaderTexts::blur1Ps, &EngineShaders::blur1Ps, "PS", kEnginePixelProfile,
     ShaderKind::none},
    {"blur_vs.fx", &EngineShaderTexts::blurVs, &EngineShaders::blur2Vs, "VS", kEngineVertexProfile,
     ShaderKind::none},
    {"blur2_ps.fx", &EngineShaderTexts::blur2Ps, &EngineShaders::blur2Ps, "PS", kEnginePixelProfile,
     ShaderKind::none},
};

// Compiles one preset body into record, or makes record share the fallback.
void compilePresetShader(const PresetShaderEnvironment& env, std::string_view text, int version,
                         ShaderKind kind, const ShaderRecord* fallback, ShaderRecord& record) {
    // The result goes into a local object first, so record keeps its old contents until the
    // outcome is known.
    CompiledShaderObject compiled;
    if (compileShader(*env.device, env.include, text, "PS", presetShaderProfile(version), kind,
                      compiled)) {
        // assign has to come before cacheParams: it installs the table that the next line
        // dereferences, and it clears the params that cacheParams then fills.
        record.assign(std::move(compiled));
        record.params.cacheParams(*record.table, env.params);
    } else if (fallback) {
        // No cacheParams call is needed here, because the copied params were resolved against the
        // very table that is now shared.
        record.shareFrom(*fallback);
    } else {
        record.release();
    }
}

}  // namespace

// Both shader pointers are overwritten, even by null, so nothing of the previous compile survives.
// The params are cleared because their handles belong to the table just replaced.
void ShaderRecord::assign(CompiledShaderObject&& compiled) {
    vertexShader = std::move(compiled.vertexShader);
    pixelShader = std::move(compiled.pixelShader);
    table = std::move(compiled.table);
    params.clear();
}

// The table is shared rather than cloned, so constants written through one record are seen by the
// other, while each record has its own params.
void ShaderRecord::shareFrom(const ShaderRecord& other) {
    vertexShader = other.vertexShader;
    pixelShader = other.pixelShader;
    table = other.table;
    params = other.params;
}

// Only this record's references go; a shader or table that another record shares stays alive
// there.
void ShaderRecord::release() {
    vertexShader.reset();
    pixelShader.reset();
    table.reset();
    params.clear();
}

void EngineShaders::release() {
    for (const EngineShaderStep& step : kEngineSteps) (this->*step.record).release();
}

bool compileEngineShaders(gfx::Device& device, const EngineShaderTexts& texts,
                          const ShaderParamsContext& params, EngineShaders& shaders,
                          std::string* errors) {
    // A failure leaves the shaders partly updated. If the fifth step fails, the first four records
    // hold new shaders and the last four keep whatever they held before the call.
    for (const EngineShaderStep& step : kEngineSteps) {
        CompiledShaderObject compiled;
        std::string message;
        if (!compileShader(device, texts.include, texts.*step.text, step.entry, step.profile,
                           step.kind, compiled, &message)) {
            if (errors) *errors = std::string(step.what) + ": " + message;
            return false;
        }
        ShaderRecord& record = shaders.*step.record;
        record.assign(std::move(compiled));
        record.params.cacheParams(*record.table, params);
    }
    return true;
}

bool compilePresetShaders(const PresetShaderEnvironment& env, const PresetShaderSource& source,
                          PresetShaders& shaders, bool incremental) {
    // With shaders switched off or no device there is nothing to do, which counts as finished, so
    // the records stay untouched.
    if (env.shaderLevel <= 0 || !env.device) return true;
    const ShaderRecord* warpFallback = env.fallbacks ? &env.fallbacks->warpPs : nullptr;
    const ShaderRecord* compFallback = env.fallbacks ? &env.fallbacks->compPs : nullptr;

    // The compiled() test is what lets repeated calls make progress. With both versions at 2 and
    // incremental set, the first call compiles warp and returns false; the second skips warp,
    // compiles the composite and returns true.
    if (!shaders.warp.compiled() && source.warpVersion > 0) {
        compilePresetShader(env, source.warpText, source.warpVersion, ShaderKind::warp,
                            warpFallback, shaders.warp);
        if (incremental) return !(!shaders.comp.compiled() && source.compVersion > 0);
    }
    if (!shaders.comp.compiled() && source.compVersion > 0) {
        compilePresetShader(env, source.compText, source.compVersion, ShaderKind::composite,
                            compFallback, shaders.comp);
    }
    // True means no stage is pending, not that the compiles succeeded: a body that failed without
    // a fallback leaves its record empty.
    return true;
}

std::vector<ShaderFailure> checkPresetShaders(gfx::Device& device, std::string_view include,
                                              const PresetShaderSource& source) {
    std::vector<ShaderFailure> failures;
    // No fallback takes part here, so a failure shows up in the list instead of being covered by
    // an engine shader. The compiled object dies with each call of the lambda.
    auto check = [&](std::string_view text, int version, ShaderKind kind) {
        if (version <= 0) return;
        CompiledShaderObject compiled;
        std::string message;
        if (!compileShader(device, include, text, "PS", presetShaderProfile(version), kind,
                           compiled, &message))
            failures.push_back({kind, version, std::move(message)});
    };
    check(source.warpText, source.warpVersion, ShaderKind::warp);
    check(source.compText, source.compVersion, ShaderKind::composite);
    return failures;
}

}  // namespace vortelle

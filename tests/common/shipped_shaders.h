// The shaders that ship, assembled and compiled as the engine does, for the tests
// that hold them to a compiler or a device: the engine texts from the repository's
// data folder and the warp and composite shaders of every shipped preset.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gpu/shader_assembly.h"
#include "gpu/shader_sources.h"
#include "platform/shader_compiler/shader_compiler.h"
#include "preset/preset_state.h"

namespace vortelle::testing {

inline const EngineShaderTexts& engineTexts() {
    static const EngineShaderTexts texts = [] {
        EngineShaderTexts t;
        readEngineShaderTexts(std::string(VORTELLE_SOURCE_DIR) + "/", t);
        return t;
    }();
    return texts;
}

// Assembles and compiles as the engine does, a failed ps_4_0_level_9_1 compile
// retried once as ps_4_0_level_9_3; errors in the lines of text.
inline shader_compiler::CompiledShader compileAssembled(std::string_view text, const char* entry,
                                                        std::string_view profile, ShaderKind kind,
                                                        std::string* errors) {
    std::string source;
    ShaderLineMap lines;
    if (!assembleShaderSource(engineTexts().include, text, entry, profile, kind, source, &lines)) {
        *errors = "no shader_body block";
        return {};
    }
    shader_compiler::CompiledShader out =
        shader_compiler::compile({.source = source, .entry = entry, .profile = profile});
    if (!out.ok && profile == "ps_4_0_level_9_1")
        out = shader_compiler::compile(
            {.source = source, .entry = entry, .profile = "ps_4_0_level_9_3"});
    *errors = describeShaderMessages(out.messages, lines);
    return out;
}

// One preset shader the engine compiles: the preset's file name and pass, its text
// and version (above 0) and its kind.
struct PresetShader {
    std::string name;
    std::string text;
    int version = 0;
    ShaderKind kind = ShaderKind::warp;
};

// The warp and composite shaders of every preset in data/presets, generated ones
// included, that the engine compiles (version above 0).
inline std::vector<PresetShader> shippedPresetShaders() {
    const PresetShaderTemplates templates{engineTexts().warpPs, engineTexts().compPs};
    std::vector<std::filesystem::path> presets;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VORTELLE_SOURCE_DIR) + "/data/presets"))
        if (entry.path().extension() == ".vort") presets.push_back(entry.path());
    std::vector<PresetShader> out;
    for (const std::filesystem::path& path : presets) {
        PresetState state;
        const std::string name = path.filename().string();
        if (!state.load(path.string(), PresetFrameInputs{}, templates)) {
            out.push_back({name + " (unreadable)", "", 2, ShaderKind::warp});
            continue;
        }
        if (state.warpShaderVersion > 0)
            out.push_back(
                {name + " warp", state.warpShaderText, state.warpShaderVersion, ShaderKind::warp});
        if (state.compShaderVersion > 0)
            out.push_back({name + " comp", state.compShaderText, state.compShaderVersion,
                           ShaderKind::composite});
    }
    return out;
}

}  // namespace vortelle::testing

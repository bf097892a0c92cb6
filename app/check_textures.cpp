// The texture check of `vortelle check`; see check_textures.h.
#include "check_textures.h"

#include <filesystem>
#include <set>
#include <vector>

#include "gpu/shader_build.h"
#include "gpu/shader_params.h"
#include "gpu/texture_cache.h"
#include "platform/image/image.h"
#include "preset_faults.h"
#include "support/line_separator.h"

namespace vortelle::app {
namespace {

namespace sc = shader_compiler;

bool isEngineTexture(const std::string& name) {
    static const std::set<std::string> kNames = {
        "main",     "blur1",         "blur2",    "blur3",       "noise_lq",
        "noise_mq", "noise_lq_lite", "noise_hq", "noisevol_lq", "noisevol_hq"};
    return kNames.count(name) > 0 || parseRandomTextureName(name) >= 0;
}

// The 1-based line of the shader text (lines separated by 0x01) that first
// names word, or 0.
int lineNaming(std::string_view text, std::string_view word) {
    int line = 1;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(kLineSeparator, start);
        if (end == std::string_view::npos) end = text.size();
        if (text.substr(start, end - start).find(word) != std::string_view::npos) return line;
        start = end + 1;
        ++line;
    }
    return 0;
}

// Why no file of the name can be used, or empty when one can.
std::string textureProblem(const TextureCache& cache, const std::string& name) {
    const std::vector<std::string> files = cache.candidateFiles(name);
    if (files.empty()) {
        return "no image file of that name in " + cache.texturesFolder() + " or " +
               cache.presetFolder();
    }
    std::string problem;
    for (const std::string& file : files) {
        image::ImageData decoded;
        const image::ImageResult result = image::decodeImageFile(file, decoded);
        if (result == image::ImageResult::ok) return {};
        if (problem.empty()) problem = file + ": " + image::imageResultText(result);
    }
    return problem;
}

}  // namespace

std::vector<PresetFault> textureFaults(const std::string& path, const PresetState& state,
                                       std::string_view include, const std::string& dataFolder) {
    TextureCache cache;
    cache.setFolders(dataFolder, std::filesystem::path(path).parent_path().string() + "/");
    struct Shader {
        const char* name;
        const std::string& text;
        int version;
        ShaderKind kind;
    } shaders[] = {
        {"warp_shader", state.warpShaderText, state.warpShaderVersion, ShaderKind::warp},
        {"comp_shader", state.compShaderText, state.compShaderVersion, ShaderKind::composite},
    };
    std::vector<PresetFault> faults;
    for (const Shader& shader : shaders) {
        if (shader.version <= 0) continue;
        sc::CompiledShader compiled;
        // Only the reflection is read: no driver's workarounds are wanted.
        if (!compileShaderCode(include, shader.text, "PS", presetShaderProfile(shader.version),
                               shader.kind, gfx::DriverTraits{}, compiled))
            continue;
        for (const sc::BoundResource& resource : compiled.reflection.resources) {
            if (resource.kind != sc::ResourceKind::sampler) continue;
            const std::string name = parseSamplerName(resource.name).name;
            if (isEngineTexture(name)) continue;
            const std::string problem = textureProblem(cache, name);
            if (problem.empty()) continue;
            PresetFault fault;
            fault.part = shader.name;
            fault.line = lineNaming(shader.text, resource.name);
            fault.key =
                (shader.kind == ShaderKind::warp ? "warp_" : "comp_") + std::to_string(fault.line);
            fault.message = "texture '" + name + "': " + problem;
            fault.text = fault.part + ": line " + std::to_string(fault.line) + ": " + fault.message;
            fault.drawable = true;
            faults.push_back(std::move(fault));
        }
    }
    return faults;
}

}  // namespace vortelle::app

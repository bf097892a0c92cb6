// Compilation of engine and preset shaders into device objects.
#include "gpu/shader_build.h"

#include <algorithm>

#include "gpu/shader_code_cache.h"
#include "platform/shader_compiler/glsl_patch.h"
#include "platform/shader_compiler/shader_compiler.h"
#include "support/format.h"

namespace vortelle {

namespace {

// Only the first letter is looked at, so ps_0_0 counts as a pixel profile too, and an empty
// profile is handled as a vertex one.
bool isPixelProfile(std::string_view profile) { return !profile.empty() && profile[0] == 'p'; }

// A vertex profile is left unwrapped whatever kind it is given, as is a pixel shader of kind none.
bool isWrapped(std::string_view profile, ShaderKind kind) {
    return isPixelProfile(profile) && (kind == ShaderKind::warp || kind == ShaderKind::composite);
}

}  // namespace

bool compileShaderCode(std::string_view include, std::string_view text, std::string_view entry,
                       std::string_view profile, ShaderKind kind, const gfx::DriverTraits& driver,
                       shader_compiler::CompiledShader& out, std::string* errors) {
    std::string source;
    ShaderLineMap lines;
    if (!assembleShaderSource(include, text, entry, profile, kind, source, &lines)) {
        out = {};
        if (errors) *errors = "the shader body has no shader_body { ... } block";
        return false;
    }
    out = compileThroughCache(source, entry, profile);
    if (!out.ok && profile == "ps_4_0_level_9_1") {
        // The lowest level refuses some bodies (instruction counts, loops) that the
        // next level takes; only the second message matters then.
        out = compileThroughCache(source, entry, "ps_4_0_level_9_3");
    }
    if (!out.ok && errors) *errors = describeShaderMessages(out.messages, lines);
    if (out.ok && isWrapped(profile, kind) && driver.setupPerVaryingSet) {
        shader_compiler::readEveryPassVarying(&out.code.glsl);
    }
    return out.ok;
}

bool compileShader(gfx::Device& device, std::string_view include, std::string_view text,
                   std::string_view entry, std::string_view profile, ShaderKind kind,
                   CompiledShaderObject& out, std::string* errors) {
    out = CompiledShaderObject{};
    auto fail = [&](std::string message) {
        if (errors) *errors = std::move(message);
        return false;
    };
    shader_compiler::CompiledShader compiled;
    if (!compileShaderCode(include, text, entry, profile, kind, device.description().traits,
                           compiled, errors)) {
        return false;
    }

    std::shared_ptr<ConstantTable> table = ConstantTable::build(device, compiled.reflection);
    if (!table) return fail("the shader's constant buffers could not be created");

    if (isPixelProfile(profile)) {
        auto shader = std::make_shared<gfx::PixelShader>(device.makePixelShader(compiled.code));
        if (!shader->valid())
            return fail("the pixel shader could not be created: " + device.error());
        out.pixelShader = std::move(shader);
    } else {
        auto shader = std::make_shared<gfx::VertexShader>(device.makeVertexShader(compiled.code));
        if (!shader->valid())
            return fail("the vertex shader could not be created: " + device.error());
        out.vertexShader = std::move(shader);
    }
    out.table = std::move(table);
    return true;
}

}  // namespace vortelle

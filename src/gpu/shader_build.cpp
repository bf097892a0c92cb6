// Source assembly and compilation of engine and preset shaders.
#include "gpu/shader_build.h"

#include "gpu/shader_sources.h"
#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle {

namespace {

constexpr std::string_view kWarpMacros =
    "#define rad _rad_ang.x\n#define ang _rad_ang.y\n#define uv _uv.xy\n#define uv_orig _uv.zw\n";
constexpr std::string_view kCompositeMacros =
    "#define rad _rad_ang.x\n#define ang _rad_ang.y\n#define uv _uv.xy\n#define uv_orig "
    "_uv.xy\n#define hue_shader _vDiffuse.xyz\n";
constexpr std::string_view kWarpParameters =
    "float4 _vDiffuse : COLOR, float4 _uv : TEXCOORD0, float2 _rad_ang : TEXCOORD1, out float4 "
    "_return_value : COLOR0";
constexpr std::string_view kCompositeParameters =
    "float4 _vDiffuse : COLOR, float2 _uv : TEXCOORD0, float2 _rad_ang : TEXCOORD1, out float4 "
    "_return_value : COLOR0";
constexpr std::string_view kStartStatement = "    float3 ret = 0;\n";
constexpr std::string_view kEndStatement = "    _return_value = float4(ret.xyz, _vDiffuse.w);\n";
constexpr std::string_view kBodyKeyword = "shader_body";

bool isPixelProfile(std::string_view profile) { return !profile.empty() && profile[0] == 'p'; }

bool isWrapped(std::string_view profile, ShaderKind kind) {
    return isPixelProfile(profile) && (kind == ShaderKind::warp || kind == ShaderKind::composite);
}

// Replaces shader_body in body (from its start) by the function header and
// brackets the block with the start and end statements.
bool wrapBody(std::string& source, size_t bodyStart, std::string_view entry, ShaderKind kind) {
    size_t keyword = source.find(kBodyKeyword, bodyStart);
    if (keyword == std::string::npos) return false;
    std::string header = "void ";
    header += entry;
    header += "( ";
    header += kind == ShaderKind::warp ? kWarpParameters : kCompositeParameters;
    header += " )\n";
    source.replace(keyword, kBodyKeyword.size(), header);
    size_t open = source.find('{', keyword + header.size());
    if (open == std::string::npos) return false;
    source.insert(open + 1, kStartStatement);
    size_t close = source.find('}', open + 1 + kStartStatement.size());
    if (close == std::string::npos) return false;
    source.insert(close, kEndStatement);
    return true;
}

}  // namespace

const char* presetShaderProfile(int version) {
    switch (version) {
        case 2:
            return "ps_4_0_level_9_1";
        case 3:
        case 4:
            return "ps_4_0_level_9_3";
        case 5:
            return "ps_4_0";
        default:
            return "ps_0_0";
    }
}

bool assembleShaderSource(std::string_view include, std::string_view text, std::string_view entry,
                          std::string_view profile, ShaderKind kind, std::string& out) {
    out.clear();
    out.reserve(include.size() + text.size() * 2 + 512);
    out.append(include);
    const bool wrapped = isWrapped(profile, kind);
    if (wrapped) out.append(kind == ShaderKind::warp ? kWarpMacros : kCompositeMacros);
    const size_t bodyStart = out.size();
    for (char c : text) {
        if (c == kLineSeparator)
            out.append("\r\n");
        else
            out.push_back(c);
    }
    return !wrapped || wrapBody(out, bodyStart, entry, kind);
}

bool compileShader(gfx::Device& device, std::string_view include, std::string_view text,
                   std::string_view entry, std::string_view profile, ShaderKind kind,
                   CompiledShaderObject& out, std::string* errors) {
    out = CompiledShaderObject{};
    auto fail = [&](std::string message) {
        if (errors) *errors = std::move(message);
        return false;
    };
    std::string source;
    if (!assembleShaderSource(include, text, entry, profile, kind, source))
        return fail("the shader body has no shader_body { ... } block");

    shader_compiler::CompiledShader compiled =
        shader_compiler::compile({.source = source, .entry = entry, .profile = profile});
    if (!compiled.ok && profile == "ps_4_0_level_9_1") {
        // The lowest level refuses some bodies (instruction counts, loops) that the
        // next level takes; only the second message matters then.
        compiled = shader_compiler::compile(
            {.source = source, .entry = entry, .profile = "ps_4_0_level_9_3"});
    }
    if (!compiled.ok) return fail(compiled.errors);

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

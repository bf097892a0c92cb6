// The shaders that ship compile and reflect with whichever compiler layer the build
// has (glslang on Linux, the platform's own on Windows): the engine's shader files and
// every shipped preset's warp and composite shaders, assembled as the engine does. A
// body the compiler refuses is reported in the lines of the body's own text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/shipped_shaders.h"
#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle {
namespace {

using testing::compileAssembled;
using testing::engineTexts;

// What a writer of the buffers and a binder of the slots relies on: every variable
// inside its buffer, every buffer and resource on a slot the device has.
void expectReflectionFitsTheDevice(const shader_compiler::CompiledShader& cs,
                                   const std::string& what) {
    using shader_compiler::ResourceKind;
    EXPECT_TRUE(!cs.code.glsl.empty() || !cs.code.bytecode.empty()) << what;
    for (const shader_compiler::ConstantBuffer& cb : cs.reflection.constantBuffers) {
        EXPECT_EQ(cb.size % 16, 0u) << what << " " << cb.name;
        EXPECT_LT(int(cb.slot), gfx::Context::kConstantSlots) << what << " " << cb.name;
        for (const shader_compiler::Variable& v : cb.variables)
            EXPECT_LE(v.offset + v.size, cb.size) << what << " " << cb.name << "." << v.name;
    }
    for (const shader_compiler::BoundResource& r : cs.reflection.resources) {
        const int slots = r.kind == ResourceKind::texture   ? gfx::Context::kTextureSlots
                          : r.kind == ResourceKind::sampler ? gfx::Context::kSamplerSlots
                                                            : gfx::Context::kConstantSlots;
        EXPECT_LE(int(r.bindPoint + r.bindCount), slots) << what << " " << r.name;
        if (r.kind == ResourceKind::texture) {
            EXPECT_NE(r.dimension, shader_compiler::ResourceDimension::unknown)
                << what << " " << r.name;
        }
    }
}

std::vector<std::string> semanticsOf(const shader_compiler::CompiledShader& cs) {
    std::vector<std::string> out;
    for (const gfx::ShaderCode::Attribute& a : cs.code.attributes)
        out.push_back(a.semantic + std::to_string(a.semanticIndex));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ShippedShaders, EngineShadersCompileWithTheirInputsAndConstants) {
    const EngineShaderTexts& t = engineTexts();
    ASSERT_FALSE(t.include.empty());
    const struct {
        const char* name;
        const std::string& text;
        const char* profile;
        ShaderKind kind;
    } shaders[] = {
        {"warp_vs", t.warpVs, "vs_4_0_level_9_1", ShaderKind::warp},
        {"warp_ps", t.warpPs, "ps_4_0_level_9_1", ShaderKind::warp},
        {"comp_vs", t.compVs, "vs_4_0_level_9_1", ShaderKind::composite},
        {"comp_ps", t.compPs, "ps_4_0_level_9_1", ShaderKind::composite},
        {"blur_vs", t.blurVs, "vs_4_0_level_9_1", ShaderKind::none},
        {"blur1_ps", t.blur1Ps, "ps_4_0_level_9_1", ShaderKind::none},
        {"blur2_ps", t.blur2Ps, "ps_4_0_level_9_1", ShaderKind::none},
    };
    for (const auto& s : shaders) {
        std::string errors;
        const bool vertex = s.profile[0] == 'v';
        shader_compiler::CompiledShader cs =
            compileAssembled(s.text, vertex ? "VS" : "PS", s.profile, s.kind, &errors);
        ASSERT_TRUE(cs.ok) << s.name << ": " << errors;
        expectReflectionFitsTheDevice(cs, s.name);
        EXPECT_EQ(cs.code.stage, vertex ? gfx::ShaderStage::vertex : gfx::ShaderStage::pixel);
    }
    std::string errors;
    shader_compiler::CompiledShader warpVs =
        compileAssembled(t.warpVs, "VS", "vs_4_0_level_9_1", ShaderKind::warp, &errors);
    EXPECT_EQ(semanticsOf(warpVs),
              (std::vector<std::string>{"COLOR0", "POSITION0", "TEXCOORD0", "TEXCOORD1"}));
    // The blur passes write their weights by name.
    shader_compiler::CompiledShader blur1 =
        compileAssembled(t.blur1Ps, "PS", "ps_4_0_level_9_1", ShaderKind::none, &errors);
    for (const char* name : {"_c0", "_c1", "_c2", "_c3"}) {
        const shader_compiler::Variable* v = blur1.reflection.findVariable(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_TRUE(v->used) << name;
        EXPECT_EQ(v->varClass, shader_compiler::VariableClass::vector) << name;
        EXPECT_EQ(v->columns, 4u) << name;
    }
}

TEST(ShippedShaders, EveryShippedPresetsWarpAndCompositeShadersCompile) {
    const std::vector<testing::PresetShader> shaders = testing::shippedPresetShaders();
    ASSERT_GE(shaders.size(), 30u);
    for (const testing::PresetShader& s : shaders) {
        std::string errors;
        shader_compiler::CompiledShader cs =
            compileAssembled(s.text, "PS", presetShaderProfile(s.version), s.kind, &errors);
        EXPECT_TRUE(cs.ok) << s.name << ":\n" << errors;
        if (cs.ok) expectReflectionFitsTheDevice(cs, s.name);
    }
}

TEST(ShippedShaders, ARefusedBodyIsReportedInTheLinesOfItsOwnText) {
    // Line 4 of the body names nothing the include text declares.
    const std::string body = std::string("// a comment\x01shader_body\x01{\x01") +
                             "    ret = tex2D(sampler_main, uv).xyz * no_such_value;\x01}\x01";
    std::string errors;
    shader_compiler::CompiledShader cs =
        compileAssembled(body, "PS", "ps_4_0_level_9_3", ShaderKind::warp, &errors);
    ASSERT_FALSE(cs.ok);
    ASSERT_FALSE(cs.messages.empty());
    EXPECT_EQ(errors.rfind("line 4: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("no_such_value"), std::string::npos) << errors;
}

}  // namespace
}  // namespace vortelle

// The reflection record as the engine reads it, from whichever compiler layer the
// build has: what both forms must agree on (classes, types, shapes, use, the slots of
// buffers, DX9-style samplers and textures, the vertex inputs), and their failures.
#include <gtest/gtest.h>

#include <string>

#include "platform/shader_compiler/shader_compiler.h"
#include "support/format.h"

namespace vortelle::shader_compiler {
namespace {

constexpr const char* kPixelShader = R"(
float4 texsize;
float4 unused_value;
float4x3 rotation;
row_major float4x4 rows;
float weights[3];
sampler2D sampler_main;
sampler3D sampler_noisevol;
cbuffer Named { float4 q1; float q2; }
void PS(float4 d : COLOR, float2 uv : TEXCOORD0, float2 ra : TEXCOORD1, out float4 o : COLOR0) {
    o = tex2D(sampler_main, uv) + tex3D(sampler_noisevol, float3(uv, 0.5));
    o.xyz += mul(float4(uv, 0, 1), rotation) + texsize.xyz + weights[1];
    o += mul(rows, d) + q1 + q2;
}
)";

constexpr const char* kVertexShader = R"(
void VS(float3 pos : POSITION, float4 color : COLOR, float4 uv : TEXCOORD0,
        float2 radAng : TEXCOORD1, out float4 outPos : SV_POSITION, out float4 outColor : COLOR,
        out float4 outUv : TEXCOORD0, out float2 outRadAng : TEXCOORD1) {
    outPos = float4(pos, 1);
    outColor = color;
    outUv = uv;
    outRadAng = radAng;
}
)";

TEST(PlatformReflection, ConstantsKeepTheirHlslShapesAndUse) {
    CompiledShader ps = compile({.source = kPixelShader, .entry = "PS", .profile = "ps_4_0"});
    ASSERT_TRUE(ps.ok) << ps.errors;
    const Variable* texsize = ps.reflection.findVariable("texsize");
    const Variable* unused = ps.reflection.findVariable("unused_value");
    const Variable* rotation = ps.reflection.findVariable("rotation");
    const Variable* rows = ps.reflection.findVariable("rows");
    const Variable* weights = ps.reflection.findVariable("weights");
    const Variable* q2 = ps.reflection.findVariable("q2");
    ASSERT_TRUE(texsize && unused && rotation && rows && weights && q2);

    EXPECT_EQ(texsize->varClass, VariableClass::vector);
    EXPECT_EQ(texsize->type, VariableType::floatType);
    EXPECT_EQ(texsize->columns, 4u);
    EXPECT_EQ(texsize->size, 16u);
    EXPECT_TRUE(texsize->used);
    EXPECT_FALSE(unused->used);

    // A float4x3: 4 HLSL rows of 3; declared without row_major, its stored vectors
    // are the columns. Each stored vector takes 16 bytes.
    EXPECT_EQ(rotation->rows, 4u);
    EXPECT_EQ(rotation->columns, 3u);
    EXPECT_FALSE(rotation->rowMajor);
    EXPECT_EQ(rotation->varClass, VariableClass::matrixColumns);
    EXPECT_EQ(rotation->matrixStride, 16u);
    EXPECT_TRUE(rows->rowMajor);
    EXPECT_EQ(rows->varClass, VariableClass::matrixRows);
    EXPECT_EQ(rows->size, 64u);
    EXPECT_EQ(rows->offset % 16, 0u);

    EXPECT_EQ(weights->elements, 3u);
    EXPECT_EQ(weights->arrayStride, 16u);
    EXPECT_EQ(weights->varClass, VariableClass::scalar);

    // A scalar after a float4 packs into the next register's first component.
    EXPECT_EQ(q2->offset, 16u);
    EXPECT_EQ(q2->varClass, VariableClass::scalar);
}

TEST(PlatformReflection, BuffersSamplersAndTexturesHaveTheirSlots) {
    CompiledShader ps = compile({.source = kPixelShader, .entry = "PS", .profile = "ps_4_0"});
    ASSERT_TRUE(ps.ok) << ps.errors;
    ASSERT_EQ(ps.reflection.constantBuffers.size(), 2u);
    const BoundResource* globals =
        ps.reflection.findResource("$Globals", ResourceKind::constantBuffer);
    const BoundResource* named = ps.reflection.findResource("Named", ResourceKind::constantBuffer);
    ASSERT_TRUE(globals && named);
    EXPECT_NE(globals->bindPoint, named->bindPoint);
    for (const ConstantBuffer& cb : ps.reflection.constantBuffers) {
        const BoundResource* bound =
            ps.reflection.findResource(cb.name, ResourceKind::constantBuffer);
        ASSERT_NE(bound, nullptr) << cb.name;
        EXPECT_EQ(cb.slot, bound->bindPoint) << cb.name;
    }
    // A DX9-style sampler is a texture and a sampler of one name on one slot.
    const struct {
        const char* name;
        ResourceDimension dimension;
    } samplers[] = {{"sampler_main", ResourceDimension::texture2d},
                    {"sampler_noisevol", ResourceDimension::texture3d}};
    for (const auto& s : samplers) {
        const BoundResource* texture = ps.reflection.findResource(s.name, ResourceKind::texture);
        const BoundResource* sampler = ps.reflection.findResource(s.name, ResourceKind::sampler);
        ASSERT_TRUE(texture && sampler) << s.name;
        EXPECT_EQ(texture->bindPoint, sampler->bindPoint) << s.name;
        EXPECT_EQ(texture->dimension, s.dimension) << s.name;
    }
    EXPECT_NE(ps.reflection.findResource("sampler_main", ResourceKind::texture)->bindPoint,
              ps.reflection.findResource("sampler_noisevol", ResourceKind::texture)->bindPoint);
}

TEST(PlatformReflection, VertexInputsAreNamedBySemantic) {
    CompiledShader vs =
        compile({.source = kVertexShader, .entry = "VS", .profile = "vs_4_0_level_9_1"});
    ASSERT_TRUE(vs.ok) << vs.errors;
    EXPECT_EQ(vs.code.stage, gfx::ShaderStage::vertex);
    std::string inputs;
    for (const gfx::ShaderCode::Attribute& a : vs.code.attributes)
        inputs += a.semantic + std::to_string(a.semanticIndex) + " ";
    EXPECT_EQ(inputs, "POSITION0 COLOR0 TEXCOORD0 TEXCOORD1 ");
}

// Forty lines that double at each step: terabytes once expanded.
std::string macroBomb() {
    std::string text = "#define A0 x\n";
    for (int i = 1; i <= 40; ++i) text += formatString("#define A%d A%d A%d\n", i, i - 1, i - 1);
    return text + "float4 PS() : COLOR0 {\n    return A40;\n}\n";
}

TEST(PlatformReflection, FailuresSayWhatAndWhere) {
    const struct {
        std::string source;
        const char* profile;
        int line;         // of the first message
        const char* has;  // in the errors
    } cases[] = {
        {"float4 PS(float2 uv : TEXCOORD0) : COLOR0 {\n  float x = 1;\n  return no_such(uv);\n}\n",
         "ps_4_0_level_9_3", 3, "no_such"},
        {"float4 PS() : COLOR0 { return 1; }\n", "ps_0_0", 0, "ps_0_0"},
        {"float4 PS() : COLOR0 { return 1; }\n" + std::string(300 << 10, ' '), "ps_4_0", 0,
         "limit"},
        {macroBomb(), "ps_4_0", 43, "macros expand past the limit"},
    };
    for (const auto& c : cases) {
        CompiledShader cs = compile({.source = c.source, .entry = "PS", .profile = c.profile});
        EXPECT_FALSE(cs.ok) << c.profile;
        ASSERT_FALSE(cs.messages.empty()) << c.profile;
        EXPECT_EQ(cs.messages[0].line, c.line) << cs.errors;
        EXPECT_NE(cs.errors.find(c.has), std::string::npos) << cs.errors;
        EXPECT_TRUE(cs.code.glsl.empty() && cs.code.bytecode.empty());
    }
}

}  // namespace
}  // namespace vortelle::shader_compiler

// Source assembly: the macro blocks and the wrapping of preset bodies into a
// function, the bodies that fail before the compiler is called, and the profile of
// each preset shader version.
#include <gtest/gtest.h>

#include <string>

#include "gpu/shader_build.h"
#include "shader_test_support.h"

namespace vortelle {
namespace {

using testing::presetText;

const std::string kWarpMacros =
    "#define rad _rad_ang.x\n#define ang _rad_ang.y\n#define uv _uv.xy\n#define uv_orig _uv.zw\n";
const std::string kCompositeMacros =
    "#define rad _rad_ang.x\n#define ang _rad_ang.y\n#define uv _uv.xy\n#define uv_orig "
    "_uv.xy\n#define hue_shader _vDiffuse.xyz\n";
const std::string kWarpHeader =
    "void PS( float4 _vDiffuse : COLOR, float4 _uv : TEXCOORD0, float2 _rad_ang : TEXCOORD1, "
    "out float4 _return_value : COLOR0 )\n";
const std::string kCompositeHeader =
    "void PS( float4 _vDiffuse : COLOR, float2 _uv : TEXCOORD0, float2 _rad_ang : TEXCOORD1, "
    "out float4 _return_value : COLOR0 )\n";
const std::string kStart = "    float3 ret = 0;\n";
const std::string kEnd = "    _return_value = float4(ret.xyz, _vDiffuse.w);\n";

std::string assemble(const std::string& body, ShaderKind kind,
                     const std::string& profile = "ps_4_0_level_9_1",
                     const std::string& include = "INC\n") {
    std::string out;
    EXPECT_TRUE(assembleShaderSource(include, presetText(body), "PS", profile, kind, out));
    return out;
}

TEST(ShaderAssembly, WarpBodyBecomesTheFunctionPS) {
    EXPECT_EQ(assemble("shader_body { ret = 1; }", ShaderKind::warp),
              "INC\n" + kWarpMacros + kWarpHeader + " {" + kStart + " ret = 1; " + kEnd + "}");
}

TEST(ShaderAssembly, CompositeBodyGetsItsOwnMacrosAndInputs) {
    EXPECT_EQ(assemble("shader_body\n{\nret = hue_shader;\n}", ShaderKind::composite),
              "INC\n" + kCompositeMacros + kCompositeHeader + "\r\n{" + kStart +
                  "\r\nret = hue_shader;\r\n" + kEnd + "}");
}

TEST(ShaderAssembly, EndStatementGoesBeforeTheFirstClosingBraceAfterTheBodyOpens) {
    // Declarations before the body keep their braces; a nested block takes the end
    // statement, as presets written for this engine expect.
    std::string out = assemble(
        "float f(float x) { return x; }\nshader_body\n{\nif (uv.x > 0) { ret = 1; }\nret *= 2;\n}",
        ShaderKind::warp);
    std::string expected = "INC\n" + kWarpMacros + "float f(float x) { return x; }\r\n" +
                           kWarpHeader + "\r\n{" + kStart + "\r\nif (uv.x > 0) { ret = 1; " + kEnd +
                           "}\r\nret *= 2;\r\n}";
    EXPECT_EQ(out, expected);
}

TEST(ShaderAssembly, OnlyTheFirstShaderBodyIsReplacedAndTheIncludeIsNotSearched) {
    std::string out = assemble("shader_body { ret = 1; } // shader_body", ShaderKind::warp,
                               "ps_4_0", "// shader_body in the include\n");
    EXPECT_EQ(out, "// shader_body in the include\n" + kWarpMacros + kWarpHeader + " {" + kStart +
                       " ret = 1; " + kEnd + "} // shader_body");
}

TEST(ShaderAssembly, UnwrappedShadersOnlyGetTheirLineBreaks) {
    // Vertex profiles and kind none: no macros, no wrapping, "shader_body" untouched.
    EXPECT_EQ(assemble("void VS()\n{\n}", ShaderKind::warp, "vs_4_0_level_9_1"),
              "INC\nvoid VS()\r\n{\r\n}");
    EXPECT_EQ(assemble("shader_body\n{ }", ShaderKind::none), "INC\nshader_body\r\n{ }");
}

TEST(ShaderAssembly, BodiesWithoutKeywordOrBracesFailWithoutCompiling) {
    const char* broken[] = {
        "{ ret = 1; }",                // no shader_body
        "shader_body ret = 1;",        // no opening brace
        "shader_body { ret = 1;",      // no closing brace
        "{ } shader_body ret = 1; }",  // braces only before the keyword
        "",
    };
    for (const char* body : broken) {
        std::string out;
        EXPECT_FALSE(assembleShaderSource("", presetText(body), "PS", "ps_4_0_level_9_1",
                                          ShaderKind::warp, out))
            << body;
        if (!testing::testDevice().valid()) continue;
        CompiledShaderObject compiled;
        std::string errors;
        EXPECT_FALSE(compileShader(testing::testDevice(), "", presetText(body), "PS",
                                   "ps_4_0_level_9_1", ShaderKind::composite, compiled, &errors));
        // The message is ours, not the compiler's: it was never called.
        EXPECT_NE(errors.find("shader_body"), std::string::npos) << errors;
        EXPECT_FALSE(compiled.table);
    }
}

TEST(ShaderAssembly, PresetVersionsChooseTheirProfile) {
    struct Case {
        int version;
        const char* profile;
    };
    const Case cases[] = {{2, "ps_4_0_level_9_1"}, {3, "ps_4_0_level_9_3"}, {4, "ps_4_0_level_9_3"},
                          {5, "ps_4_0"},           {1, "ps_0_0"},           {6, "ps_0_0"},
                          {200, "ps_0_0"}};
    for (const Case& c : cases) EXPECT_STREQ(presetShaderProfile(c.version), c.profile);
}

TEST(ShaderCompile, ProfileDecidesTheStageAndBadProfilesFail) {
    ASSERT_TRUE(testing::testDevice().valid()) << testing::testDevice().error();
    const std::string& include = testing::engineTexts().include;
    CompiledShaderObject out;
    std::string errors;
    ASSERT_TRUE(compileShader(testing::testDevice(), include, testing::engineTexts().blurVs, "VS",
                              "vs_4_0_level_9_1", ShaderKind::none, out, &errors))
        << errors;
    EXPECT_TRUE(out.vertexShader && !out.pixelShader && out.table);

    EXPECT_FALSE(compileShader(testing::testDevice(), include,
                               presetText("shader_body { ret = 1; }"), "PS", "ps_0_0",
                               ShaderKind::warp, out, &errors));
    EXPECT_FALSE(out.table);
    EXPECT_FALSE(errors.empty());
}

}  // namespace
}  // namespace vortelle

// Source assembly: the macro blocks and the wrapping of preset bodies into a
// function, the bodies that fail before the compiler is called, and the profile of
// each preset shader version.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gpu/shader_build.h"
#include "gpu/shader_code_cache.h"
#include "shader_test_support.h"

namespace vortelle {
namespace {

using testing::presetText;

// Expected byte for byte. The warp input _uv is a float4, so uv and uv_orig are its two halves,
// and each macro line ends in a plain \n, whatever breaks the body has.
const std::string kWarpMacros =
    "#define rad _rad_ang.x\n#define ang _rad_ang.y\n#define uv _uv.xy\n#define uv_orig _uv.zw\n";
// The composite _uv is only a float2, so uv_orig has to name the same .xy as uv. The extra macro
// hue_shader reads the vertex colour, which makes this block five lines against four for warp.
const std::string kCompositeMacros =
    "#define rad _rad_ang.x\n#define ang _rad_ang.y\n#define uv _uv.xy\n#define uv_orig "
    "_uv.xy\n#define hue_shader _vDiffuse.xyz\n";
const std::string kWarpHeader =
    "void PS( float4 _vDiffuse : COLOR, float4 _uv : TEXCOORD0, float2 _rad_ang : TEXCOORD1, "
    "out float4 _return_value : COLOR0 )\n";
const std::string kCompositeHeader =
    "void PS( float4 _vDiffuse : COLOR, float2 _uv : TEXCOORD0, float2 _rad_ang : TEXCOORD1, "
    "out float4 _return_value : COLOR0 )\n";
// Goes in directly behind the opening brace and brings its own line break, so what followed the
// brace in the preset text moves to the next assembled line.
const std::string kStart = "    float3 ret = 0;\n";
// Goes in directly before a closing brace. The alpha comes from the vertex colour, so a body sets
// only the three components of ret.
const std::string kEnd = "    _return_value = float4(ret.xyz, _vDiffuse.w);\n";

// Assembles a body with the entry point PS. The checks below compare whole strings: breaks inside
// the body come out as \r\n, while those of the include, the macros and the inserted statements
// stay \n.
std::string assemble(const std::string& body, ShaderKind kind,
                     const std::string& profile = "ps_4_0_level_9_1",
                     const std::string& include = "INC\n") {
    std::string out;
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function returning void.
    // On failure the caller still gets the string and its own comparison shows what is in it.
    EXPECT_TRUE(assembleShaderSource(include, presetText(body), "PS", profile, kind, out));
    return out;
}

// The keyword alone is replaced. The space after shader_body survives between the header and the
// brace, and the spaces around "ret = 1;" survive between the two inserted statements.
TEST(ShaderAssembly, WarpBodyBecomesTheFunctionPS) {
    EXPECT_EQ(assemble("shader_body { ret = 1; }", ShaderKind::warp),
              "INC\n" + kWarpMacros + kWarpHeader + " {" + kStart + " ret = 1; " + kEnd + "}");
}

// The header ends in \n and the body's own break after the keyword is kept, so a \r\n stands alone
// between the header and the brace.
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
    // The search for the closing brace begins at the body's opening one, so the brace of f is
    // passed over and the one ending the if block is taken. The line "ret *= 2;" therefore follows
    // the assignment to _return_value in the expected text.
    std::string expected = "INC\n" + kWarpMacros + "float f(float x) { return x; }\r\n" +
                           kWarpHeader + "\r\n{" + kStart + "\r\nif (uv.x > 0) { ret = 1; " + kEnd +
                           "}\r\nret *= 2;\r\n}";
    EXPECT_EQ(out, expected);
}

// The keyword stands three times in the input: in the include, as the real one, and in a trailing
// comment. Only the second may turn into the header, and the text behind the closing brace must
// come through as it was.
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
    // The profile here is the default pixel one, so the kind alone turns wrapping off. In the case
    // above it is the vs_ profile that does so, although the kind is warp.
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
    // Each body goes through both entry points, first as a warp shader through the assembly alone,
    // then as a composite shader through the full compile, so both kinds are covered.
    for (const char* body : broken) {
        std::string out;
        EXPECT_FALSE(assembleShaderSource("", presetText(body), "PS", "ps_4_0_level_9_1",
                                          ShaderKind::warp, out))
            << body;
        // Assembly needs no device, so its half of the test still runs on a machine without one;
        // only the compile half is skipped.
        if (!testing::testDevice().valid()) continue;
        CompiledShaderObject compiled;
        std::string errors;
        EXPECT_FALSE(compileShader(testing::testDevice(), "", presetText(body), "PS",
                                   "ps_4_0_level_9_1", ShaderKind::composite, compiled, &errors));
        // The message is ours, not the compiler's: it was never called.
        EXPECT_NE(errors.find("shader_body"), std::string::npos) << errors;
        // A call that fails before compiling must also leave the object without a constant table.
        EXPECT_FALSE(compiled.table);
    }
}

// The map holds one entry for each assembled line. Here 2 include lines, 4 macro lines and 8 text
// lines make 14, although the text itself has only 5 lines, because the inserted header and
// statements split three of them.
TEST(ShaderAssembly, EveryAssembledLineKnowsTheLineItCameFrom) {
    using Part = ShaderLineMap::Part;
    std::string out;
    ShaderLineMap lines;
    ASSERT_TRUE(assembleShaderSource("I1\nI2\n", presetText("A\nshader_body\n{\nB\n}"), "PS",
                                     "ps_4_0", ShaderKind::warp, out, &lines));
    // The header ends the keyword's line early, the start statement the brace's; the
    // end statement gets a line of its own before the closing brace.
    const std::vector<std::pair<Part, int>> expected = {
        {Part::include, 1}, {Part::include, 2}, {Part::macros, 1}, {Part::macros, 2},
        {Part::macros, 3},  {Part::macros, 4},  {Part::text, 1},   {Part::text, 2},
        {Part::text, 2},    {Part::text, 3},    {Part::text, 3},   {Part::text, 4},
        {Part::text, 5},    {Part::text, 5}};
    ASSERT_EQ(lines.lines.size(), expected.size()) << out;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines.lines[i].part, expected[i].first) << "assembled line " << i + 1;
        EXPECT_EQ(lines.lines[i].line, expected[i].second) << "assembled line " << i + 1;
    }
    // The last line, the closing brace, has no break after it, so 13 line breaks mean 14 lines.
    // This ties the map's length to the text it describes.
    EXPECT_EQ(size_t(std::count(out.begin(), out.end(), '\n')) + 1, expected.size());
    EXPECT_EQ(lines.origin(0).line, 1);
    EXPECT_EQ(lines.origin(1000).line, 5);

    // Unwrapped text follows the include directly.
    ASSERT_TRUE(assembleShaderSource("I1\n", presetText("X\nY"), "VS", "vs_4_0", ShaderKind::warp,
                                     out, &lines));
    // The same map object held 14 entries from the call above. A size of 3 shows that a call
    // replaces the old entries instead of adding to them.
    ASSERT_EQ(lines.lines.size(), 3u);
    EXPECT_EQ(lines.origin(3).part, Part::text);
    EXPECT_EQ(lines.origin(3).line, 2);
}

// Compiler messages count lines in the assembled source, so they have to be mapped back. In the
// first case the faulty statement is the fifth line of the preset text, but it stands much further
// down once the include, macros and header are in front.
TEST(ShaderCompile, MessagesNameTheLineOfTheShaderText) {
    ASSERT_TRUE(testing::testDevice().valid()) << testing::testDevice().error();
    const std::string& include = testing::engineTexts().include;
    struct Case {
        const char* name;
        std::string include;
        std::string text;
        ShaderKind kind;
        const char* expected;  // the start of the first message
    } cases[] = {
        {"warp body", include,
         "// a comment\nshader_body\n{\n    float3 a = 1;\n    ret = a * undeclared_a;\n}",
         ShaderKind::warp, "line 5: 'undeclared_a'"},
        {"on the brace's line", include, "shader_body\n{ float3 b = undeclared_b;\n    ret = b;\n}",
         ShaderKind::composite, "line 2: 'undeclared_b'"},
        {"on the keyword's line", include, "float3 c = 1;\nfloat shader_body\n{\n    ret = c;\n}",
         ShaderKind::warp, "line 2: "},
        {"in a whole engine file", include,
         "float4 PS(float2 uv : TEXCOORD0) : COLOR0\n{\n    return undeclared_c;\n}",
         ShaderKind::none, "line 3: 'undeclared_c'"},
        {"in the include", "float4 fine;\nfloat4 broken = undeclared_d;\n",
         "shader_body\n{\n    ret = 1;\n}", ShaderKind::warp, "include line 2: 'undeclared_d'"},
        {"sampler read both ways", include,
         "shader_body\n{\n    ret = tex2D(sampler_noisevol_hq, uv).xyz;\n"
         "    ret += tex3D(sampler_noisevol_hq, float3(uv, 0)).xyz;\n}",
         ShaderKind::warp, "line 4: sampler 'sampler_noisevol_hq'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompiledShaderObject out;
        std::string errors;
        EXPECT_FALSE(compileShader(testing::testDevice(), c.include, presetText(c.text), "PS",
                                   "ps_4_0", c.kind, out, &errors));
        // rfind with position 0 can match only at the very start, so the mapped line must open the
        // first message and not merely occur somewhere in it.
        EXPECT_EQ(errors.rfind(c.expected, 0), 0u) << errors;
    }
}

TEST(ShaderAssembly, PresetVersionsChooseTheirProfile) {
    struct Case {
        int version;
        const char* profile;
    };
    // Versions 3 and 4 share one profile. Anything outside 2 to 5 gets ps_0_0, a profile the
    // compile in the next test rejects, so an unknown version ends as a compile error and not as a
    // shader of some other version.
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
    // The profile vs_4_0_level_9_1 selects the stage: a vertex shader is made and the pixel shader
    // stays empty.
    EXPECT_TRUE(out.vertexShader && !out.pixelShader && out.table);

    EXPECT_FALSE(compileShader(testing::testDevice(), include,
                               presetText("shader_body { ret = 1; }"), "PS", "ps_0_0",
                               ShaderKind::warp, out, &errors));
    // The object still held the vertex shader's table from the successful compile above, so this
    // shows that a failed compile clears the result it was given.
    EXPECT_FALSE(out.table);
    EXPECT_FALSE(errors.empty());
}

// The trait of the driver under the test device (llvmpipe) that the varying reads are for.
constexpr gfx::DriverTraits kSetupPerVaryingSet{.setupPerVaryingSet = true};

// The driver makes a triangle-setup routine on the drawing thread for each set of
// varyings a pixel shader reads: every preset shader of a pass reads the same set,
// whatever its body uses, and declares it the same way.

TEST(ShaderCompile, EveryPresetShaderOfAPassReadsTheSameVaryings) {
    const std::string& include = testing::engineTexts().include;
    const char* bodies[] = {
        "shader_body { ret = 0.5; }",
        "shader_body { ret = tex2D(sampler_main, uv).xyz; }",
        "shader_body { ret = tex2D(sampler_main, uv_orig).xyz * rad; }",
        "shader_body { ret = float3(ang, 0, 1); }",
    };
    auto inputsOf = [](const std::string& glsl) {
        std::vector<std::string> inputs;
        size_t at = 0;
        while ((at = glsl.find("\nin ", at)) != std::string::npos) {
            const size_t end = glsl.find('\n', at + 1);
            inputs.push_back(glsl.substr(at + 1, end - at - 1));
            at = end;
        }
        std::sort(inputs.begin(), inputs.end());
        return inputs;
    };
    const std::vector<std::string> all = {"in vec4 v_COLOR0;", "in vec4 v_TEXCOORD0;",
                                          "in vec4 v_TEXCOORD1;"};
    for (ShaderKind kind : {ShaderKind::warp, ShaderKind::composite}) {
        for (const char* body : bodies) {
            shader_compiler::CompiledShader out;
            std::string errors;
            ASSERT_TRUE(compileShaderCode(include, presetText(body), "PS", "ps_4_0", kind,
                                          kSetupPerVaryingSet, out, &errors))
                << errors;
            EXPECT_EQ(inputsOf(out.code.glsl), all) << body << "\n" << out.code.glsl;
        }
    }
    // A driver without the trait gets the shader as compiled: a body that reads no input
    // then reads none.
    shader_compiler::CompiledShader plain;
    ASSERT_TRUE(compileShaderCode(include, presetText(bodies[0]), "PS", "ps_4_0", ShaderKind::warp,
                                  gfx::DriverTraits{}, plain));
    EXPECT_NE(inputsOf(plain.code.glsl), all) << plain.code.glsl;
    EXPECT_EQ(plain.code.glsl.find("vortelle_never_set"), std::string::npos);
}

TEST(ShaderCompile, ASourceCompiledBeforeComesFromTheCacheUnchanged) {
    const std::string& include = testing::engineTexts().include;
    // Texts of this test's own, so no other test has compiled them in this process.
    const std::string body =
        presetText("shader_body { ret = 0.25 * tex2D(sampler_main, uv).zyx; }");
    const std::string other =
        presetText("shader_body { ret = 0.5 * tex2D(sampler_main, uv).zyx; }");
    const std::string broken = presetText("shader_body { ret = cache_test_undeclared; }");
    struct Compile {
        bool ok;
        std::string glsl, errors;
        int compilesRun;  // by the compiler, on this thread
    };
    auto compile = [&](const std::string& text, const char* profile) {
        const int before = shader_compiler::compilesOnThisThread();
        shader_compiler::CompiledShader out;
        std::string errors;
        const bool ok = compileShaderCode(include, text, "PS", profile, ShaderKind::warp,
                                          kSetupPerVaryingSet, out, &errors);
        return Compile{ok, out.code.glsl, errors, shader_compiler::compilesOnThisThread() - before};
    };

    const Compile first = compile(body, "ps_4_0");
    ASSERT_TRUE(first.ok) << first.errors;
    EXPECT_EQ(first.compilesRun, 1);
    const size_t hitsBefore = shaderCodeCacheCounts().hits;
    const Compile again = compile(body, "ps_4_0");
    EXPECT_EQ(again.compilesRun, 0);
    EXPECT_EQ(again.glsl, first.glsl);
    EXPECT_EQ(shaderCodeCacheCounts().hits, hitsBefore + 1);

    // Another text or another profile is compiled, not taken for the first.
    EXPECT_EQ(compile(other, "ps_4_0").compilesRun, 1);
    EXPECT_EQ(compile(body, "ps_4_0_level_9_3").compilesRun, 1);

    // A failure fails again the same way, with its message in the text's lines.
    const Compile failed = compile(broken, "ps_4_0");
    const Compile failedAgain = compile(broken, "ps_4_0");
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failedAgain.ok);
    EXPECT_EQ(failedAgain.compilesRun, 0);
    EXPECT_EQ(failedAgain.errors, failed.errors);
    EXPECT_EQ(failed.errors.rfind("line 1: ", 0), 0u) << failed.errors;

    EXPECT_LE(shaderCodeCacheCounts().entries, kShaderCodeCacheEntries);
}

}  // namespace
}  // namespace vortelle

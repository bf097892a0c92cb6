// The budgeted preprocessor: what it makes of a text is what glslang's own
// preprocessor makes of it, token for token and line for line (glslang is the oracle
// here, as the interpreter is for the native expression code); expansions past the
// budget fail early with the limit named, however they are built; and a compile
// of a hostile text ends with that message.
#include <gtest/gtest.h>

#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shader_compiler/hlsl_tokens.h"
#include "platform/shader_compiler/preprocess.h"
#include "platform/shader_compiler/shader_compiler.h"
#include "support/format.h"

namespace vortelle::shader_compiler {
namespace {

// glslang's preprocessor on the text, with the settings of the real compile.
bool glslangPreprocess(const std::string& text, std::string* out) {
    static const bool initialised = glslang::InitializeProcess();
    (void)initialised;
    glslang::TShader shader(EShLangFragment);
    const char* strings = text.c_str();
    shader.setStrings(&strings, 1);
    shader.setEntryPoint("PS");
    shader.setEnvInput(glslang::EShSourceHlsl, EShLangFragment, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules |
                                                   EShMsgReadHlsl | EShMsgHlslDX9Compatible);
    glslang::TShader::ForbidIncluder includer;
    return shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages, out,
                             includer);
}

// Tokens with their lines, for comparing two texts that may space them differently.
std::vector<std::string> linedTokens(const std::string& text) {
    std::vector<std::string> out;
    for (const Token& t : tokenize(text)) {
        out.push_back(std::to_string(t.line) + ": " + std::string(t.text));
    }
    return out;
}

void expectSameAsGlslang(const std::string& source) {
    std::string theirs;
    ASSERT_TRUE(glslangPreprocess(source, &theirs)) << "glslang refuses the case itself";
    const Preprocessed ours = preprocessSource(source);
    ASSERT_EQ(ours.problem, "");
    EXPECT_EQ(linedTokens(ours.text), linedTokens(theirs)) << "ours:\n"
                                                           << ours.text << "\nglslang's:\n"
                                                           << theirs;
    EXPECT_EQ(std::count(ours.text.begin(), ours.text.end(), '\n'),
              std::count(source.begin(), source.end(), '\n'));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Preprocess, ExpandsAsGlslangDoes) {
    const char* cases[] = {
        "float a = 1.0e-5 + .5f + 0x1F + 2.;\nint b = a+++a; b <<= 2; b>>=1;\n",
        "#define f x\nfloat a = 0x1Fu + 1e5f + 2.f + 1.0 + f;\n",
        "float a;\r#define X 1\rfloat b = X;\r\nfloat c = X;\n",
        "#define X 1\n#define F(a, b) (a * b + X)\nfloat f = F(2, F(3, 4));\n",
        "#define F(a) a\nfloat f = F(\n    1 +\n    2);\nfloat g = 3;\n",
        "#define SELF SELF + 1\nfloat SELF;\n",
        "#define A B\n#define B A\nfloat A, B;\n",
        "#define F(x) G(x)\n#define G(y) y + F\nfloat f = F(1)(2);\n",
        "#define EMPTY\n#define F() 7\nfloat a = EMPTY F() EMPTY;\n",
        "#define F(x) x\n#define G F\nfloat g = G(5) + F + G;\n",
        "#define F(x, y) y x\nfloat f = F((1, 2), [3]);\n",
        "#define X 1\n#undef X\nfloat X;\n#define X 2\nfloat Y = X;\n",
        "#if 1 + 2 * 3 == 7 && !(0 || 0)\nfloat a;\n#elif 1\nfloat b;\n#else\nfloat c;\n#endif\n",
        "#define V 3\n#if V > 2 && defined(V) && -V < ~0\nfloat a;\n#endif\n#ifdef V\nfloat "
        "b;\n#endif\n"
        "#ifndef V\nfloat c;\n#else\nfloat d;\n#endif\n",
        "#if 0\n#if 1\nfloat a;\n#else\nfloat b;\n#endif\n#elif defined NOPE\nfloat c;\n"
        "#elif (1 << 3) % 5 == 3\nfloat d;\n#endif\n",
        "#if UNDEFINED_NAME\nfloat a;\n#endif\nfloat b;\n",
        "#pragma pack_matrix(row_major)\nfloat4x4 m;\n",
        "#define LONG 1 + \\\n    2\nfloat f = LONG;\n",
        "/* a comment\n   over lines */ float a; // and one\nfloat b;\n",
        "float line = __LINE__;\n#define L __LINE__\nfloat l = L;\n#define F(x) x\nint f = "
        "F(\nL);\n",
        "#if __LINE__ == 1\nfloat a;\n#endif\n",
    };
    for (const char* source : cases) {
        SCOPED_TRACE(source);
        expectSameAsGlslang(source);
    }
}

// The engine's include text and its shader files, with a body that uses its macros.
TEST(Preprocess, TheEngineFilesExpandAsGlslangDoes) {
    const std::string include = readFile(VORTELLE_SOURCE_DIR "/data/include.fx");
    ASSERT_FALSE(include.empty());
    expectSameAsGlslang(include +
                        "float4 PS(float2 uv : TEXCOORD0) : COLOR0 {\n"
                        "    float3 c = GetBlur1(uv) + lum(GetMain(uv)) * q3 + tex2d(\n"
                        "        sampler_noise_lq, uv * texsize.xy).xyz * M_PI;\n"
                        "    return float4(c, time + bass_att);\n}\n");
    for (const char* file : {"warp_vs.fx", "warp_ps.fx", "comp_vs.fx", "comp_ps.fx", "blur_vs.fx",
                             "blur1_ps.fx", "blur2_ps.fx"}) {
        SCOPED_TRACE(file);
        expectSameAsGlslang(include + readFile(VORTELLE_SOURCE_DIR "/data/" + std::string(file)));
    }
}

// Forty lines of doubling make 2^40 copies; however the doubling is built, the
// count stops it within the budget, on the line where the expansion starts.
TEST(Preprocess, ExpansionPastTheBudgetFailsEarly) {
    std::string doubling = "#define A0 x\n";
    std::string emptyDoubling = "#define A0\n";
    std::string nested = "#define D(x) x x\nfloat f = ";
    for (int i = 1; i <= 40; ++i) {
        doubling += formatString("#define A%d A%d A%d\n", i, i - 1, i - 1);
        emptyDoubling += formatString("#define A%d A%d A%d\n", i, i - 1, i - 1);
        nested += "D(";
    }
    doubling += "float f = A40;\n";
    emptyDoubling += "float f = A40;\n";
    nested += "1" + std::string(40, ')') + ";\n";
    struct Case {
        const char* name;
        std::string source;
        int line;
    } cases[] = {
        {"doubling", doubling, 42},
        {"doubling to nothing", emptyDoubling, 42},
        {"doubling arguments", nested, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Preprocessed p = preprocessSource(c.source);
        EXPECT_EQ(p.problem, "the shader's macros expand past the limit of 1048576 bytes of text");
        EXPECT_EQ(p.line, c.line);
        EXPECT_TRUE(p.text.empty());
    }
    // Just under and just over a small budget.
    // Every token read counts with a space: "F ( abc ) ", the argument's own
    // expansion "abc ", and four substitutions of it.
    const std::string small = "#define F(x) x x x x\nF(abc)\n";
    EXPECT_EQ(preprocessSource(small, 30).problem, "");
    EXPECT_NE(preprocessSource(small, 29).problem, "");
}

TEST(Preprocess, RefusesWhatShadersHereMayNotDo) {
    struct Case {
        const char* source;
        const char* problem;
        int line;
    } cases[] = {
        {"float a;\n#include \"other.fx\"\n", "#include is not available: a shader is one text", 2},
        {"#error stop here\n", "#error stop here", 1},
        {"#define P(a, b) a ## b\n", "macro 'P' stringizes or pastes tokens", 1},
        {"#define S(a) #a\n", "macro 'S' stringizes or pastes tokens", 1},
        {"#define V(...) __VA_ARGS__\n", "macros with a variable number of arguments", 1},
        {"#define X 1\n#define X 2\n", "macro 'X' is defined again differently", 2},
        {"#define W!f\n", "macro 'W' needs a space between its name and its text", 1},
        {"#define F(a) a\nfloat f = F(1, 2);\n", "macro 'F' takes 1 arguments, not 2", 2},
        {"#define F(a) a\nfloat f = F(1;\n", "the call of macro 'F' is not closed", 2},
        {"\n#if 1\nfloat a;\n", "#if without #endif", 2},
        {"#endif\n", "#endif without #if", 1},
        {"#if 1 / 0\n#endif\n", "division by zero in #if", 1},
        {"#if 1 +\n#endif\n", "#if expression ends early", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const Preprocessed p = preprocessSource(c.source);
        EXPECT_EQ(p.problem.rfind(c.problem, 0), 0u) << p.problem;
        EXPECT_EQ(p.line, c.line);
    }
    // Arguments nested past the depth limit.
    std::string deep = "#define F(x) x\nfloat f = ";
    for (int i = 0; i < kMaxMacroDepth + 1; ++i) deep += "F(";
    deep += "1" + std::string(kMaxMacroDepth + 1, ')') + ";\n";
    EXPECT_EQ(preprocessSource(deep).problem,
              formatString("macro calls nest more than %d deep in arguments", kMaxMacroDepth));
}

// The doubling fixture through the whole compile: it fails with the limit and the
// line, in well under a second, where glslang alone ran out of memory.
TEST(Preprocess, ACompileOfMacroDoublingFailsWithTheLimit) {
    std::string source = "#define A0 _c0\n";
    for (int i = 1; i <= 40; ++i) source += formatString("#define A%d A%d+A%d\n", i, i - 1, i - 1);
    source += "float4 _c0;\nfloat4 PS() : COLOR0 {\n    return A40;\n}\n";
    const CompiledShader cs = compile({.source = source, .entry = "PS", .profile = "ps_4_0"});
    EXPECT_FALSE(cs.ok);
    ASSERT_EQ(cs.messages.size(), 1u) << cs.errors;
    EXPECT_EQ(cs.messages[0].line, 44);
    EXPECT_EQ(cs.messages[0].text,
              "the shader's macros expand past the limit of 1048576 bytes of text");
}

}  // namespace
}  // namespace vortelle::shader_compiler

// What is stopped before glslang: postfix ++ and -- on anything but a variable the
// shader may write (glslang dereferences a null node on those, found by fuzzing), and
// token pasting; the forms real shaders use still compile.
#include <gtest/gtest.h>

#include <string>

#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle::shader_compiler {
namespace {

// A pixel shader whose body is the given statements, with a uniform and a helper.
std::string shaderWith(const std::string& statements) {
    return "float4 _c0;\nstatic float counter = 0;\n"
           "float twice(float x) { x++; return 2 * x; }\n"
           "float4 PS(float2 uv : TEXCOORD0) : COLOR0 {\n    float4 ret = 0;\n" +
           statements + "\n    return ret;\n}\n";
}

TEST(SourceScreening, PostfixOperatorsNeedAWritableVariable) {
    const char* refused[] = {
        "ret.x = sin(8++);",
        "ret.x = 1 + 8++;",
        "ret.x = (uv.x)++ + 1;",
        "ret = sin(_c0++);",  // a uniform
        "ret.x = sin(never_declared--);",
        "const float z = 1; ret.x = sin(z++);",
        "{ float a = 1; } ret.x = sin(a++);",                // out of its block
        "for (int i = 0; i < 2; i++) {} ret.x = sin(i++);",  // out of its loop
        "float a = 1; ret.x = sin(a++++);",
        "ret.x = \"-\"--;",
        "ret.x = sin(twice(1)++);",
        "ret.x = sin(uv.x) + x++;",  // the helper's parameter is not visible here
    };
    for (const char* statements : refused) {
        SCOPED_TRACE(statements);
        CompiledShader cs =
            compile({.source = shaderWith(statements), .entry = "PS", .profile = "ps_4_0"});
        EXPECT_FALSE(cs.ok);
        ASSERT_EQ(cs.messages.size(), 1u) << cs.errors;
        EXPECT_EQ(cs.messages[0].line, 6);
        EXPECT_NE(cs.messages[0].text.find("must follow a local variable"), std::string::npos)
            << cs.messages[0].text;
    }
    const char* accepted[] = {
        "float a = 1; ret.x = sin(a++);",
        "for (int i = 0; i < 4; i++) ret.x += i;",
        "for (int i = 0; i < 4; i++) { ret.x += i; }\n    for (int i = 0; i < 2; i--) ret.y++;",
        "float3 z = 1; ret.x = sin(z.x++);",
        "float a[2] = {1, 2}; ret.x = sin(a[0]++);",
        "ret.x = sin(counter++);",
        "float a = 1, b = 2; ret.x = sin(b++) + a;",
        "float a = 1; ret.x = a+++a;",
        "float a = 1; ret.x = sin(++a) + twice(a--);",
        "ret.x--;",
    };
    for (const char* statements : accepted) {
        SCOPED_TRACE(statements);
        CompiledShader cs =
            compile({.source = shaderWith(statements), .entry = "PS", .profile = "ps_4_0"});
        EXPECT_TRUE(cs.ok) << cs.errors;
    }
}

// Found by fuzzing a preset body written "shader_body_qf{}": the wrapping makes it
// `void PS(...) _qf {}`, and glslang crashes when the name after the list is a global.
TEST(SourceScreening, AParameterListIsNotFollowedByAName) {
    const char* refused[] = {
        "float4 _qf;\nvoid PS(float4 c : COLOR0, out float4 o : COLOR0)\n_qf{ o = c; }\n",
        "float4 zz;\nvoid f() zz;\nfloat4 PS() : COLOR0 { return zz; }\n",
        "float4 zz;\n#define F f() zz\nfloat4 F;\nfloat4 PS() : COLOR0 { return zz; }\n",
    };
    for (const char* source : refused) {
        SCOPED_TRACE(source);
        CompiledShader cs = compile({.source = source, .entry = "PS", .profile = "ps_4_0"});
        EXPECT_FALSE(cs.ok);
        ASSERT_EQ(cs.messages.size(), 1u) << cs.errors;
        EXPECT_NE(cs.messages[0].text.find("is followed by"), std::string::npos)
            << cs.messages[0].text;
    }
    // Casts and else-if chains put a name after a ')' too.
    CompiledShader cs = compile(
        {.source = "float4 zz;\nfloat4 PS() : COLOR0 {\n    float a = (float)zz.x;\n"
                   "    if (a > 0) a = (float)a; else if (a < 0) a = 2;\n    return a;\n}\n",
         .entry = "PS",
         .profile = "ps_4_0"});
    EXPECT_TRUE(cs.ok) << cs.errors;
}

TEST(SourceScreening, MacrosCannotHideAnOperatorOrPasteOne) {
    const char* refused[] = {
        "#define INC(x) x++\nfloat4 PS() : COLOR0 { return INC(8); }\n",
        "#define NOW _c0\nfloat4 _c0;\nfloat4 PS() : COLOR0 { return sin(NOW++); }\n",
        "#define P(a, b) a##b\nfloat4 PS() : COLOR0 { return 8 P(+, +) + 1; }\n",
    };
    for (const char* source : refused) {
        SCOPED_TRACE(source);
        CompiledShader cs = compile({.source = source, .entry = "PS", .profile = "ps_4_0"});
        EXPECT_FALSE(cs.ok);
        EXPECT_FALSE(cs.messages.empty());
    }
}

}  // namespace
}  // namespace vortelle::shader_compiler

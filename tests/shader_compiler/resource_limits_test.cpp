// The resource limits a shader meets before the driver sees it: its arrays
// together stay within kMaxLocalArrayBytes, whatever kind of variable holds them,
// and over it the compile fails on the line of the largest; every loop of the
// generated code carries the trip cap. (Drawing through the cap is in
// shader_compiler_test.cpp, which has a device.)
#include <gtest/gtest.h>

#include <string>

#include "platform/shader_compiler/resource_limits.h"
#include "platform/shader_compiler/shader_compiler.h"
#include "support/format.h"

namespace vortelle::shader_compiler {
namespace {

CompiledShader compilePs(const std::string& source) {
    return compile({.source = source, .entry = "PS", .profile = "ps_4_0"});
}

TEST(ResourceLimits, ArraysTogetherStayWithinTheLimit) {
    constexpr int kFloats = int(kMaxLocalArrayBytes / 4);
    struct Case {
        const char* name;
        std::string declarations;  // before the entry point
        std::string body;          // in it; reads a[...] or b[...]
        bool ok;
    } cases[] = {
        {"a local at the limit", "", formatString("float a[%d];\n    a[i] = 1;\n", kFloats), true},
        {"a local one float over", "", formatString("float a[%d];\n    a[i] = 1;\n", kFloats + 1),
         false},
        {"float4 locals", "", formatString("float4 a[%d];\n    a[i] = 1;\n", kFloats / 4 + 1),
         false},
        {"two locals adding up", "",
         formatString("float a[%d], b[%d];\n    a[i] = b[i];\n", kFloats / 2, kFloats / 2 + 1),
         false},
        {"a static global", formatString("static float a[%d][2];\n", kFloats / 2 + 1),
         "a[i][0] = 1;\n", false},
        {"an array of structs", formatString("struct S { float4 x; float y[3]; };\n"),
         formatString("S a[%d];\n    a[i].y[0] = 1;\n", kFloats / 7 + 1), false},
        {"a huge claim", "", "float a[1000000][1000000];\n    a[i][i] = 1;\n", false},
        {"a uniform array does not count", formatString("float4 a[%d];\n", kFloats),
         "float b = a[i].x;\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = "float4 _c0;\n" + c.declarations +
                                   "float4 PS() : COLOR0 {\n    int i = int(_c0.x);\n    " +
                                   c.body + "    return _c0;\n}\n";
        const CompiledShader cs = compilePs(source);
        EXPECT_EQ(cs.ok, c.ok) << cs.errors;
        if (c.ok) continue;
        ASSERT_EQ(cs.messages.size(), 1u) << cs.errors;
        EXPECT_NE(cs.messages[0].text.find("over the limit of 65536 bytes"), std::string::npos)
            << cs.messages[0].text;
        EXPECT_GE(cs.messages[0].line, 2);
    }
}

TEST(ResourceLimits, EveryLoopOfTheGeneratedCodeCountsItsTrips) {
    const CompiledShader cs = compilePs(
        "float4 _c0;\nfloat4 PS() : COLOR0 {\n    float s = 0;\n"
        "    for (int i = 0; i < _c0.x; i++) for (int j = 0; j < _c0.y; j++) s += 1;\n"
        "    int k = 0; while (k < _c0.z) { k++; s += 2; }\n"
        "    do { s *= 0.5; } while (s > _c0.w);\n"
        "    [unroll] for (int u = 0; u < 100000000; u++) s += u;\n"
        "    return s;\n}\n");
    ASSERT_TRUE(cs.ok) << cs.errors;
    const std::string check = formatString("if (++vortelle_loop_trips > %d) break;", kMaxLoopTrips);
    size_t checks = 0;
    for (size_t at = cs.code.glsl.find(check); at != std::string::npos;
         at = cs.code.glsl.find(check, at + 1))
        ++checks;
    EXPECT_EQ(checks, 5u) << cs.code.glsl;

    std::string glsl = "#version 330\nvoid main()\n{\n    for (;;) break;\n}\n";
    EXPECT_FALSE(capLoopTrips(&glsl)) << "a loop without braces is not of the expected shape";
    glsl = "#version 330\nvoid main()\n{\n}\n";
    EXPECT_TRUE(capLoopTrips(&glsl));
    EXPECT_EQ(glsl, "#version 330\nvoid main()\n{\n}\n");
}

}  // namespace
}  // namespace vortelle::shader_compiler

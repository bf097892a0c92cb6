// The resource limits a shader meets before the driver sees it: its arrays
// together stay within kMaxLocalArrayBytes, whatever kind of variable holds them,
// and over it the compile fails on the line of the largest; every loop of the
// generated code carries the trip cap. (Drawing through the cap is in
// shader_compiler_test.cpp, which has a device.)
#include <gtest/gtest.h>

#include <algorithm>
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

// The platform compiler's form puts the cap into the HLSL it reads (drawn through in
// shader_compiler_test.cpp on Windows): every loop form is counted, nothing in comments
// or strings is taken for a loop, and each line stays where it was, so the compiler's
// messages still name the source's lines.
TEST(ResourceLimits, TheHlslCapCountsEveryLoopAndKeepsTheLines) {
    const std::string source =
        "#define N 3\n"
        "float4 PS(float4 c : COLOR) : SV_Target {\n"
        "    float s = 0; // for (;;) in a comment\n"
        "    for (int i = 0; i < N; i++) for (int j = 0, k = 1; j < c.x; j++) s += k;\n"
        "    int k = 0; while (k < c.z, k < 3) { k++; }\n"
        "    do { s *= 0.5; } while (s > c.w);\n"
        "    do s += 1; while (s < 2);\n"
        "    [unroll] for (;;) { if (s > 0) break; }\n"
        "    [unroll(4)]\n"
        "    while (true) break;\n"
        "    return s;\n}\n";
    std::string capped = source;
    int line = -1;
    ASSERT_TRUE(capHlslLoopTrips(&capped, &line));
    EXPECT_EQ(line, 0);
    EXPECT_EQ(std::count(capped.begin(), capped.end(), '\n'),
              std::count(source.begin(), source.end(), '\n'));
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = capped.find(what); at != std::string::npos; at = capped.find(what, at + 1))
            ++n;
        return n;
    };
    // Two fors, a while, the while of the unbraced do and the last while are wrapped;
    // the for without a condition gets one, and the braced do counts in its body.
    EXPECT_EQ(count("vortelle_loop_trip(("), 5u) << capped;
    EXPECT_EQ(count("vortelle_loop_trip(true)"), 2u) << capped;
    EXPECT_EQ(count("unroll"), 0u) << capped;
    EXPECT_EQ(capped.find("#define N 3\n"), 0u) << "the directive still opens its line";
    EXPECT_NE(capped.find("// for (;;) in a comment"), std::string::npos);

    std::string plain = "float4 PS() : SV_Target { return 1; }\n";
    ASSERT_TRUE(capHlslLoopTrips(&plain, &line));
    EXPECT_EQ(plain, "float4 PS() : SV_Target { return 1; }\n");

    for (std::string bad : {"float4 PS() : SV_Target {\n  for (int i = 0; i < 3; i++ { }",
                            "float4 PS() : SV_Target {\n  for (int i = 0) { } }",
                            "float4 PS() : SV_Target {\n  do { return 1; while (1);"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(capHlslLoopTrips(&bad, &line));
        EXPECT_EQ(line, 2);
    }
}

}  // namespace
}  // namespace vortelle::shader_compiler

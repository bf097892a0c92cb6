// Which compiled code keeps a loop, the one kind the trip cap is compiled in for: the
// platform compiler's own output with and without one, and containers that cannot be
// read to the end, which count as looping.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shader_compiler/d3d/dxbc_loops.h"
#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle::shader_compiler {
namespace {

std::vector<uint8_t> compiled(const std::string& body) {
    const std::string source = "float4 PS(float4 c : COLOR) : SV_Target {\n    float s = 0;\n    " +
                               body + "\n    return float4(s, 0, 0, 1);\n}\n";
    const CompiledShader cs = compile({.source = source, .entry = "PS", .profile = "ps_4_0"});
    EXPECT_TRUE(cs.ok) << cs.errors;
    return cs.code.bytecode;
}

TEST(DxbcLoops, OnlyCodeThatStillLoopsIsFound) {
    const std::vector<uint8_t> straight = compiled("s = c.x * 2;");
    const std::vector<uint8_t> looping =
        compiled("for (int i = 0; i < int(c.y * 100); i++) s += c.x;");
    ASSERT_FALSE(straight.empty());
    ASSERT_FALSE(looping.empty());
    EXPECT_FALSE(dxbcHasLoop(straight.data(), straight.size()));
    EXPECT_TRUE(dxbcHasLoop(looping.data(), looping.size()));

    // Unrolled code goes as the compiler made it; an unroll beyond the compiler's
    // limit is refused, and the preset shader falls back (on GL the cap stops it:
    // CompiledDraw.AnUnrollOfAHundredMillionTripsStopsAtTheTripCap).
    const std::vector<uint8_t> unrolled =
        compiled("[unroll] for (int i = 0; i < 4; i++) s += c.x;");
    ASSERT_FALSE(unrolled.empty());
    EXPECT_FALSE(dxbcHasLoop(unrolled.data(), unrolled.size()));
    const CompiledShader refused =
        compile({.source = "float4 PS(float4 c : COLOR) : SV_Target { float s = 0;\n"
                           "[unroll] for (int i = 0; i < 100000000; i++) s += c.x;\n"
                           "return s; }\n",
                 .entry = "PS",
                 .profile = "ps_4_0"});
    EXPECT_FALSE(refused.ok);
    ASSERT_FALSE(refused.messages.empty());
    EXPECT_EQ(refused.messages[0].line, 2) << refused.errors;

    // Cut short, emptied or not a container at all: treated as looping.
    EXPECT_TRUE(dxbcHasLoop(straight.data(), straight.size() / 2));
    EXPECT_TRUE(dxbcHasLoop(straight.data(), 0));
    std::vector<uint8_t> renamed = straight;
    renamed[0] = 'X';
    EXPECT_TRUE(dxbcHasLoop(renamed.data(), renamed.size()));
    const std::vector<uint8_t> zeros(256, 0);
    EXPECT_TRUE(dxbcHasLoop(zeros.data(), zeros.size()));
}

}  // namespace
}  // namespace vortelle::shader_compiler

// The compiler from several threads at once: the process-wide set-up happens once and
// compiles of different shaders do not disturb each other.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle::shader_compiler {
namespace {

// The added literal makes each variant's source different, so a result mixed up between threads is
// visible in the GLSL. The constant's name repeats after 24 variants, which the lookup in the test
// mirrors with the same modulus.
std::string shaderText(int variant) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "sampler sampler_main;\nfloat4 _c%d;\n"
                  "float4 PS(float4 c : COLOR, float4 uv : TEXCOORD0) : SV_Target\n"
                  "{ return tex2D(sampler_main, uv.xy) * _c%d + %d.0; }\n",
                  variant % 24, variant % 24, variant);
    return text;
}

// The code either compiler form makes (GLSL or platform bytecode).
std::string codeOf(const CompiledShader& s) {
    return s.code.glsl + std::string(s.code.bytecode.begin(), s.code.bytecode.end());
}

TEST(ShaderCompilerThreads, ConcurrentCompilesGiveTheSameResultsAsSerialOnes) {
    constexpr int kThreads = 4, kPerThread = 6;
    std::vector<std::string> serial;
    for (int i = 0; i < kThreads * kPerThread; ++i) {
        std::string source = shaderText(i);
        serial.push_back(codeOf(compile({.source = source, .entry = "PS", .profile = "ps_4_0"})));
        ASSERT_FALSE(serial.back().empty());
    }
    std::vector<std::string> parallel(serial.size());
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kPerThread; ++k) {
                int i = t * kPerThread + k;
                std::string source = shaderText(i);
                CompiledShader s = compile({.source = source, .entry = "PS", .profile = "ps_4_0"});
                if (!s.ok) failures[t] += s.errors;
                if (s.reflection.findVariable("_c" + std::to_string(i % 24)) == nullptr) {
                    failures[t] += "missing constant; ";
                }
                parallel[i] = codeOf(s);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(failures[t].empty()) << failures[t];
    for (size_t i = 0; i < serial.size(); ++i) EXPECT_EQ(parallel[i], serial[i]) << i;
}

}  // namespace
}  // namespace vortelle::shader_compiler

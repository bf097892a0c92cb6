// The interpreter is the oracle for the native back end: thousands of random
// programs run with both, each in a fresh context with the same starting
// values, and every variable, register and touched memory cell must come out
// with the same bits (NaN payloads aside).
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "expr/expr_context.h"
#include "expr/tree.h"
#include "program_generator.h"

namespace vortelle {
namespace {

using testing::firstDifference;
using testing::ProgramGenerator;
using testing::ProgramOutcome;
using testing::runProgram;

constexpr std::uint64_t kSeed = 0x5EED0F0DDBA11ull;
constexpr int kPrograms = 10000;
constexpr int kRunsPerProgram = 2;  // the second run sees assigned constants and old scratch

TEST(DifferentialTest, GeneratedProgramsGiveTheInterpretersBits) {
#if !defined(VORTELLE_NATIVE_X86_64)
    GTEST_SKIP() << "no native back end here";
#endif
    ProgramGenerator generator(kSeed);
    std::set<int> covered;
    int failures = 0;
    for (int p = 0; p < kPrograms && failures < 5; ++p) {
        const std::string text = generator.program();
        // Every other program runs on a budget small enough to run out in
        // the middle of a loop or a memcpy, in either run.
        const std::int64_t budget = p % 2 ? kMaxBodyRunsPerFrame : p % 29;
        const ProgramOutcome interpreted =
            runProgram(text, ExprBackend::interpreter, kRunsPerProgram, budget);
        ASSERT_TRUE(interpreted.compiled)
            << "program " << p << " does not compile: " << interpreted.error << "\n"
            << text;
        const ProgramOutcome native =
            runProgram(text, ExprBackend::native, kRunsPerProgram, budget);
        ASSERT_TRUE(native.compiled) << text;
        ASSERT_EQ(native.backend, ExprBackend::native) << "no native code for\n" << text;
        const std::string diff = firstDifference(interpreted, native);
        if (!diff.empty()) {
            ++failures;
            ADD_FAILURE() << "program " << p << ": " << diff << "\n"
                          << text << "\n"
                          << interpreted.tree;
        }
        covered.insert(interpreted.ops.begin(), interpreted.ops.end());
    }
    // The corpus must reach every operation but rand, whose shared generator
    // gives the two runs different numbers by design.
    for (int op = 0; op < int(ExprOp::count); ++op) {
        if (ExprOp(op) == ExprOp::rand) continue;
        EXPECT_TRUE(covered.count(op))
            << "no generated program uses " << exprOpInfo(ExprOp(op)).name;
    }
}

}  // namespace
}  // namespace vortelle

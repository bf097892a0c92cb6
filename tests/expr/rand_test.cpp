// rand: one process-wide MT19937 seeded 0x4141F00D, shared by every program
// and back end, scaled to [0, max(1, floor(a))]. Its own executable, so the
// first draw of the process is the one checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "expr/builtins.h"
#include "expr_test_support.h"

namespace vortelle {
namespace {

using testing::availableBackends;
using testing::compileWith;

TEST(Rand, DrawsFromOneFixedSequenceAcrossProgramsAndBackends) {
    std::mt19937 reference(0x4141F00Du);
    for (ExprBackend backend : availableBackends()) {
        for (const char* program : {"r = rand(1)", "r = rand(0.5)"}) {
            ExprContext context;
            std::unique_ptr<ExprCode> code = compileWith(context, backend, program);
            ASSERT_TRUE(code);
            code->run();
            EXPECT_EQ(*context.registerVariable("r"), double(reference()) / 4294967295.0);
        }
        ExprContext context;
        std::unique_ptr<ExprCode> code = compileWith(context, backend, "r = rand(10)");
        code->run();
        EXPECT_EQ(*context.registerVariable("r"), double(reference()) / 4294967295.0 * 10.0);
    }
}

TEST(Rand, StaysInsideItsRange) {
    struct Case {
        const char* argument;
        double top;
    };
    const Case cases[] = {{"0", 1}, {"0.5", 1}, {"-5", 1}, {"0/0", 1}, {"3.7", 3}, {"10", 10}};
    for (ExprBackend backend : availableBackends()) {
        for (const Case& c : cases) {
            ExprContext context;
            std::string program = std::string("r = rand(") + c.argument +
                                  "); lo = min(lo, r); hi = max(hi, r); "
                                  "fraction = max(fraction, r - int(r))";
            std::unique_ptr<ExprCode> code = compileWith(context, backend, program.c_str());
            *context.registerVariable("lo") = 1e9;
            for (int i = 0; i < 2000; ++i) code->run();
            EXPECT_GE(*context.registerVariable("lo"), 0) << program;
            EXPECT_LE(*context.registerVariable("hi"), c.top) << program;
            EXPECT_GT(*context.registerVariable("hi"), c.top * 0.9) << program;
            // Real numbers, not rounded to integers.
            EXPECT_GT(*context.registerVariable("fraction"), 0.5) << program;
        }
    }
}

// A tool that reseeds gets the same draws in every run and back end.
TEST(Rand, ReseedingRestartsTheSequence) {
    for (ExprBackend backend : availableBackends()) {
        for (std::uint32_t seed : {1u, 7u}) {
            seedExprRand(seed);
            std::mt19937 reference(seed);
            ExprContext context;
            std::unique_ptr<ExprCode> code = compileWith(context, backend, "r = rand(1)");
            ASSERT_TRUE(code);
            for (int i = 0; i < 3; ++i) {
                code->run();
                EXPECT_EQ(*context.registerVariable("r"), double(reference()) / 4294967295.0);
            }
        }
    }
}

}  // namespace
}  // namespace vortelle

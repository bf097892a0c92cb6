// megabuf (per context) and gmegabuf (process-wide): indexing, bounds, block
// creation and the bulk copy and fill operations, through each back end.
#include <gtest/gtest.h>

#include "expr_test_support.h"

namespace vortelle {
namespace {

using testing::availableBackends;
using testing::backendName;
using testing::compileWith;

// Each test gets a fresh context, but the run calls within it share its variables and megabuf, so
// later programs read what earlier ones wrote. gmegabuf outlives the test.
class Memory : public ::testing::TestWithParam<ExprBackend> {
  protected:
    // Runs `program` in the fixture's context and returns `variable`.
    double run(const char* program, const char* variable = "r") {
        std::unique_ptr<ExprCode> code = compileWith(context_, GetParam(), program);
        if (code) code->run();
        return *context_.registerVariable(variable);
    }
    double cell(int index) {
        double* c = context_.megabuf().cell(index);
        // No program here stores -12345, so a null cell cannot pass for one that holds 0.
        return c ? *c : -12345;
    }

    ExprContext context_;
};

TEST_P(Memory, MegabufBoundsAndIndexRounding) {
    EXPECT_EQ(run("megabuf(8388607) = 1; r = megabuf(8388607)"), 1);
    EXPECT_EQ(run("megabuf(8388608) = 1; r = megabuf(8388608)"), 0);
    EXPECT_EQ(run("megabuf(-1) = 1; r = megabuf(-1)"), 0);
    // The index -0.5 counts as out of range instead of truncating to cell 0, which stays 0.
    EXPECT_EQ(run("megabuf(-0.5) = 1; r = megabuf(0)"), 0);
    EXPECT_EQ(run("r = megabuf(0/0)"), 0);
    // An index just below a whole number is taken up to it: 2.999995 reaches cell 3, which holds
    // 7, while 2.99998 stays on the unwritten cell 2.
    EXPECT_EQ(run("megabuf(3) = 7; r = megabuf(2.999995)"), 7);
    EXPECT_EQ(run("r = megabuf(2.99998)"), 0);
    // A write to an out-of-range cell lands in a scratch cell that reads 0 again.
    EXPECT_EQ(run("r = (megabuf(-5) += 5)"), 5);
    EXPECT_EQ(run("r = megabuf(-5)"), 0);
    EXPECT_EQ(run("megabuf(9) += 2; megabuf(9) *= 3; r = megabuf(9)"), 6);
}

TEST_P(Memory, IndexSyntaxAddressesNamedCells) {
    // x[n] addresses megabuf(x + n), so cells 10 and 12 get 5 and 6: 5 + 6 * 10 = 65.
    EXPECT_EQ(run("x = 10; x[0] = 5; x[2] = 6; r = megabuf(10) + megabuf(12) * 10"), 65);
    EXPECT_EQ(run("x = 10; i = 2; r = x[i]"), 6);
    EXPECT_EQ(run("r = _mem(10)"), 5);
}

TEST_P(Memory, GmegabufWrapsEveryIndexIntoItsMillionCells) {
    EXPECT_EQ(run("gmem[-1] = 5; r = gmem[1048575]"), 5);
    EXPECT_EQ(run("gmem[1048576] = 6; r = gmem[0]"), 6);
    EXPECT_EQ(run("r = gmem[]"), 6);
    EXPECT_EQ(run("gmegabuf(7) = 3; r = _gmem(7.999995)"), 0);
    EXPECT_EQ(run("r = _gmem(6.999995)"), 3);
    // Shared by all contexts.
    ExprContext other;
    std::unique_ptr<ExprCode> code = compileWith(other, GetParam(), "r = gmem[7]");
    code->run();
    EXPECT_EQ(*other.registerVariable("r"), 3);
}

TEST_P(Memory, MemcpyClipsAtTheBufferStart) {
    run("loop(5, megabuf(i) = i + 1; i += 1)");
    EXPECT_EQ(run("r = memcpy(10, 0, 5)"), 10);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cell(10 + i), i + 1);
    EXPECT_EQ(cell(15), 0);

    run("memset(20, 0, 100); memcpy(22, 0, 5)");
    // The two cells cut off before the start shift the destination as well, so 22..24 become 1, 2,
    // 3.
    run("memcpy(20, -2, 5)");  // copies cells 0..2 to 22..24
    EXPECT_EQ(cell(21), 0);
    EXPECT_EQ(cell(22), 1);
    EXPECT_EQ(cell(24), 3);
    EXPECT_EQ(cell(25), 4);  // left from the earlier copy

    run("memset(40, 0, 10); loop(5, megabuf(40 + j) = j + 1; j += 1)");
    run("memcpy(-2, 40, 5)");  // copies cells 42..44 to 0..2
    EXPECT_EQ(cell(0), 3);
    EXPECT_EQ(cell(2), 5);
    EXPECT_EQ(cell(3), 4);
    // Overlapping copies move the block as a whole.
    run("memcpy(41, 40, 4)");
    // A plain ascending copy would spread the 1 from cell 40 through to cell 44.
    EXPECT_EQ(cell(41), 1);
    EXPECT_EQ(cell(44), 4);
}

TEST_P(Memory, MemcpyCrossesBlocksAndStopsAtTheEnd) {
    run("memset(65530, 1, 10); memcpy(200000, 65530, 10)");
    EXPECT_EQ(cell(200000), 1);
    EXPECT_EQ(cell(200009), 1);
    EXPECT_EQ(cell(200010), 0);
    run("memset(8388600, 2, 8); memcpy(8388604, 8388600, 100)");
    EXPECT_EQ(cell(8388607), 2);
    run("memcpy(0, 8388608, 5)");  // source out of range: nothing
}

TEST_P(Memory, MemsetClipsToTheBuffer) {
    // The result is the destination as given, although only 8 of the 100 cells fit; their sum is 8
    // * 7 = 56.
    EXPECT_EQ(run("r = memset(8388600, 7, 100)"), 8388600);
    EXPECT_EQ(cell(8388599), 0);
    double sum = 0;
    for (int i = 8388600; i < 8388608; ++i) sum += cell(i);
    EXPECT_EQ(sum, 56);
    // memset rounds up from further below than megabuf does: 2.99995 already means cell 3, so cell
    // 2 keeps its 5.
    run("megabuf(2) = 5; memset(2.99995, 1, 1)");
    EXPECT_EQ(cell(2), 5);
    EXPECT_EQ(cell(3), 1);
    run("memset(-3, 9, 5)");  // cells 0 and 1
    EXPECT_EQ(cell(0), 9);
    EXPECT_EQ(cell(1), 9);
    EXPECT_EQ(cell(2), 5);
    run("memset(8388608, 9, 5); memset(5, 9, 0); memset(5, 9, -3)");
    EXPECT_EQ(cell(5), 0);
}

TEST_P(Memory, MegabufOutlivesCompilesAndClearedVariables) {
    run("megabuf(100) = 42");
    // Clearing variables leaves the buffer alone, and the fresh context below reads 0 because its
    // megabuf is separate.
    context_.clearVariables();
    EXPECT_EQ(run("r = megabuf(100)"), 42);
    ExprContext fresh;
    std::unique_ptr<ExprCode> code = compileWith(fresh, GetParam(), "r = megabuf(100)");
    code->run();
    EXPECT_EQ(*fresh.registerVariable("r"), 0);
}

// Where native code cannot be made the list holds only the interpreter, so no native cases are
// registered.
INSTANTIATE_TEST_SUITE_P(Backends, Memory, ::testing::ValuesIn(availableBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace vortelle

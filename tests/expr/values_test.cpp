// What programs compute: every operator and built-in, the truth rule, the
// reference semantics of operands and the reuse of scratch cells. Every table
// runs through each back end present in the build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "expr/native_backend.h"
#include "expr/tree.h"
#include "expr_test_support.h"

namespace vortelle {
namespace {

using testing::availableBackends;
using testing::backendName;
using testing::compileWith;
using testing::runAndRead;
using testing::sameNumber;

// Rows expecting infinity or NaN reach it through `+=`, `-=` or a similar compound assignment,
// because a plain `=` stores 0 in place of either.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// One row checks one variable, so a program with two effects worth checking appears in two rows.
struct ValueCase {
    const char* program;
    const char* variable;
    double expected;
};

// The suite's parameter is the back end. Each table is checked in full for each back end, so an
// expected value has to hold for native code and the interpreter alike.
class Values : public ::testing::TestWithParam<ExprBackend> {
  protected:
    void check(const ValueCase* cases, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const ValueCase& c = cases[i];
            // sameNumber does the comparison because NaN is unequal to itself and the kNaN rows
            // would fail under ==. EXPECT_TRUE lets the remaining rows run after a mismatch, so
            // the message has to identify the row by its program text.
            const double got = runAndRead(GetParam(), c.program, c.variable);
            EXPECT_TRUE(sameNumber(got, c.expected)) << "'" << c.program << "': " << c.variable
                                                     << " = " << got << ", expected " << c.expected;
        }
    }
    // N is deduced from the array, so adding or removing a row needs no count to be updated.
    template <std::size_t N>
    void check(const ValueCase (&cases)[N]) {
        check(cases, N);
    }
};

// Several rows tell two possible groupings apart. With 4, 1, 2 the program `a | b & c` gives 4 |
// (1 & 2) = 4, while grouping from the left would give 0. `2 ^ 3 ^ 2` is (2 ^ 3) ^ 2 = 64, not
// 512. `1 < 2 == 1` is 1 < (2 == 1) = 0, so == binds before <. `-x^2` negates the power.
TEST_P(Values, ArithmeticAndPrecedence) {
    // The integer operators work on converted operands. `%` truncates and takes magnitudes: 5.9 %
    // 2.1 is 5 % 2 = 1, and _mod(-7, 3) is 1, while `-7 % 3` negates 7 % 3 and gives -1. A zero
    // divisor gives 0. 1.e10 counts as 2^31, whose remainder by 7 is 2; the true remainder of
    // 1.e10 would be 4. For `|`, NaN and infinity both become -2^63.
    const ValueCase cases[] = {
        {"r = 2 + 3 * 4", "r", 14},
        {"r = (2 + 3) * 4", "r", 20},
        {"r = 10 - 3 - 2", "r", 5},
        {"r = 8 / 2 / 2", "r", 2},
        {"r = -2 * 3", "r", -6},
        {"r = - 2 + 3", "r", 1},
        {"r = 2 - -3", "r", 5},
        {"r = +4", "r", 4},
        {"a = 4; b = 1; c = 2; r = a | b & c", "r", 4},
        {"a = 1; b = 2; c = 4; r = a & b | c", "r", 4},
        {"r = 2 ^ 3 ^ 2", "r", 64},
        {"x = 3; r = -x^2", "r", -9},
        {"x = 0; r = !x^2", "r", 1},
        {"a = b = 3; r = a + b", "r", 6},
        {"r = 1 < 2 == 1", "r", 0},
        {"r = 1 + 2 < 4", "r", 1},
        {"r = 0 ? 1 : 0 ? 2 : 3", "r", 3},
        {"r = 1 ? 2", "r", 2},
        {"r = 0 ? 2", "r", 0},
        {"x = 1; r = x == 1 ? 5 : 6", "r", 5},
        {"r = 5.7 | 0", "r", 5},
        {"r = -5.7 | 0", "r", -5},
        {"r = 6 & 3", "r", 2},
        {"r = (0/0) | 0", "r", -9223372036854775808.0},
        {"r = 1.e300 * 1.e300 | 1", "r", -9223372036854775808.0},
        {"r = 7 % -3", "r", 1},
        {"r = _mod(-7, 3)", "r", 1},
        {"r = -7 % 3", "r", -1},
        {"r = 5 % 0", "r", 0},
        {"r = 5.9 % 2.1", "r", 1},
        {"r = 1.e10 % 7", "r", 2147483648.0 - 7 * 306783378},
        {"r = 0; r += 5 / 0", "r", kInf},
        {"r = 0; r += -5 / 0", "r", -kInf},
        {"r = 0; r += 0 / 0", "r", kNaN},
        {"r = $PI * 2", "r", 3.141592653589793 * 2},
        {"r = 0FFh + 10d + 0Dh", "r", 278},
        {"x = 1; y = 2; r = x*y; /* c */ r += 1 // d", "r", 3},
    };
    check(cases);
}

// Plain `=` stores 0 for infinity, NaN and denormals such as pow(2, -1074), while the compound
// forms store the raw result.
TEST_P(Values, SetSanitisesButCompoundAssignmentsDoNot) {
    // In `y = (x = 1/0) + 1` the inner assignment yields the cell of its right operand, which
    // still holds infinity. Infinity plus 1 is then stored in y as 0. Had the assignment yielded
    // x, y would be 1.
    const ValueCase cases[] = {
        {"x = 1/0", "x", 0},
        {"x = 0; x += 1/0", "x", kInf},
        {"y = (x = 1/0) + 1", "y", 0},
        {"y = (x = 1/0) + 1", "x", 0},
        {"x = -0", "x", 0.0},
        {"x = 0; x = -x", "x", 0.0},
        {"x = 1; x *= -0", "x", -0.0},
        {"x = pow(2, -1074)", "x", 0},
        {"x = 0; x += pow(2, -1074)", "x", std::pow(2.0, -1074)},
        {"x = 0/0", "x", 0},
        {"x = 5; x -= 7", "x", -2},
        {"x = 5; x *= 3", "x", 15},
        {"x = 5; x /= 2", "x", 2.5},
        {"x = 7; x %= 4", "x", 3},
        {"x = 5; x |= 2", "x", 7},
        {"x = 7; x &= 2", "x", 2},
        {"x = 2; x ^= 10", "x", 1024},
        {"x = 0; x /= 0", "x", kNaN},
        {"assign(x, 4)", "x", 4},
        {"x = 3; y = (x += 2)", "y", 5},
    };
    check(cases);
}

// Equality and truth use a tolerance of 0.00001 on the magnitude: `if` takes 0.000009 as false and
// -0.00001 as true. `band` and `bor` need strictly more than the tolerance, so exactly 0.00001 is
// true for `&&` but false for `band`. The orderings are exact, as _below(1, 1.000001) shows.
TEST_P(Values, ComparisonsAndTheTruthRule) {
    // With a NaN operand _equal, _below and _above give 1, while _noteq, _beleq and _aboeq give 0,
    // so each of the latter is the negation of one of the former. As a condition NaN is false. A
    // back end that picks a different machine comparison shows up in these rows first.
    const ValueCase cases[] = {
        {"r = _equal(1, 1.000009)", "r", 1},
        {"r = _equal(1, 1.00001)", "r", 0},
        {"r = _equal(0/0, 1)", "r", 1},
        {"r = 1.e300*1.e300; r = _equal(1.e300*1.e300, 1.e300*1.e300)", "r", 1},
        {"r = _noteq(0/0, 1)", "r", 0},
        {"r = 1 != 2", "r", 1},
        {"r = _below(1, 1.000001)", "r", 1},
        {"r = _below(0/0, 0)", "r", 1},
        {"r = _beleq(0/0, 0)", "r", 0},
        {"r = _above(0/0, 0)", "r", 1},
        {"r = _aboeq(0/0, 0)", "r", 0},
        {"r = 2 > 1", "r", 1},
        {"r = 2 >= 2", "r", 1},
        {"r = 2 <= 1", "r", 0},
        {"r = below(1, 2) + above(1, 2) * 10 + equal(2, 2) * 100", "r", 101},
        {"a = 1; b = 2; r = if(0.000009, a, b)", "r", 2},
        {"a = 1; b = 2; r = if(-0.00001, a, b)", "r", 1},
        {"a = 1; b = 2; r = if(0/0, a, b)", "r", 2},
        {"r = !0.00001", "r", 0},
        {"r = !0.0000099", "r", 1},
        {"r = bnot(0/0)", "r", 1},
        {"r = 0.00001 && 1", "r", 1},
        {"r = 2 && 3", "r", 1},
        {"r = 0 || 0.5", "r", 1},
        {"r = 0 || 0", "r", 0},
        {"r = band(0.00001, 1)", "r", 0},
        {"r = band(0.000011, 1)", "r", 1},
        {"r = bor(0.00001, 0)", "r", 0},
        {"r = bor(0, -3)", "r", 1},
        // short-circuit: the right side only runs when needed
        {"x = 0; _and(0, x = 1)", "x", 0},
        {"x = 0; _and(1, x = 1)", "x", 1},
        {"x = 0; _or(1, x = 1)", "x", 0},
        {"x = 0; _or(0, x = 1)", "x", 1},
        // band and bor always evaluate both arguments
        {"x = 0; band(0, x = 1)", "x", 1},
        {"x = 0; bor(1, x = 1)", "x", 1},
        // only the chosen branch runs
        {"x = 0; y = 0; if(1, x = 1, y = 1)", "y", 0},
        {"x = 0; y = 0; if(0, x = 1, y = 1)", "x", 0},
    };
    check(cases);
}

// An operand is read when the operator runs, not when it is reached: in `x + (x = 5)` both sides
// see 5 and the sum is 10. An operator that returns one of its operands returns that cell, so
// `min(a, b) = 7` overwrites the smaller variable, and sign(x) of a zero x can be assigned to.
TEST_P(Values, OperandsAreReferencesToCells) {
    // In the first scratch row, loop leaves 3 in a scratch cell, b * c writes 12 over it, and the
    // sum is 12 + 12 = 24. With (a + 1) * 2 as the body, the 6 sits in a different cell and
    // survives, giving 6 + 12 = 18. Without a loop the sum is the ordinary 3 + 12 = 15.
    const ValueCase cases[] = {
        {"x = 2; r = x + (x = 5)", "r", 10},
        {"x = 3; r = x * (x += 1)", "r", 16},
        {"c = 1; if(c, x, y) = 5", "x", 5},
        {"c = 1; if(c, x, y) = 5", "y", 0},
        {"c = 0; if(c, x, y) = 5", "y", 5},
        {"a = 1; b = 2; min(a, b) = 7", "a", 7},
        {"a = 1; b = 2; max(a, b) = 7", "b", 7},
        {"a = 3; b = 4; (a; b) = 9", "b", 9},
        {"a = 3; b = 4; (a; b) = 9", "a", 3},
        {"x = 1; +x = 6", "x", 6},
        {"x = 1; exec2(0, x) = 3", "x", 3},
        {"x = 1; exec3(0, 0, x) += 3", "x", 4},
        {"x = 1; freembuf(x) = 8", "x", 8},
        {"x = 1; (x += 1) += 1", "x", 3},
        {"x = 1; y = 0; (x = y) = 4", "y", 4},
        {"x = 0; sign(x) = 2", "x", 2},
        {"x = 0; loop(1, x) = 2", "x", 2},
        {"x = 0; loop(0, x) = 2", "x", 0},  // the result is the count's cell
        // the value of a loop lives in a scratch cell the next fresh result reuses
        {"a = 2; b = 3; c = 4; r = loop(2, a + 1) + b * c", "r", 24},
        {"a = 2; b = 3; c = 4; r = loop(2, (a + 1) * 2) + b * c", "r", 18},
        {"a = 2; b = 3; c = 4; r = (a + 1) + b * c", "r", 15},
    };
    check(cases);
}

// Inside parentheses `;` joins just the neighbouring operand: `(a | b; c)` with 4, 1, 2 is 4 | (1;
// 2) = 6. After a `;`, a minus sign is still binary, so `(a; -b)` is 5 - 3 = 2.
TEST_P(Values, SequencesAndLoops) {
    // A loop count is truncated, 2.9 to 2, and capped at 10,000,000, which is also what NaN gets.
    // A count below 1 runs nothing and the loop yields the count itself. A while tests the last
    // value of its body after running it, so the body runs at least once. `loop(3, x += 1; x *=
    // 2)` takes x through 2, 6 and 14.
    const ValueCase cases[] = {
        {"a = 1; b = 2; r = (a; b)", "r", 2},
        {"a = 4; b = 1; c = 2; r = (a | b; c)", "r", 6},
        {"a = 5; r = (a; )", "r", 5},
        {"a = 5; b = 3; r = (a; -b)", "r", 2},
        {"x = 0; loop(3, x += 1; x *= 2)", "x", 14},
        {"x = 7; r = loop(0, x += 1)", "x", 7},
        {"x = 7; r = loop(0, x += 1)", "r", 0},
        {"x = 7; r = loop(-3, x += 1)", "r", -3},
        {"x = 7; loop(-3, x += 1)", "x", 7},
        {"x = 0; loop(2.9, x += 1)", "x", 2},
        {"x = 0; loop(-1/0, x += 1)", "x", 0},
        {"x = 0; loop(20000000, x += 1)", "x", 10000000},
        {"x = 0; loop(1/0, x += 1)", "x", 10000000},
        {"x = 0; loop(0/0, x += 1)", "x", 10000000},
        {"x = 0; r = loop(3, x += 1)", "r", 3},
        {"x = 0; y = 0; loop(3, loop(4, x += 1); y += 1)", "x", 12},
        {"x = 5; n = 0; while(n += 1; x -= 1)", "n", 5},
        {"x = 5; while(x -= 1)", "x", 0},
        {"n = 0; while(n += 1)", "n", 10000000},
        {"n = 0; while(0; n += 1; 0)", "n", 1},
        {"x = 0; exec3(x = 1, x *= 3, x += 1)", "x", 4},
        {"r = exec2(1, 2)", "r", 2},
    };
    check(cases);
}

// min and max depend on argument order when NaN is involved: min(1, NaN) and max(NaN, 1) give 1,
// the two other orders give NaN. sqrt takes the magnitude first, and int rounds down like floor,
// so int(-0.5) is -1.
TEST_P(Values, MathBuiltins) {
    // sign passes a zero through with its sign, and gives NaN 1 or -1 by its sign bit. In the row
    // with abs, the signs of NaN and its negation cancel and the absolute value leaves 1.
    const ValueCase cases[] = {
        {"r = sin(0.5)", "r", std::sin(0.5)},
        {"r = cos(0.5)", "r", std::cos(0.5)},
        {"r = tan(0.5)", "r", std::tan(0.5)},
        {"r = asin(0.5)", "r", std::asin(0.5)},
        {"r = acos(0.5)", "r", std::acos(0.5)},
        {"r = atan(0.5)", "r", std::atan(0.5)},
        {"r = atan2(1, 0)", "r", std::atan2(1.0, 0.0)},
        {"r = atan2(0, -1)", "r", std::atan2(0.0, -1.0)},
        {"r = sqr(-3)", "r", 9},
        {"r = sqrt(-9)", "r", 3},
        {"r = sqrt(2)", "r", std::sqrt(2.0)},
        {"r = pow(2, 10)", "r", 1024},
        {"r = pow(2, 0.5)", "r", std::pow(2.0, 0.5)},
        {"r = 0; r += pow(-8, 1/3)", "r", kNaN},
        {"r = exp(1)", "r", std::exp(1.0)},
        {"r = log(10)", "r", std::log(10.0)},
        {"r = 0; r += log(0)", "r", -kInf},
        {"r = 0; r += log(-1)", "r", kNaN},
        {"r = log10(1000)", "r", 3},
        {"r = 0; r += log10(0)", "r", -kInf},
        {"r = abs(-2.5)", "r", 2.5},
        {"r = floor(-1.5)", "r", -2},
        {"r = int(-1.5)", "r", -2},
        {"r = int(-0.5)", "r", -1},
        {"r = ceil(1.2)", "r", 2},
        {"r = min(1, 2)", "r", 1},
        {"r = max(1, 2)", "r", 2},
        {"r = min(1, 0/0)", "r", 1},
        {"r = 0; r += max(1, 0/0)", "r", kNaN},
        {"r = 0; r += min(0/0, 1)", "r", kNaN},
        {"r = max(0/0, 1)", "r", 1},
        {"r = sign(3)", "r", 1},
        {"r = sign(-0.001)", "r", -1},
        {"r = sign(0)", "r", 0},
        {"x = 0; r = 1; r *= sign(-x)", "r", -0.0},
        {"r = sign(1/0) + sign(-1/0)", "r", 0},
        {"r = abs(sign(0/0)) + sign(0/0) + sign(-(0/0))", "r", 1},
        {"r = sigmoid(0, 5)", "r", 0.5},
        {"r = sigmoid(1, 2)", "r", 1.0 / (1.0 + std::exp(-2.0))},
        {"r = sigmoid(-1000, 1)", "r", 0},
        {"r = sigmoid(0/0, 1)", "r", 0},
        {"r = freembuf(5)", "r", 5},
    };
    check(cases);
}

TEST_P(Values, InvsqrtIsOneNewtonStepFromTheBitTrick) {
    for (double a : {4.0, 0.25, 2.0, 1000.0}) {
        const float single = float(a);
        // memcpy reads the float's bits without breaking the aliasing rules that a pointer cast
        // would.
        std::uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        // Shifting the bits right roughly halves the exponent and the subtraction negates it,
        // which gives a first guess at a to the power -1/2.
        bits = 0x5F3759DFu - (bits >> 1);
        float y0;
        std::memcpy(&y0, &bits, sizeof y0);
        // The guess is single precision but the Newton step is done in double. The exact
        // comparison below holds a back end to that mix of precisions.
        const double expected = double(y0) * (1.5 - 0.5 * a * double(y0) * double(y0));
        char program[64];
        // Seventeen significant digits carry a double through text unchanged, so the program sees
        // the same a.
        std::snprintf(program, sizeof program, "r = invsqrt(%.17g)", a);
        EXPECT_EQ(runAndRead(GetParam(), program, "r"), expected) << program;
        // This checks the formula itself: the relative error stays under 0.2%, which for a = 4
        // means within 0.001 of 0.5.
        EXPECT_NEAR(expected, 1.0 / std::sqrt(a), 0.002 / std::sqrt(a));
    }
}

TEST_P(Values, StatementsSeeEarlierStatementsAndRunsKeepCells) {
    // One context serves both programs, and asking it for a registered name again gives access to
    // the same variable.
    ExprContext context;
    double* n = context.registerVariable("n");
    // The literal cell `2` of the first statement keeps what _addop stores.
    std::unique_ptr<ExprCode> code =
        compileWith(context, GetParam(), "n = _addop(2, 1); m = n * 2; k += 1");
    ASSERT_TRUE(code);
    code->run();
    EXPECT_EQ(*n, 3);
    // The literal's cell now holds 3, so this run stores 3 + 1 = 4 in n and 8 in m. k is never set
    // by the program; it starts at 0 and reaches 2 by counting both runs.
    code->run();
    EXPECT_EQ(*n, 4);
    EXPECT_EQ(*context.registerVariable("m"), 8);
    EXPECT_EQ(*context.registerVariable("k"), 2);

    // Inputs written by the engine between runs are read by the next run.
    *n = 100;
    std::unique_ptr<ExprCode> twice = compileWith(context, GetParam(), "n = n * 2");
    twice->run();
    EXPECT_EQ(*n, 200);
}

TEST_P(Values, DeepButLegalProgramsRun) {
    // Statements close to the node and nesting limits. Native code is made for
    // statements up to kMaxNativeDepth levels; deeper ones are interpreted.
    struct DeepCase {
        std::string text;
        int depth;  // levels of operations
        double expected;
    };
    // Addition groups to the left, so each "+1" puts one more level on top. With the assignment, n
    // additions make n + 1 levels.
    auto chain = [](int adds) {
        std::string text = "r = 0";
        for (int i = 0; i < adds; ++i) text += "+1";
        return text;
    };
    std::string nested = "r = ";
    for (int i = 0; i < 1000; ++i) nested += "(1+";
    nested += "0";
    for (int i = 0; i < 1000; ++i) nested += ")";
    std::string conditionals = "x = 3; r = ";
    // With x = 3 each term is 4, so 300 terms add up to 1200.
    for (int i = 0; i < 300; ++i) conditionals += "if(x, x + 1, 0) + ";
    conditionals += "0";
    // Every `!` is a level of the rewriting pass as well as a node.
    const std::string negations = "r = " + std::string(kMaxStatementNodes - 1, '!') + "0";

    const DeepCase cases[] = {
        {chain(2026), 2027, 2026},
        {chain(kMaxNativeDepth - 1), kMaxNativeDepth, kMaxNativeDepth - 1},
        {chain(kMaxNativeDepth), kMaxNativeDepth + 1, kMaxNativeDepth},
        {nested, 1001, 1000},
        {conditionals, 302, 1200},
        {negations, kMaxStatementNodes, 1},
    };
    for (const DeepCase& c : cases) {
        ExprContext context;
        std::unique_ptr<ExprCode> code = context.compile(c.text.c_str(), GetParam());
        ASSERT_TRUE(code) << context.errorText();
        // The two chains built from kMaxNativeDepth sit on either side of this switch: the first
        // is the deepest statement still made native, the second is one level too deep.
        const ExprBackend expected =
            c.depth > kMaxNativeDepth ? ExprBackend::interpreter : GetParam();
        EXPECT_EQ(backendName(code->backend()), backendName(expected)) << "depth " << c.depth;
        code->run();
        EXPECT_EQ(*context.registerVariable("r"), c.expected) << "depth " << c.depth;
    }
}

// Nested loops share one budget per run(): ten times the single loop's cap,
// each body run taking the operations of its body (`x += 1`: 1; the outer
// body `outer += 1; loop(...)`: 4; `w += 1; 1`: 2), after which no loop
// starts another body run and a while makes only its first. The next run has
// the whole budget again.
TEST_P(Values, LoopsOfOneRunShareABudgetWeighedByTheirBodies) {
    ExprContext context;
    std::unique_ptr<ExprCode> code =
        compileWith(context, GetParam(),
                    "x = 0; outer = 0; last = loop(m, outer += 1; loop(10000000, x += 1));"
                    "after = 0; skipped = loop(4, after += 1);"
                    "branch = 0; if(1, loop(3, branch += 1), 0); w = 0; while(w += 1; 1)");
    ASSERT_TRUE(code);
    double* m = context.registerVariable("m");
    auto value = [&context](const char* name) { return *context.registerVariable(name); };
    constexpr int kOuterCost = 4;
    constexpr int kWhileCost = 2;

    // Nine whole outer runs, then the tenth's inner loop gets what is left.
    *m = 10000000;
    code->run();
    const double left = 100000000.0 - 9 * (10000000.0 + kOuterCost) - kOuterCost;
    EXPECT_EQ(value("outer"), 10);
    EXPECT_EQ(value("x"), 90000000 + left);
    EXPECT_EQ(value("last"), 90000000 + left);  // the last body result
    EXPECT_EQ(value("after"), 0);
    EXPECT_EQ(value("skipped"), 4);  // no body run: the count's own cell
    EXPECT_EQ(value("branch"), 0);
    EXPECT_EQ(value("w"), 1);

    // Nine outer runs fit in a fresh budget and leave room for the rest; the
    // while runs until its runs of 2 have taken it below 1.
    *m = 9;
    code->run();
    EXPECT_EQ(value("outer"), 9);
    EXPECT_EQ(value("x"), 90000000);
    EXPECT_EQ(value("after"), 4);
    EXPECT_EQ(value("skipped"), 4);
    EXPECT_EQ(value("branch"), 3);
    const int rest = 100000000 - 9 * (10000000 + kOuterCost) - 4 - 3;
    EXPECT_EQ(value("w"), (rest + kWhileCost - 1) / kWhileCost);
}

// A body of many operations takes as many from the budget per run, so a
// long body cannot make a budget of runs hours of work.
TEST_P(Values, LongBodiesTakeTheirOperationsFromTheBudget) {
    ExprContext context;
    std::unique_ptr<ExprCode> code = compileWith(
        context, GetParam(), "n = 0; loop(10000000, n += 1; a = sin(a) + cos(a) + sin(a))");
    ASSERT_TRUE(code);
    std::int64_t budget = 1000;
    code->run(budget);
    // The body: _addop, the sequence, _set, two +, two sin, cos: 8.
    EXPECT_EQ(*context.registerVariable("n"), 125);
    EXPECT_EQ(budget, 0);
}

// Runs given one budget share it, as a preset's runs of a frame do: what one
// run spends the next has not, memcpy and memset cells count against it, and
// a spent budget leaves every variable as the run left it.
TEST_P(Values, RunsGivenOneBudgetShareItWithMemcpyAndMemset) {
    ExprContext context;
    std::unique_ptr<ExprCode> code = compileWith(
        context, GetParam(), "x = 0; loop(n, x += 1); memset(0, v, 100); memcpy(200, 0, 100)");
    std::unique_ptr<ExprCode> read = compileWith(
        context, GetParam(), "a = megabuf(0); b = megabuf(29); c = megabuf(30); d = megabuf(249)");
    ASSERT_TRUE(code && read);
    auto value = [&context](const char* name) { return *context.registerVariable(name); };
    auto cells = [&] {
        read->run();
        return std::vector<double>{value("a"), value("b"), value("c"), value("d")};
    };
    *context.registerVariable("n") = 100;
    *context.registerVariable("v") = 7;
    std::int64_t budget = 350;
    code->run(budget);
    EXPECT_EQ(value("x"), 100);
    EXPECT_EQ(budget, 50);
    EXPECT_EQ(cells(), (std::vector<double>{7, 7, 7, 7}));

    // 50 loop runs spend the rest: the memset and memcpy touch nothing.
    *context.registerVariable("v") = 8;
    code->run(budget);
    EXPECT_EQ(value("x"), 50);
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(cells(), (std::vector<double>{7, 7, 7, 7}));

    // Without loop runs, 30 cells are filled and nothing is copied.
    *context.registerVariable("n") = 0;
    *context.registerVariable("v") = 9;
    budget = 30;
    code->run(budget);
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(cells(), (std::vector<double>{9, 9, 7, 7}));
}

// The names become part of the test names, so backendName has to give a distinct name for each
// back end, made of characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Backends, Values, ::testing::ValuesIn(availableBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
}  // namespace vortelle

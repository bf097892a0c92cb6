// The variable table: lookup rules, stable cells, registers and clearing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr_test_support.h"

namespace vortelle {
namespace {

using testing::compileWith;

// Only the first sixteen characters of a name count, and ASCII case is ignored among them, so
// names that agree that far share one cell.
TEST(ExprContextVariables, LookupIsCaseInsensitiveOverSixteenCharacters) {
    ExprContext context;
    double* zoom = context.registerVariable("zoom");
    EXPECT_EQ(context.registerVariable("ZOOM"), zoom);
    EXPECT_EQ(context.registerVariable("Zoom"), zoom);
    EXPECT_NE(context.registerVariable("zoom2"), zoom);

    // The Q is the seventeenth character and is dropped, as is the zzzz below. The
    // fifteen-character name is shorter than the limit and gets a cell of its own.
    double* longName = context.registerVariable("abcdefghijklmnopQ");
    EXPECT_EQ(context.registerVariable("ABCDEFGHIJKLMNOPzzzz"), longName);
    EXPECT_EQ(context.registerVariable("abcdefghijklmnop"), longName);
    EXPECT_NE(context.registerVariable("abcdefghijklmno"), longName);
    EXPECT_EQ(context.variableName(2), "abcdefghijklmnop");
    EXPECT_EQ(context.variableCount(), 4u);
    EXPECT_EQ(context.registerVariable(nullptr), nullptr);
}

TEST(ExprContextVariables, OnlyAsciiLettersFoldAcrossTheWholeName) {
    // Every byte against the byte that differs from it by the case bit, at
    // the start, in the second half and at the last significant place.
    for (int c = 1; c < 256; ++c) {
        // Flipping bit 0x20 turns 'A' (0x41) into 'a' (0x61), but also '[' (0x5B) into '{' (0x7B),
        // a pair that must stay distinct.
        const char other = char(c ^ 0x20);
        // A space (0x20) flips to zero, which would end the C string early and leave only the
        // prefix as the name.
        if (other == 0) continue;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        for (const std::string& prefix :
             {std::string(), std::string("abcdefghij"), std::string("ABCDEFGHIJKLMNO")}) {
            ExprContext context;
            double* cell = context.registerVariable((prefix + char(c)).c_str());
            EXPECT_EQ(context.registerVariable((prefix + other).c_str()) == cell, letter)
                << "byte " << c << " after " << prefix.size() << " characters";
        }
    }
    ExprContext context;
    double* mixed = context.registerVariable("ABCDEFGHijklmnop");
    EXPECT_EQ(context.registerVariable("abcdefghIJKLMNOP"), mixed);
    EXPECT_NE(context.registerVariable("abcdefgh1"), context.registerVariable("abcdefgh2"));
    EXPECT_NE(context.registerVariable("a"), context.registerVariable(""));
}

// Callers keep the raw pointers they get from registerVariable, so growth must leave both the
// address and the value of each cell alone.
TEST(ExprContextVariables, CellsNeverMoveAsTheTableGrows) {
    ExprContext context;
    std::vector<double*> cells;
    for (int i = 0; i < 1000; ++i) {
        cells.push_back(context.registerVariable(("v" + std::to_string(i)).c_str()));
        *cells.back() = i;
    }
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(context.registerVariable(("V" + std::to_string(i)).c_str()), cells[i]);
        EXPECT_EQ(*cells[i], i);
        EXPECT_EQ(context.variableCell(std::size_t(i)), cells[i]);
    }
}

TEST(ExprContextVariables, ProgramsCreateVariablesInOrderOfFirstMention) {
    ExprContext context;
    context.registerVariable("bound");
    // The target of an assignment is entered before the names on its right, giving b, a, c after
    // bound; BOUND folds onto the existing entry.
    std::unique_ptr<ExprCode> code =
        compileWith(context, ExprBackend::interpreter, "b = 1; a = b + c; BOUND = a");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < context.variableCount(); ++i) {
        names.push_back(context.variableName(i));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"bound", "b", "a", "c"}));

    // Names met before a statement fails stay in the table.
    ExprContext failing;
    EXPECT_FALSE(failing.compile("x = 1; y = z w"));
    // x, y, z and w: even the stray w that breaks the second statement has been entered.
    EXPECT_EQ(failing.variableCount(), 4u);
}

TEST(ExprContextVariables, RegistersAreSharedByEveryContext) {
    ExprContext first;
    ExprContext second;
    EXPECT_EQ(first.registerVariable("reg42"), exprRegisters() + 42);
    EXPECT_EQ(second.registerVariable("REG42"), exprRegisters() + 42);
    // reg42 resolves to the shared register array and takes no place in the table.
    EXPECT_EQ(first.variableCount(), 0u);
    // One digit is not enough to name a register: reg4 is an ordinary variable with its own cell.
    EXPECT_NE(first.registerVariable("reg4"), exprRegisters() + 4);

    std::unique_ptr<ExprCode> write = compileWith(first, ExprBackend::interpreter, "reg42 = 7");
    std::unique_ptr<ExprCode> read = compileWith(second, ExprBackend::interpreter, "r = reg42");
    write->run();
    read->run();
    EXPECT_EQ(*second.registerVariable("r"), 7);
    // Clearing drops only the context's own table; register 42 keeps its 7.
    first.clearVariables();
    EXPECT_EQ(exprRegisters()[42], 7);
}

TEST(ExprContextVariables, ClearingEmptiesTheTable) {
    ExprContext context;
    *context.registerVariable("a") = 5;
    context.clearVariables();
    EXPECT_EQ(context.variableCount(), 0u);
    EXPECT_EQ(*context.registerVariable("a"), 0);
    EXPECT_EQ(context.variableCount(), 1u);

    // Small and large tables alike forget every name, and the table refills
    // in the new order of mention.
    for (int count : {100, 20000}) {
        ExprContext filled;
        for (int i = 0; i < count; ++i) filled.registerVariable(("n" + std::to_string(i)).c_str());
        filled.clearVariables();
        // findVariable is used because registerVariable would create the missing name. The step of
        // 997 checks only N0 in the small table and 21 names in the large one.
        for (int i = 0; i < count; i += 997) {
            const std::string name = "N" + std::to_string(i);
            EXPECT_EQ(filled.findVariable(name.c_str(), name.size()), nullptr) << name;
        }
        for (int i = count; i-- > 0;) filled.registerVariable(("N" + std::to_string(i)).c_str());
        ASSERT_EQ(filled.variableCount(), std::size_t(count));
        EXPECT_EQ(filled.variableName(0), "N" + std::to_string(count - 1));
        // The refill ran downwards, so n0 came last: index 99 for a count of 100.
        EXPECT_EQ(filled.findVariable("n0", 2), filled.variableCell(std::size_t(count) - 1));
    }
}

TEST(ExprContextVariables, AVariableHidesTheFunctionOfItsName) {
    ExprContext context;
    *context.registerVariable("sin") = 2;
    // Once sin is a variable, call syntax on it fails to compile, while the bare name reads the
    // cell: 2 * 3 = 6.
    EXPECT_FALSE(context.compile("x = sin(1)"));
    std::unique_ptr<ExprCode> code = compileWith(context, ExprBackend::interpreter, "x = sin * 3");
    code->run();
    EXPECT_EQ(*context.registerVariable("x"), 6);
}

TEST(ExprContextBackend, EnvironmentAndOptionChooseTheBackEnd) {
    ExprContext context;
    EXPECT_EQ(context.backend(), defaultExprBackend());
    context.setBackend(ExprBackend::interpreter);
    // With no back end argument, compile takes the one set on the context.
    std::unique_ptr<ExprCode> code = context.compile("x = 1");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->backend(), ExprBackend::interpreter);
}

}  // namespace
}  // namespace vortelle

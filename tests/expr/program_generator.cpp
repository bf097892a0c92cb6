// Random well-formed expression programs; see program_generator.h.
//
// Every generated sub-expression is wrapped in parentheses, so the textual
// rewriting of operators never takes a neighbour's text as its operand and the
// program means what the generator built. Loop counts are at most 3 and loops
// nest at most two deep, so no program runs for long.
#include "program_generator.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "expr/tree.h"

namespace vortelle::testing {

// The cells covered are 0 to 15, 65528 to 65543 and 8388600 to 8388607. runProgram reports only
// these, so an index added to the lists below that reaches another cell needs a window here, or a
// difference in that cell goes unnoticed.
const std::vector<MemoryWindow>& generatedMegabufWindows() {
    static const std::vector<MemoryWindow> windows = {{0, 16}, {65528, 16}, {8388600, 8}};
    return windows;
}

// One list serves both for clearing before a run and for reading afterwards. The cells outlive a
// single program, so one that is reported but not cleared would carry a value from the previous
// run into the comparison.
const std::vector<MemoryWindow>& generatedGmegabufWindows() {
    static const std::vector<MemoryWindow> windows = {{0, 16}, {1048560, 16}};
    return windows;
}

const std::vector<GeneratedVariable>& generatedVariables() {
    static const std::vector<GeneratedVariable> variables = {
        {"x", 1.5},
        {"y", -2.0},
        {"z", 0.0},
        {"w", 1e10},
        {"q1", std::numeric_limits<double>::quiet_NaN()},
        {"q2", -0.0},
        {"big", std::numeric_limits<double>::infinity()},
        {"tiny", 4.9e-320},
        {"reg00", 3.0},
        {"reg01", -0.00001},
        {"reg02", 0.00001},
    };
    return variables;
}

namespace {

// The bytes are compared because `==` would call 0.0 and -0.0 equal and hide a lost sign. NaN is
// handled first, since two NaNs may differ in payload and still count as the same result.
bool sameBits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Registers are cleared before the null check, so they are reset even when there is no gmegabuf to
// clear.
void resetSharedState() {
    double* registers = exprRegisters();
    for (int i = 0; i < kExprRegisterCount; ++i) registers[i] = 0.0;
    double* g = gmegabuf();
    if (g == nullptr) return;
    for (const MemoryWindow& w : generatedGmegabufWindows()) {
        std::memset(g + w.first, 0, sizeof(double) * std::size_t(w.count));
    }
}

// A megabuf cell without creating its block (an absent block reads as 0).
double peekMegabuf(const ExprMegabuf& megabuf, int index) {
    if (!megabuf.blocks) return 0.0;
    // The quotient picks the block and the remainder the cell in it, so the index must not be
    // negative; the windows hold no negative index.
    const std::unique_ptr<double[]>& block = megabuf.blocks[index / ExprMegabuf::kBlockCells];
    return block ? block[index % ExprMegabuf::kBlockCells] : 0.0;
}

// Signed and composite entries bring their own parentheses, because atom() returns them as they
// are and callers put operators beside them. Large values are written with a dot: `1.e10` is one
// number, while `1e10` would scan as 1 followed by a name, and an integer literal stops at
// 2147483647. `(1/1.e300/1.e10)` comes to about 1e-310, a denormal.
const std::vector<const char*> kLiterals = {
    "0",        "1",           "2",           "3",     "7",
    "0.5",      ".25",         "3.75",        "100",   "0.00001",
    "0.000009", "1.000009",    "(0/0)",       "(1/0)", "(-1/0)",
    "(-0)",     "2147483648.", "4294967296.", "1.e10", "1.e300",
    "0FFh",     "$PI",         "($'A')",      "$x1F",  "(1/1.e300/1.e10)",
    "1.5e3",    "10d",         "2.5",
};

// The entries sit on both sides of 0 and of 65536, and on both sides of the end of the last
// window: 8388607 is its last cell and 8388608 is one past it.
const std::vector<const char*> kMegabufIndices = {
    "0",  "1",    "2",     "3",     "5",     "7",       "2.999995",
    "-1", "-0.5", "65535", "65536", "65537", "8388607", "8388608",
};
const std::vector<const char*> kGmegabufIndices = {
    "0", "1", "2", "5", "7", "-1", "-2", "1048575", "1048576", "1048577", "2.999995",
};
// Together with the sources and counts below, these give overlapping copies: destination 3, source
// 2 and count 5 write cells 3 to 7 while reading 2 to 6. Destination 65534 with count 5 runs
// across 65536 and ends at 65538, still inside the second window.
const std::vector<const char*> kBlockDestinations = {"0",  "1",     "3",       "5",      "8",
                                                     "-2", "65534", "8388605", "2.99995"};
const std::vector<const char*> kBlockSources = {"0", "2", "4", "-2", "65533", "8388606"};
const std::vector<const char*> kBlockCounts = {"0", "1", "2", "3", "5", "-1", "2.5"};

const std::vector<const char*> kArithmetic = {"+", "-", "*", "/"};
// `^` is not a bitwise operator here: the rewriting pass turns it into pow.
const std::vector<const char*> kIntegerOperators = {"&", "|", "%", "^"};
const std::vector<const char*> kComparisons = {"==", "!=", "<", ">", "<=", ">=", "&&", "||"};
const std::vector<const char*> kCompound = {"+=", "-=", "*=", "/=", "%=", "|=", "&=", "^="};

// call() writes exactly one argument for a name from this list, two for kBinary and three for
// kTernary, so a name must stand in the list that matches its argument count. Some spellings name
// the same operation, such as `bnot` and `_not`, or `if` and `_if`.
const std::vector<const char*> kUnary = {
    "sin",   "cos", "tan",  "asin",  "acos", "atan", "sqr",     "sqrt",     "exp",  "log",
    "log10", "abs", "sign", "floor", "ceil", "int",  "invsqrt", "freembuf", "bnot", "_not",
};
const std::vector<const char*> kBinary = {
    "atan2", "pow",  "min", "max",  "sigmoid", "band",   "bor",    "exec2",  "equal",  "below",
    "above", "_and", "_or", "_mod", "_noteq",  "_beleq", "_aboeq", "_equal", "_below", "_above",
};
const std::vector<const char*> kTernary = {"if", "_if", "exec3"};

}  // namespace

ProgramOutcome runProgram(const std::string& text, ExprBackend backend, int runs,
                          std::int64_t budget) {
    ProgramOutcome outcome;
    resetSharedState();
    ExprContext context;
    for (const GeneratedVariable& v : generatedVariables()) {
        *context.registerVariable(v.name) = v.initial;
    }
    std::unique_ptr<ExprCode> code = context.compile(text.c_str(), backend);
    if (!code) {
        outcome.error = context.errorText();
        return outcome;
    }
    outcome.compiled = true;
    outcome.backend = code->backend();
    outcome.tree = dumpExprTree(code->tree());
    for (const ExprStatement& s : code->tree().statements) {
        for (const ExprNode& n : s.nodes) outcome.ops.insert(int(n.op));
    }
    for (int run = 0; run < runs; ++run) code->run(budget);

    for (std::size_t i = 0; i < context.variableCount(); ++i) {
        outcome.names.push_back(context.variableName(i));
        outcome.values.push_back(*context.variableCell(i));
    }
    for (int i = 0; i < kExprRegisterCount; ++i) {
        outcome.names.push_back("reg" + std::to_string(i));
        outcome.values.push_back(exprRegisters()[i]);
    }
    for (const MemoryWindow& w : generatedMegabufWindows()) {
        for (int i = w.first; i < w.first + w.count; ++i) {
            outcome.names.push_back("megabuf[" + std::to_string(i) + "]");
            outcome.values.push_back(peekMegabuf(context.megabuf(), i));
        }
    }
    for (const MemoryWindow& w : generatedGmegabufWindows()) {
        for (int i = w.first; i < w.first + w.count; ++i) {
            outcome.names.push_back("gmegabuf[" + std::to_string(i) + "]");
            outcome.values.push_back(gmegabuf()[i]);
        }
    }
    outcome.names.push_back("budget left");
    outcome.values.push_back(double(budget));
    code.reset();  // code before the context's cells
    return outcome;
}

std::string firstDifference(const ProgramOutcome& interpreted, const ProgramOutcome& native) {
    // Two outcomes that both failed to compile have equal, empty tables and give an empty text, so
    // a caller has to look at `compiled` first.
    if (interpreted.names != native.names) return "different variable tables";
    for (std::size_t i = 0; i < interpreted.values.size(); ++i) {
        if (!sameBits(interpreted.values[i], native.values[i])) {
            char line[200];
            // Seventeen significant digits tell any two different finite doubles apart, so values
            // that differ in the last bit also print differently.
            std::snprintf(line, sizeof line, "%s: interpreter %.17g, native %.17g",
                          interpreted.names[i].c_str(), interpreted.values[i], native.values[i]);
            return line;
        }
    }
    return {};
}

// Counter names start again at `c0` for each program, but the random stream runs on, so successive
// calls give different programs. All choices draw from that one stream; adding or removing a draw
// changes everything generated after it for the same seed.
std::string ProgramGenerator::program(int maxStatements) {
    loopDepth_ = 0;
    counters_ = 0;
    // `maxStatements` must be at least 1, because below() takes a remainder by its argument.
    const int count = 1 + below(maxStatements);
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += chance(20) ? ";\n" : "; ";
        text += statement();
    }
    if (chance(30)) text += ";";
    return text;
}

std::string ProgramGenerator::statement() {
    // The limits are cumulative: r = 62 passes the test against 60 and is caught by 65, so a gmem
    // assignment has 5 chances in 100.
    const int r = below(100);
    const int depth = 1 + below(4);
    if (r < 35) return variable() + " = " + expression(depth);
    if (r < 55) return variable() + " " + pick(kCompound) + " " + expression(depth);
    if (r < 60) return "megabuf(" + megabufIndex(1) + ") = " + expression(depth);
    if (r < 65) return "gmem[" + gmegabufIndex(1) + "] = " + expression(depth);
    // Indexing adds the base to the index, so `4[65537]` means cell 65541, which the second window
    // still covers.
    if (r < 68) return "4[" + std::string(pick(kMegabufIndices)) + "] = " + expression(depth);
    if (r < 75) return memoryBlockCall(depth);
    if (r < 85) return expression(depth);
    return target(depth) + (chance(50) ? " = " : " += ") + expression(depth);
}

// Each nested expression is built with a smaller depth, and depth 0 gives an atom, so the
// recursion ends.
std::string ProgramGenerator::expression(int depth) {
    if (depth <= 0) return atom();
    const int r = below(100);
    const int next = depth - 1;
    if (r < 12) return atom();
    if (r < 28) {
        return "(" + expression(next) + " " + pick(kArithmetic) + " " + expression(next) + ")";
    }
    if (r < 34) {
        return "(" + expression(next) + " " + pick(kIntegerOperators) + " " + expression(next) +
               ")";
    }
    if (r < 44) {
        return "(" + expression(next) + " " + pick(kComparisons) + " " + expression(next) + ")";
    }
    if (r < 49) {
        // `!` takes one atom of text, and `$'A'` is not one: its operand is
        // always parenthesised.
        if (chance(40)) return "(!(" + expression(next) + "))";
        return std::string("(") + (chance(50) ? "-" : "+") + expression(next) + ")";
    }
    if (r < 55) {
        // Without a `:` part the rewriting pass supplies 0 as the third operand.
        if (chance(15)) return "(" + expression(next) + " ? " + expression(next) + ")";
        return "(" + expression(next) + " ? " + expression(next) + " : " + expression(next) + ")";
    }
    if (r < 70) return call(next);
    if (r < 78) {
        const std::string op = chance(50) ? "=" : pick(kCompound);
        return "(" + target(next) + " " + op + " " + expression(next) + ")";
    }
    // Inside two loops both loop branches are refused and their draws fall through to the memory
    // reads, which then take r from 78 to 90 instead of 86 to 90.
    if (r < 83 && loopDepth_ < 2) return loopExpression(next);
    if (r < 86 && loopDepth_ < 2) return whileExpression(next);
    if (r < 91) {
        switch (below(4)) {
            case 0:
                return "megabuf(" + megabufIndex(next) + ")";
            case 1:
                return "gmegabuf(" + gmegabufIndex(next) + ")";
            case 2:
                return "3[" + std::string(pick(kMegabufIndices)) + "]";
            default:
                return "gmem[" + gmegabufIndex(next) + "]";
        }
    }
    // After `;` only an operand start (not `.`) keeps the sequence operator.
    if (r < 96) return "(" + expression(next) + "; (" + expression(next) + "))";
    return memoryBlockCall(next);
}

std::string ProgramGenerator::atom() {
    // No choice here recurses: the memory reads take an index from the lists, not a generated one.
    const int r = below(100);
    if (r < 45) return variable();
    if (r < 92) return literal();
    if (r < 96) return "megabuf(" + std::string(pick(kMegabufIndices)) + ")";
    return "gmem[" + std::string(pick(kGmegabufIndices)) + "]";
}

std::string ProgramGenerator::literal() { return pick(kLiterals); }

std::string ProgramGenerator::variable() {
    const std::vector<GeneratedVariable>& variables = generatedVariables();
    return variables[std::size_t(below(int(variables.size())))].name;
}

// Something assignable: a variable, a memory cell, or an operation whose
// result is one of its operands' cells (so the assignment reaches that cell).
std::string ProgramGenerator::target(int depth) {
    const int r = below(100);
    // At 0 the helpers below fall back to listed indices and atoms, so the depth never needs to go
    // negative.
    const int next = depth > 0 ? depth - 1 : 0;
    if (r < 55) return variable();
    if (r < 62) return "megabuf(" + megabufIndex(next) + ")";
    if (r < 67) return "gmegabuf(" + gmegabufIndex(next) + ")";
    if (r < 77) {
        return "if(" + expression(next) + ", " + variable() + ", " +
               (chance(50) ? variable() : literal()) + ")";
    }
    if (r < 85) {
        return std::string(chance(50) ? "min(" : "max(") + variable() + ", " + variable() + ")";
    }
    if (r < 90) return "sign(" + variable() + ")";
    if (r < 95) return "exec2(" + expression(next) + ", " + variable() + ")";
    return "(" + expression(next) + "; " + variable() + ")";
}

std::string ProgramGenerator::megabufIndex(int depth) {
    // A generated index goes through `% 8`, because its raw value could name a cell outside all
    // windows. The outer parentheses keep the remainder whole within the caller's text.
    if (depth > 0 && chance(25)) return "((" + expression(depth - 1) + ") % 8)";
    return pick(kMegabufIndices);
}

std::string ProgramGenerator::gmegabufIndex(int depth) {
    if (depth > 0 && chance(25)) return "((" + expression(depth - 1) + ") % 8)";
    return pick(kGmegabufIndices);
}

std::string ProgramGenerator::call(int depth) {
    const int r = below(100);
    if (r < 40) return std::string(pick(kUnary)) + "(" + expression(depth) + ")";
    if (r < 75) {
        return std::string(pick(kBinary)) + "(" + expression(depth) + ", " + expression(depth) +
               ")";
    }
    // The first argument comes from target(), since it has to be something that can be assigned
    // to.
    if (r < 80) return "assign(" + target(depth) + ", " + expression(depth) + ")";
    return std::string(pick(kTernary)) + "(" + expression(depth) + ", " + expression(depth) + ", " +
           expression(depth) + ")";
}

std::string ProgramGenerator::loopExpression(int depth) {
    // The depth is raised before the count is generated, so a loop inside the count is limited
    // just like one in the body.
    ++loopDepth_;
    std::string count;
    if (chance(20)) {
        count = "((" + expression(depth) + ") % 4)";
    } else {
        // The fixed counts include negative, fractional and infinite ones, but none above 3.
        count = pick({"0", "1", "2", "3", "-1", "2.9", "(-1/0)", "0.5"});
    }
    std::string text = "loop(" + count + ", " + body(depth) + ")";
    --loopDepth_;
    return text;
}

// A while loop that ends by its own counter (no program variable touches it).
std::string ProgramGenerator::whileExpression(int depth) {
    ++loopDepth_;
    // A fresh number for each loop keeps a nested while from advancing the counter of the loop
    // around it.
    const std::string counter = "c" + std::to_string(counters_++);
    const std::string limit = pick({"1", "2", "3"});
    // The test runs after the body. With limit 3 it sees the counter at 1, 2 and 3 and fails on
    // the third, so the body runs three times. The variant below can stop earlier, when the
    // variable it returns is zero, but never later.
    std::string test = "below(" + counter + " += 1, " + limit + ")";
    if (chance(30)) test = "if(" + test + ", " + variable() + ", 0)";
    const std::string loop = "while(exec2(" + body(depth) + ", " + test + "))";
    // Both forms set the counter to 0 first, so the loop starts afresh when an outer loop or a
    // later run reaches it again.
    std::string text = chance(50) ? "exec3(" + counter + " = 0, " + loop + ", " + counter + ")"
                                  : "(" + counter + " = 0; " + loop + ")";
    --loopDepth_;
    return text;
}

std::string ProgramGenerator::memoryBlockCall(int depth) {
    // Only the value memset stores is generated. Destinations, sources and counts come from the
    // lists, because a computed one could reach cells that no window reports.
    if (chance(50)) {
        return std::string("memset(") + pick(kBlockDestinations) + ", " + expression(depth) + ", " +
               pick(kBlockCounts) + ")";
    }
    return std::string("memcpy(") + pick(kBlockDestinations) + ", " + pick(kBlockSources) + ", " +
           pick(kBlockCounts) + ")";
}

// A loop body: one to three parenthesised parts joined by `;`.
std::string ProgramGenerator::body(int depth) {
    std::string text = "(" + expression(depth) + ")";
    const int parts = below(3);
    for (int i = 0; i < parts; ++i) {
        text += chance(50) ? "; (" : ";(";
        // The parentheses around each part end the right operand of a compound assignment, so it
        // cannot reach into the next part.
        text += (chance(50) ? variable() + " " + pick(kCompound) + " " : std::string()) +
                expression(depth) + ")";
    }
    return text;
}

}  // namespace vortelle::testing

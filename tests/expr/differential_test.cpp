// The interpreter is the oracle for the native back end: thousands of random
// programs run with both, each in a fresh context with the same starting
// values, and every variable, register and touched memory cell must come out
// with the same bits (NaN payloads aside).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "expr/expr_context.h"
#include "expr/tree.h"
#include "program_generator.h"

namespace vortelle {
namespace {

using testing::generatedGmegabufWindows;
using testing::generatedMegabufWindows;
using testing::generatedVariables;
using testing::ProgramGenerator;

constexpr std::uint64_t kSeed = 0x5EED0F0DDBA11ull;
constexpr int kPrograms = 4000;
constexpr int kRunsPerProgram = 2;  // the second run sees assigned constants and old scratch

struct Outcome {
    bool compiled = false;
    ExprBackend backend = ExprBackend::interpreter;
    std::string error;
    std::string tree;
    std::vector<std::string> names;
    std::vector<double> values;  // variables in table order, then registers, then memory
    std::set<int> ops;           // operations the program contains
};

bool sameBits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void resetSharedState() {
    double* registers = exprRegisters();
    for (int i = 0; i < kExprRegisterCount; ++i) registers[i] = 0.0;
    double* g = gmegabuf();
    ASSERT_NE(g, nullptr);
    for (const testing::MemoryWindow& w : generatedGmegabufWindows()) {
        std::memset(g + w.first, 0, sizeof(double) * std::size_t(w.count));
    }
}

// A megabuf cell without creating its block (an absent block reads as 0).
double peekMegabuf(const ExprMegabuf& megabuf, int index) {
    if (!megabuf.blocks) return 0.0;
    const std::unique_ptr<double[]>& block = megabuf.blocks[index / ExprMegabuf::kBlockCells];
    return block ? block[index % ExprMegabuf::kBlockCells] : 0.0;
}

Outcome runWith(const std::string& text, ExprBackend backend) {
    Outcome outcome;
    resetSharedState();
    ExprContext context;
    for (const testing::GeneratedVariable& v : generatedVariables()) {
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
    for (int run = 0; run < kRunsPerProgram; ++run) code->run();

    for (std::size_t i = 0; i < context.variableCount(); ++i) {
        outcome.names.push_back(context.variableName(i));
        outcome.values.push_back(*context.variableCell(i));
    }
    for (int i = 0; i < kExprRegisterCount; ++i) {
        outcome.names.push_back("reg" + std::to_string(i));
        outcome.values.push_back(exprRegisters()[i]);
    }
    for (const testing::MemoryWindow& w : generatedMegabufWindows()) {
        for (int i = w.first; i < w.first + w.count; ++i) {
            outcome.names.push_back("megabuf[" + std::to_string(i) + "]");
            outcome.values.push_back(peekMegabuf(context.megabuf(), i));
        }
    }
    for (const testing::MemoryWindow& w : generatedGmegabufWindows()) {
        for (int i = w.first; i < w.first + w.count; ++i) {
            outcome.names.push_back("gmegabuf[" + std::to_string(i) + "]");
            outcome.values.push_back(gmegabuf()[i]);
        }
    }
    code.reset();  // code before the context's cells
    return outcome;
}

// The first difference between the two outcomes, or an empty text.
std::string difference(const Outcome& interpreted, const Outcome& native) {
    if (interpreted.names != native.names) return "different variable tables";
    for (std::size_t i = 0; i < interpreted.values.size(); ++i) {
        if (!sameBits(interpreted.values[i], native.values[i])) {
            char line[200];
            std::snprintf(line, sizeof line, "%s: interpreter %.17g, native %.17g",
                          interpreted.names[i].c_str(), interpreted.values[i], native.values[i]);
            return line;
        }
    }
    return {};
}

TEST(DifferentialTest, GeneratedProgramsGiveTheInterpretersBits) {
    ProgramGenerator generator(kSeed);
    std::set<int> covered;
    int failures = 0;
    for (int p = 0; p < kPrograms && failures < 5; ++p) {
        const std::string text = generator.program();
        const Outcome interpreted = runWith(text, ExprBackend::interpreter);
        ASSERT_TRUE(interpreted.compiled)
            << "program " << p << " does not compile: " << interpreted.error << "\n"
            << text;
        const Outcome native = runWith(text, ExprBackend::native);
        ASSERT_TRUE(native.compiled) << text;
        ASSERT_EQ(native.backend, ExprBackend::native) << "no native code for\n" << text;
        const std::string diff = difference(interpreted, native);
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

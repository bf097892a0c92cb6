// Fuzz target for the expression compiler and both back ends: the input bytes
// (up to the first NUL) are a program, compiled in two fresh contexts, once
// for the interpreter and once natively. Both compiles must agree; a program
// whose worst-case run is short is then run by both from the same registers
// and gmegabuf, and every variable, register and memory cell must come out
// with the same bits (NaN payloads aside).
//
// Loop limits are part of the language (10,000,000 runs per loop), so keep
// inputs short and skip runs whose bound is large:
//   build-fuzz/fuzz/fuzz_expr_backends_fuzz -max_len=160 -timeout=20
//       -dict=fuzz/expr/backends.dict CORPUS_DIR      (one command line)
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "expr/builtins.h"
#include "expr/expr_context.h"
#include "expr/native_backend.h"
#include "expr/tree.h"

namespace {

using namespace vortelle;

// Node executions a run may take at most; more is compiled but not run.
constexpr double kRunBudget = 2e6;

bool isConstant(const ExprTree& tree, const double* cell) {
    for (const double& c : tree.constants) {
        if (&c == cell) return true;
    }
    return false;
}

bool writesThrough(ExprOp op) {
    switch (op) {
        case ExprOp::set:
        case ExprOp::addop:
        case ExprOp::subop:
        case ExprOp::mulop:
        case ExprOp::divop:
        case ExprOp::modop:
        case ExprOp::orop:
        case ExprOp::andop:
        case ExprOp::powop:
            return true;
        default:
            return false;
    }
}

// Constant cells keep their literal values unless some assignment may reach
// them: its target is a constant or a reference chosen at run time.
bool constantsStayPut(const ExprTree& tree) {
    for (const ExprStatement& s : tree.statements) {
        for (const ExprNode& n : s.nodes) {
            if (!writesThrough(n.op)) continue;
            const ExprNode& target = s.nodes[std::size_t(n.args[0])];
            if (target.op != ExprOp::cell || isConstant(tree, target.cell)) return false;
        }
    }
    return true;
}

// An upper bound of the node executions of one run of node `index`.
double runCost(const ExprTree& tree, const ExprStatement& s, int index, bool fixedConstants) {
    const ExprNode& n = s.nodes[std::size_t(index)];
    if (n.op == ExprOp::cell) return 0;
    auto child = [&](int k) { return runCost(tree, s, n.args[k], fixedConstants); };
    if (n.op == ExprOp::loop) {
        const ExprNode& count = s.nodes[std::size_t(n.args[0])];
        double runs = kMaxLoopRuns;
        if (fixedConstants && count.op == ExprOp::cell && isConstant(tree, count.cell)) {
            runs = exprLoopCount(*count.cell);
        }
        return 1 + child(0) + runs * (1 + child(1));
    }
    if (n.op == ExprOp::while_) return double(kMaxLoopRuns) * (1 + child(0));
    double cost = 1;
    for (int k = 0; k < n.argCount; ++k) cost += child(k);
    if (n.op == ExprOp::memcpy || n.op == ExprOp::memset) cost += 1000;
    return cost;
}

bool shortRun(const ExprTree& tree) {
    const bool fixedConstants = constantsStayPut(tree);
    double cost = 0;
    for (const ExprStatement& s : tree.statements) {
        if (!s.nodes.empty()) cost += runCost(tree, s, int(s.nodes.size()) - 1, fixedConstants);
    }
    return cost <= kRunBudget;
}

bool uses(const ExprTree& tree, ExprOp op) {
    for (const ExprStatement& s : tree.statements) {
        for (const ExprNode& n : s.nodes) {
            if (n.op == op) return true;
        }
    }
    return false;
}

bool sameBits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

[[noreturn]] void mismatch(const std::string& text, const char* what, std::size_t index) {
    std::fprintf(stderr, "back ends differ (%s %zu) for program:\n%s\n", what, index, text.c_str());
    std::abort();
}

void compareMegabufs(const std::string& text, const ExprMegabuf& a, const ExprMegabuf& b) {
    for (int block = 0; block < ExprMegabuf::kBlocks; ++block) {
        const double* x = a.blocks ? a.blocks[block].get() : nullptr;
        const double* y = b.blocks ? b.blocks[block].get() : nullptr;
        if (!x && !y) continue;
        for (int i = 0; i < ExprMegabuf::kBlockCells; ++i) {
            const double vx = x ? x[i] : 0.0, vy = y ? y[i] : 0.0;
            if (!sameBits(vx, vy)) mismatch(text, "megabuf", std::size_t(block) * 65536 + i);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));

    ExprContext interpreted, native;
    std::unique_ptr<ExprCode> slow = interpreted.compile(text.c_str(), ExprBackend::interpreter);
    std::unique_ptr<ExprCode> fast = native.compile(text.c_str(), ExprBackend::native);
    if (bool(slow) != bool(fast) || interpreted.errorText() != native.errorText()) {
        mismatch(text, "compile", 0);
    }
    if (!slow) return 0;
#if defined(VORTELLE_NATIVE_X86_64)
    // Statements deeper than the emitter's bound are interpreted by design.
    bool nativeExpected = true;
    for (const ExprStatement& statement : slow->tree().statements) {
        nativeExpected = nativeExpected && exprStatementDepth(statement) <= kMaxNativeDepth;
    }
    if (fast->backend() != (nativeExpected ? ExprBackend::native : ExprBackend::interpreter)) {
        mismatch(text, "native code where not expected, or none where expected", 0);
    }
#endif
    const ExprTree& tree = slow->tree();
    if (!shortRun(tree)) return 0;

    // Both runs start from the same shared state.
    const bool sharedMemory = uses(tree, ExprOp::gmem);
    std::vector<double> registersBefore(exprRegisters(), exprRegisters() + kExprRegisterCount);
    std::vector<double> gmegabufBefore;
    if (sharedMemory && gmegabuf()) gmegabufBefore.assign(gmegabuf(), gmegabuf() + kGmegabufCells);

    slow->run();
    slow->run();
    std::vector<double> registersAfter(exprRegisters(), exprRegisters() + kExprRegisterCount);
    std::vector<double> gmegabufAfter;
    if (!gmegabufBefore.empty()) {
        gmegabufAfter.assign(gmegabuf(), gmegabuf() + kGmegabufCells);
        std::memcpy(gmegabuf(), gmegabufBefore.data(), kGmegabufCells * sizeof(double));
    }
    std::memcpy(exprRegisters(), registersBefore.data(), kExprRegisterCount * sizeof(double));

    fast->run();
    fast->run();

    // rand draws from one process-wide sequence, so the runs see different numbers.
    if (uses(tree, ExprOp::rand)) return 0;
    if (interpreted.variableCount() != native.variableCount()) mismatch(text, "variables", 0);
    for (std::size_t i = 0; i < interpreted.variableCount(); ++i) {
        if (!sameBits(*interpreted.variableCell(i), *native.variableCell(i))) {
            mismatch(text, "variable", i);
        }
    }
    for (int i = 0; i < kExprRegisterCount; ++i) {
        if (!sameBits(registersAfter[std::size_t(i)], exprRegisters()[i])) {
            mismatch(text, "register", std::size_t(i));
        }
    }
    for (std::size_t i = 0; i < gmegabufAfter.size(); ++i) {
        if (!sameBits(gmegabufAfter[i], gmegabuf()[i])) mismatch(text, "gmegabuf", i);
    }
    compareMegabufs(text, interpreted.megabuf(), native.megabuf());
    return 0;
}

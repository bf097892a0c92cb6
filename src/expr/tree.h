// The parsed and resolved program: what the interpreter runs and what the
// native back end translates. The front end (rewrite -> scan -> parse) builds
// it; after that nothing refers to program text or names any more.
//
// The one list of operations is VORTELLE_EXPR_OPERATIONS below. The built-in
// name table, the interpreter's dispatch and the native emitter all derive
// from it, so an operation is added in exactly one place.
//
// ---------------------------------------------------------------------------
// What a statement is
//
// Every statement is a flat array of nodes in post-order: every child has a
// smaller index than its parent, the nodes of one subtree are contiguous
// (node i's subtree is [nodes[i].first, i]) and the root is the last node.
//
// Every node has a result, which is always a *reference to a cell* (a double*),
// never a copied value. Which cell depends on the operation's result kind:
//
//   fresh    the operation computes a new number and writes it into scratch
//            cell `scratch` (tree.scratch.cells[scratch]); that cell is the
//            result.
//   operand  the result is the result of child `args[kOperandIndex]` itself
//            (same cell), e.g. `_set(t, v)` yields v's cell, `_addop(t, v)`
//            yields t's cell, `a % b` (sequence) yields b's cell.
//   dynamic  the result is chosen at run time, see the table below.
//   leaf     op == ExprOp::cell: the result is `cell` (a variable, a shared
//            register or a constant cell owned by the tree). A leaf is not an
//            operation node: it has no scratch cell and does not count toward
//            the node limit.
//
// Evaluation: the children of a node are evaluated left to right (each
// leaving its result reference), and only then does the operation read the
// cells those references point at. So `x + (x = 5)` reads x after the
// assignment. The exceptions are the lazy children, which are sub-routines:
//
//   _and(a, b)    evaluate a; if a is false (truth rule) the result is 0,
//                 otherwise evaluate sub-routine b; result 1 if b true else 0.
//                 Fresh result.
//   _or(a, b)     evaluate a; if true the result is 1, otherwise evaluate b;
//                 result 1 if b true else 0. Fresh result.
//   _if(c, a, b)  evaluate c; then only sub-routine a (c true) or only b;
//                 dynamic result: the reference the evaluated branch left.
//   loop(n, body) evaluate n; count = n truncated toward zero; count < 1 (or
//                 -inf): body never runs, result is n's reference; count >
//                 10,000,000 (or +inf, NaN): 10,000,000 runs. Dynamic result:
//                 the reference of the last body run.
//   while(body)   run body; repeat while its result is true; at most
//                 10,000,000 runs in all. Dynamic result: the last body
//                 result's reference.
//   Both also stop when the budget of body runs the run was given is spent
//   (kMaxBodyRunsPerRun and kMaxBodyRunsPerFrame below); memcpy and memset
//   take from the same budget.
//
// Other dynamic results (each also has a scratch cell):
//
//   min(a, b), max(a, b)  one of the operand references (see builtins.h);
//                         `scratch` is -1.
//   sign(a)               a's reference when a is +-0, else the scratch cell
//                         holding +-1.
//   _mem(a), _gmem(a)     the memory cell, or the scratch cell set to 0 when
//                         the index is out of range or memory is exhausted.
//
// Scratch cells are assigned at compile time, in evaluation order, counting
// from 0 at the start of each statement. The body of loop/while starts at the
// position the construct reached after evaluating n, and the statement
// continues from that same position after the construct (so a loop's fresh
// result cell is reused: `loop(2, a + 1) + b * c` adds b*c to itself). The two
// branches of _if both start at the same position and numbering continues
// after the longer one; the lazy operand of _and/_or is numbered as if it
// always ran, and their own fresh cell comes after it. Because cells are
// fixed per node, a back end simply writes node i's fresh number to
// cells[nodes[i].scratch] and never tracks a scratch position at run time.
//
// Depth: a statement of 2,028 operations can be a chain 2,029 nodes deep
// (`1+1+...+1`), so a back end that walks the tree recursively must keep its
// frames small (sanitizer builds make frames several times larger) or walk
// iteratively. The native emitter's frames are not small: it declines
// statements deeper than kMaxNativeDepth (native_backend.h).
//
// Constant cells belong to the tree and keep any value a program assigns to
// them; back ends must use the cells the leaves point at, never copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/memory.h"

namespace vortelle {

struct ExprMegabuf;

enum class ExprResultKind : std::uint8_t { leaf, fresh, operand, dynamic };

// X(id, name, argCount, resultKind, operandIndex, usesScratch, isBuiltin)
//   id           the ExprOp enumerator
//   name         the name programs call it by (built-ins), or a debug name
//   argCount     number of children
//   resultKind   see above
//   operandIndex for resultKind operand: which child's reference is the result
//   usesScratch  whether the node has a scratch cell
//   isBuiltin    part of the 53-entry built-in function table (callable by name)
//
// The built-ins appear in the order of the function table; name lookup scans
// in that order.
#define VORTELLE_EXPR_OPERATIONS(X)                     \
    X(cell, "<cell>", 0, leaf, 0, false, false)         \
    X(add, "+", 2, fresh, 0, true, false)               \
    X(sub, "-", 2, fresh, 0, true, false)               \
    X(mul, "*", 2, fresh, 0, true, false)               \
    X(div, "/", 2, fresh, 0, true, false)               \
    X(bitOr, "|", 2, fresh, 0, true, false)             \
    X(bitAnd, "&", 2, fresh, 0, true, false)            \
    X(neg, "neg", 1, fresh, 0, true, false)             \
    X(sequence, "%", 2, operand, 1, false, false)       \
    X(if_, "_if", 3, dynamic, 0, false, true)           \
    X(and_, "_and", 2, fresh, 0, true, true)            \
    X(or_, "_or", 2, fresh, 0, true, true)              \
    X(loop, "loop", 2, dynamic, 0, false, true)         \
    X(while_, "while", 1, dynamic, 0, false, true)      \
    X(not_, "_not", 1, fresh, 0, true, true)            \
    X(equal, "_equal", 2, fresh, 0, true, true)         \
    X(noteq, "_noteq", 2, fresh, 0, true, true)         \
    X(below, "_below", 2, fresh, 0, true, true)         \
    X(above, "_above", 2, fresh, 0, true, true)         \
    X(beleq, "_beleq", 2, fresh, 0, true, true)         \
    X(aboeq, "_aboeq", 2, fresh, 0, true, true)         \
    X(set, "_set", 2, operand, 1, false, true)          \
    X(mod, "_mod", 2, fresh, 0, true, true)             \
    X(mulop, "_mulop", 2, operand, 0, false, true)      \
    X(divop, "_divop", 2, operand, 0, false, true)      \
    X(orop, "_orop", 2, operand, 0, false, true)        \
    X(andop, "_andop", 2, operand, 0, false, true)      \
    X(addop, "_addop", 2, operand, 0, false, true)      \
    X(subop, "_subop", 2, operand, 0, false, true)      \
    X(modop, "_modop", 2, operand, 0, false, true)      \
    X(sin, "sin", 1, fresh, 0, true, true)              \
    X(cos, "cos", 1, fresh, 0, true, true)              \
    X(tan, "tan", 1, fresh, 0, true, true)              \
    X(asin, "asin", 1, fresh, 0, true, true)            \
    X(acos, "acos", 1, fresh, 0, true, true)            \
    X(atan, "atan", 1, fresh, 0, true, true)            \
    X(atan2, "atan2", 2, fresh, 0, true, true)          \
    X(sqr, "sqr", 1, fresh, 0, true, true)              \
    X(sqrt, "sqrt", 1, fresh, 0, true, true)            \
    X(pow, "pow", 2, fresh, 0, true, true)              \
    X(powop, "_powop", 2, operand, 0, false, true)      \
    X(exp, "exp", 1, fresh, 0, true, true)              \
    X(log, "log", 1, fresh, 0, true, true)              \
    X(log10, "log10", 1, fresh, 0, true, true)          \
    X(abs, "abs", 1, fresh, 0, true, true)              \
    X(min, "min", 2, dynamic, 0, false, true)           \
    X(max, "max", 2, dynamic, 0, false, true)           \
    X(sign, "sign", 1, dynamic, 0, true, true)          \
    X(rand, "rand", 1, fresh, 0, true, true)            \
    X(floor, "floor", 1, fresh, 0, true, true)          \
    X(ceil, "ceil", 1, fresh, 0, true, true)            \
    X(invsqrt, "invsqrt", 1, fresh, 0, true, true)      \
    X(sigmoid, "sigmoid", 2, fresh, 0, true, true)      \
    X(band, "band", 2, fresh, 0, true, true)            \
    X(bor, "bor", 2, fresh, 0, true, true)              \
    X(exec2, "exec2", 2, operand, 1, false, true)       \
    X(exec3, "exec3", 3, operand, 2, false, true)       \
    X(mem, "_mem", 1, dynamic, 0, true, true)           \
    X(gmem, "_gmem", 1, dynamic, 0, true, true)         \
    X(freembuf, "freembuf", 1, operand, 0, false, true) \
    X(memcpy, "memcpy", 3, operand, 0, false, true)     \
    X(memset, "memset", 3, operand, 0, false, true)

enum class ExprOp : std::uint8_t {
#define VORTELLE_EXPR_ENUM(id, name, args, kind, operand, scratch, builtin) id,
    VORTELLE_EXPR_OPERATIONS(VORTELLE_EXPR_ENUM)
#undef VORTELLE_EXPR_ENUM
        count
};

struct ExprOpInfo {
    const char* name;
    std::uint8_t argCount;
    ExprResultKind result;
    std::uint8_t operandIndex;
    bool usesScratch;
    bool isBuiltin;
};

inline constexpr ExprOpInfo kExprOpInfo[] = {
#define VORTELLE_EXPR_INFO(id, name, args, kind, operand, scratch, builtin) \
    {name, args, ExprResultKind::kind, operand, scratch, builtin},
    VORTELLE_EXPR_OPERATIONS(VORTELLE_EXPR_INFO)
#undef VORTELLE_EXPR_INFO
};
static_assert(sizeof(kExprOpInfo) / sizeof(kExprOpInfo[0]) == std::size_t(ExprOp::count));

constexpr const ExprOpInfo& exprOpInfo(ExprOp op) { return kExprOpInfo[std::size_t(op)]; }

constexpr int countBuiltins() {
    int n = 0;
    for (const ExprOpInfo& info : kExprOpInfo) n += info.isBuiltin ? 1 : 0;
    return n;
}
static_assert(countBuiltins() == 53, "the built-in function table has 53 entries");

// Limits of one statement.
constexpr int kMaxStatementNodes = 2028;  // operation nodes (leaves excluded)
constexpr int kMaxParserStates = 5000;    // nesting depth of the parse
// Runs of a loop body / while body are capped at this many.
constexpr int kMaxLoopRuns = 10000000;
// Body runs of all loops and whiles together within one run of a code, each
// weighed by its body's operations (exprBodyCost): the per-construct cap
// alone lets nested loops run 10^14 times, which would hang the render
// thread on a hostile preset. Ten times the single cap, so programs
// whose loops stay within it one after the other are not affected. A loop
// stops before a body run once the budget is spent, as if its count ended
// there; a while always makes its first run (its result is that run's) and
// repeats only while budget remains. Each cell memcpy copies or memset fills
// costs one body run, and they touch no more cells than the budget has left.
// This is the budget of a run on its own (ExprCode::run()): init programs and
// tools.
constexpr std::int64_t kMaxBodyRunsPerRun = 100000000;
// The budget that all runs of one preset's programs in one frame share
// (per-frame, per-vertex, per-point, per-instance, through
// ExprCode::run(budget)): a per-run budget lets a per-vertex loop run once
// per vertex, thousands of times a frame. One loop at the single cap still
// runs whole; a frame that needs more could not be shown live anyway
// (10,000,000 of the cheapest body runs take about 30 ms natively here).
constexpr std::int64_t kMaxBodyRunsPerFrame = kMaxLoopRuns;
// The language's one closeness constant: truth and equality use it.
constexpr double kExprCloseness = 0.00001;

struct ExprNode {
    ExprOp op = ExprOp::cell;
    std::uint8_t argCount = 0;
    std::int32_t args[3] = {-1, -1, -1};  // child node indices, left to right
    std::int32_t first = 0;               // first node index of this node's subtree
    std::int32_t scratch = -1;            // scratch cell index, -1 when none
    double* cell = nullptr;               // leaves: the cell; null otherwise
};

struct ExprStatement {
    std::vector<ExprNode> nodes;  // post-order; root is nodes.back()
    int operationCount = 0;       // nodes other than leaves
    int scratchUsed = 0;          // scratch cells this statement's nodes use
};

// What one run of a loop or while body takes from the budget: the operations
// in the body, at least 1. Counting runs alone would let a body of thousands
// of operations run its 10,000,000 times, hours of work; weighed this way a
// budget bounds the work itself. `loop(n, x += 1)` still costs one per run.
int exprBodyCost(const ExprStatement& statement, int body);

// (N + 64) doubles, zero-filled, 32-byte aligned, where N is the largest
// operation count of any statement.
struct ExprScratchArea {
    struct Free {
        void operator()(double* p) const { os::alignedFree(p); }
    };
    std::unique_ptr<double[], Free> cells;
    std::size_t size = 0;

    bool allocate(std::size_t count);
};

struct ExprTree {
    std::vector<ExprStatement> statements;  // in source order
    std::deque<double> constants;           // the constant cells (addresses stable)
    ExprScratchArea scratch;
    ExprMegabuf* megabuf = nullptr;  // the compiling context's megabuf
};

// Text dump of a tree for debugging: one line per node, indented by depth.
std::string dumpExprTree(const ExprTree& tree);

}  // namespace vortelle

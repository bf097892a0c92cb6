// The tree's scratch area and its debugging dump.
#include "expr/tree.h"

#include <cstdio>
#include <cstring>

namespace vortelle {

bool ExprScratchArea::allocate(std::size_t count) {
    // aligned_alloc needs a size that is a multiple of the alignment.
    const std::size_t bytes = (count * sizeof(double) + 31) / 32 * 32;
    cells.reset(static_cast<double*>(std::aligned_alloc(32, bytes ? bytes : 32)));
    if (!cells) return false;
    std::memset(cells.get(), 0, bytes ? bytes : 32);
    size = count;
    return true;
}

namespace {

void appendf(std::string& out, const char* format, auto... args) {
    char line[160];
    std::snprintf(line, sizeof line, format, args...);
    out += line;
}

void dumpNode(std::string& out, const ExprTree& tree, const ExprStatement& statement, int index,
              int depth) {
    const ExprNode& node = statement.nodes[std::size_t(index)];
    out.append(std::size_t(depth) * 2, ' ');
    if (node.op == ExprOp::cell) {
        bool constant = false;
        for (const double& c : tree.constants) constant = constant || &c == node.cell;
        appendf(out, "#%d %s %.17g @%p\n", index, constant ? "const" : "cell", *node.cell,
                static_cast<void*>(node.cell));
        return;
    }
    appendf(out, "#%d %s", index, exprOpInfo(node.op).name);
    if (node.scratch >= 0) appendf(out, " -> s%d", node.scratch);
    out += '\n';
    for (int i = 0; i < node.argCount; ++i) dumpNode(out, tree, statement, node.args[i], depth + 1);
}

}  // namespace

std::string dumpExprTree(const ExprTree& tree) {
    std::string out;
    appendf(out, "scratch %zu cells\n", tree.scratch.size);
    for (std::size_t s = 0; s < tree.statements.size(); ++s) {
        const ExprStatement& statement = tree.statements[s];
        appendf(out, "statement %zu: %d operations, %d scratch cells\n", s,
                statement.operationCount, statement.scratchUsed);
        if (!statement.nodes.empty()) {
            dumpNode(out, tree, statement, int(statement.nodes.size()) - 1, 1);
        }
    }
    return out;
}

}  // namespace vortelle

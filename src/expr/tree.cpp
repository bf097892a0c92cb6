// The tree's scratch area and its debugging dump.
#include "expr/tree.h"

#include <cstring>

#include "platform/os/memory.h"
#include "support/format.h"

namespace vortelle {

bool ExprScratchArea::allocate(std::size_t count) {
    // Whole 32-byte blocks, so the memset below stays inside the allocation.
    const std::size_t bytes = (count * sizeof(double) + 31) / 32 * 32;
    cells.reset(static_cast<double*>(os::alignedAlloc(32, bytes ? bytes : 32)));
    if (!cells) return false;
    std::memset(cells.get(), 0, bytes ? bytes : 32);
    size = count;
    return true;
}

namespace {

void dumpNode(std::string& out, const ExprTree& tree, const ExprStatement& statement, int index,
              int depth) {
    const ExprNode& node = statement.nodes[std::size_t(index)];
    out.append(std::size_t(depth) * 2, ' ');
    if (node.op == ExprOp::cell) {
        bool constant = false;
        // The match is by address, so a variable that happens to equal a constant still prints as
        // a cell.
        for (const double& c : tree.constants) constant = constant || &c == node.cell;
        appendFormat(out, "#%d %s %.17g @%p\n", index, constant ? "const" : "cell", *node.cell,
                     static_cast<void*>(node.cell));
        return;
    }
    appendFormat(out, "#%d %s", index, exprOpInfo(node.op).name);
    // Operations such as _set and min have no scratch cell, so their -1 prints nothing.
    if (node.scratch >= 0) appendFormat(out, " -> s%d", node.scratch);
    out += '\n';
    for (int i = 0; i < node.argCount; ++i) dumpNode(out, tree, statement, node.args[i], depth + 1);
}

}  // namespace

int exprBodyCost(const ExprStatement& statement, int body) {
    int operations = 0;
    for (int i = statement.nodes[std::size_t(body)].first; i <= body; ++i) {
        operations += statement.nodes[std::size_t(i)].op != ExprOp::cell ? 1 : 0;
    }
    return operations > 0 ? operations : 1;
}

std::string dumpExprTree(const ExprTree& tree) {
    std::string out;
    appendFormat(out, "scratch %zu cells\n", tree.scratch.size);
    for (std::size_t s = 0; s < tree.statements.size(); ++s) {
        const ExprStatement& statement = tree.statements[s];
        appendFormat(out, "statement %zu: %d operations, %d scratch cells\n", s,
                     statement.operationCount, statement.scratchUsed);
        if (!statement.nodes.empty()) {
            dumpNode(out, tree, statement, int(statement.nodes.size()) - 1, 1);
        }
    }
    return out;
}

}  // namespace vortelle

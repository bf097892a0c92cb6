// The parser on already rewritten statements: grammar forms the rewriting
// pass never produces, and the node layout back ends rely on.
#include "expr/parser.h"

#include <gtest/gtest.h>

#include <cstring>

#include "expr/expr_context.h"

namespace vortelle {
namespace {

bool parses(const char* text, ExprStatement& statement) {
    ExprContext context;
    ExprTree tree;
    std::size_t errorOffset = 0;
    return parseStatement(context, text, std::strlen(text), tree, statement, errorOffset);
}

TEST(Parser, IdentifierAssignmentFormOnlyAtTheStatementStart) {
    ExprStatement statement;
    ASSERT_TRUE(parses("x = 1 + 2", statement));
    EXPECT_EQ(statement.nodes.back().op, ExprOp::set);
    for (const char* text : {"x = y = 1", "(x) = 1", "1 = 2", "x + y = 1", "sin(x = 1)"}) {
        ExprStatement failing;
        EXPECT_FALSE(parses(text, failing)) << text;
    }
}

TEST(Parser, NodesArePostOrderWithContiguousSubtrees) {
    ExprStatement statement;
    ASSERT_TRUE(parses("_if(a, b * -c, d) + loop(2, e | f)", statement));
    const std::vector<ExprNode>& nodes = statement.nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const ExprNode& n = nodes[i];
        EXPECT_EQ(n.argCount, exprOpInfo(n.op).argCount);
        EXPECT_EQ(n.scratch >= 0, exprOpInfo(n.op).usesScratch) << exprOpInfo(n.op).name;
        if (n.argCount == 0) {
            EXPECT_EQ(n.first, int(i));
            continue;
        }
        // Children's subtrees follow one another and end right before the node.
        EXPECT_EQ(nodes[std::size_t(n.args[0])].first, n.first);
        for (int k = 1; k < n.argCount; ++k) {
            EXPECT_EQ(nodes[std::size_t(n.args[k])].first, n.args[k - 1] + 1);
        }
        EXPECT_EQ(n.args[n.argCount - 1], int(i) - 1);
    }
    EXPECT_EQ(nodes.back().op, ExprOp::add);
    EXPECT_EQ(nodes.back().first, 0);
    // neg, mul, _if, |, loop, +
    EXPECT_EQ(statement.operationCount, 6);
}

TEST(Parser, ScratchCellsFollowTheLoopAndBranchRules) {
    ExprStatement statement;
    // loop(2, a + 1) + b * c: the body's a+1 and the later b*c share cell 0.
    ASSERT_TRUE(parses("loop(2, a + 1) + b * c", statement));
    int bodyCell = -1, productCell = -1, sumCell = -1;
    for (const ExprNode& n : statement.nodes) {
        if (n.op == ExprOp::add && sumCell < 0 && bodyCell < 0) bodyCell = n.scratch;
        if (n.op == ExprOp::mul) productCell = n.scratch;
    }
    sumCell = statement.nodes.back().scratch;
    EXPECT_EQ(bodyCell, 0);
    EXPECT_EQ(productCell, 0);
    EXPECT_EQ(sumCell, 1);

    // Both branches of _if start at the same cell; numbering goes on after the longer.
    ExprStatement branches;
    ASSERT_TRUE(parses("_if(c, a + 1, (a + 2) * 3) + d", branches));
    EXPECT_EQ(branches.nodes.back().scratch, 2);
    EXPECT_EQ(branches.scratchUsed, 3);
}

}  // namespace
}  // namespace vortelle

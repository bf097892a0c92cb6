// The parser: one statement's tokens -> one ExprStatement (flat post-order
// nodes with scratch cells assigned). Operator precedence from lowest to
// highest: `|`, `&`, `+ -`, `* / %` (the `%` being the sequence operator),
// unary `- +`; every binary operator groups to the left.
//
// It runs on explicit stacks rather than recursion, so no program text can
// exhaust the machine stack; nesting is bounded by kMaxParserStates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "expr/tree.h"

namespace vortelle {

class ExprContext;

// What the parser keeps on its operator stack.
enum class ParserPending : std::uint8_t { paren, call, unary, binary, assign };
struct ParserPendingEntry {
    ParserPending kind;
    ExprOp op = ExprOp::cell;
    int precedence = 0;
    int arity = 0;  // call: arguments the function takes
    int args = 0;   // call: arguments completed so far
};

// The parser's stacks and node buffer, kept from one statement to the next so
// that a compile allocates them once and each statement only its own nodes.
struct ParserWorkspace {
    std::vector<int> operands;
    std::vector<ParserPendingEntry> pending;
    std::vector<ExprNode> nodes;
    std::vector<int> lazyBefore;  // per node: if/loop/while nodes before it
    std::string problem;          // after a failed parse: what is wrong, for tools
};

// False when the statement does not parse or exceeds a limit; `errorOffset`
// is then the total length of the tokens read up to and including the one at
// which the parse stopped, and workspace.problem says what is wrong
// ("unexpected ')'", "unknown function 'foo'"). New constant cells go into
// tree.constants.
bool parseStatement(ExprContext& context, const char* text, std::size_t length, ExprTree& tree,
                    ExprStatement& statement, std::size_t& errorOffset, ParserWorkspace& workspace);
bool parseStatement(ExprContext& context, const char* text, std::size_t length, ExprTree& tree,
                    ExprStatement& statement, std::size_t& errorOffset);

}  // namespace vortelle

// The rewriting pass: the first stage of the front end. Assignment, compound
// assignment, comparison, logical, modulo, power, indexing, negation and
// conditional operators are replaced, text for text, by calls of internal
// functions (`x += 1` becomes `_addop(x, 1)`), `$` constants become numbers,
// comments go and every white-space character becomes one blank. What is left
// for the parser is `+ - * / & |`, unary signs, parentheses, calls and the
// sequence operator `%` that `;` inside parentheses turns into.
//
// Precedence of the rewritten operators comes from how far each one reaches
// for its left and right operands (their operand classes), not from the
// grammar; see rewrite.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "expr/tree.h"

namespace vortelle {

// One line break met by the pass: the source offset of the first character
// after it and the rewritten offset at which its blank was written. Both are
// offsets into the whole text, also for breaks inside rewritten operands.
struct LinePair {
    std::size_t source = 0;
    std::size_t rewritten = 0;
};

struct RewriteResult {
    std::string text;
    std::vector<LinePair> lines;
    // The program nests rewritten operators deeper than the front end allows
    // (or is too tangled to rewrite in bounded time); it cannot compile.
    bool tooDeep = false;
    std::size_t tooDeepAt = 0;  // rewritten offset where that happened
};

RewriteResult rewriteExpr(const char* source, std::size_t length);

// Rewrites nested operators deeper than this fail. Every rewritten operator
// becomes an operation node of its statement, so a statement nested deeper
// has more nodes than a statement may have anyway: nothing the front end
// accepts is refused here, and the recursion stays bounded (a few hundred
// bytes of stack per level).
constexpr int kMaxRewriteDepth = kMaxStatementNodes;

}  // namespace vortelle

// The front end's driver: rewrites the whole text, splits the result into
// statements at `;`, parses each in order and gathers them into one tree.
// The first failing statement fails the whole compile.
#include "expr/compiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "expr/expr_context.h"
#include "expr/parser.h"
#include "expr/rewrite.h"

namespace vortelle {

namespace {

// "Around line N 'excerpt'": the line whose line-table pair precedes the
// rewritten offset, and up to 20 characters of the source from that line's start.
std::string errorAt(const char* source, std::size_t sourceLength,
                    const std::vector<LinePair>& lines, std::size_t offset) {
    int line = 0;
    std::size_t from = 0;
    if (!lines.empty()) {
        if (offset < lines.front().rewritten) {
            line = 1;
        } else {
            std::size_t i = 0;
            while (i + 1 < lines.size() && !(offset < lines[i + 1].rewritten)) ++i;
            line = int(i) + 2;
            from = std::min(lines[i].source, sourceLength);
        }
    }
    std::size_t to = from;
    while (to < sourceLength && to - from < 20 && source[to] != '\r' && source[to] != '\n') ++to;
    char text[ExprContext::kMaxErrorText + 1];
    std::snprintf(text, sizeof text, "Around line %d '%.*s'", line, int(to - from), source + from);
    return text;
}

}  // namespace

std::unique_ptr<ExprTree> compileExprTree(ExprContext& context, const char* text,
                                          std::string& error, std::string& problem) {
    error.clear();
    problem.clear();
    const std::size_t length = std::strlen(text);
    const RewriteResult rewritten = rewriteExpr(text, length);
    if (rewritten.tooDeep) {
        error = errorAt(text, length, rewritten.lines, rewritten.tooDeepAt);
        problem = "nested too deeply";
        return nullptr;
    }
    std::unique_ptr<ExprTree> tree(new (std::nothrow) ExprTree());
    if (!tree) return nullptr;
    tree->megabuf = &context.megabuf();

    const std::string& program = rewritten.text;
    std::size_t p = 0;
    int largest = 0;
    ParserWorkspace workspace;
    tree->statements.reserve(std::size_t(std::count(program.begin(), program.end(), ';')) + 1);
    while (p < program.size()) {
        if (program[p] == ';' || program[p] == ' ') {
            ++p;
            continue;
        }
        std::size_t end = program.find(';', p);
        if (end == std::string::npos) end = program.size();
        ExprStatement statement;
        std::size_t consumed = 0;
        if (!parseStatement(context, program.data() + p, end - p, *tree, statement, consumed,
                            workspace)) {
            error = errorAt(text, length, rewritten.lines, p + consumed);
            problem = workspace.problem;
            return nullptr;
        }
        largest = std::max(largest, statement.operationCount);
        tree->statements.push_back(std::move(statement));
        p = end;
    }
    if (tree->statements.empty()) return nullptr;
    if (!tree->scratch.allocate(std::size_t(largest) + 64)) {
        error = errorAt(text, length, rewritten.lines, 0);
        problem = "out of memory";
        return nullptr;
    }
    return tree;
}

}  // namespace vortelle

// Shunting-yard over the scanner's tokens. Operands go to one stack (node
// indices), operators, parentheses and open calls to another; reductions
// append nodes, which yields the nodes in post-order with every subtree
// contiguous, the layout tree.h promises.
#include "expr/parser.h"

#include <algorithm>
#include <string>
#include <vector>

#include "expr/scanner.h"

namespace vortelle {

namespace {

using Pending = ParserPending;
using PendingEntry = ParserPendingEntry;

// Above every binary precedence, so `-a * b` is reduced as `(-a) * b`.
constexpr int kUnaryPrecedence = 5;

// Returns 0 and leaves `op` untouched when the symbol is no binary operator. The caller tests the
// result as a condition, so real precedences have to start at 1.
int binaryPrecedence(char symbol, ExprOp& op) {
    switch (symbol) {
        case '|':
            op = ExprOp::bitOr;
            return 1;
        case '&':
            op = ExprOp::bitAnd;
            return 2;
        case '+':
            op = ExprOp::add;
            return 3;
        case '-':
            op = ExprOp::sub;
            return 3;
        case '*':
            op = ExprOp::mul;
            return 4;
        case '/':
            op = ExprOp::div;
            return 4;
        case '%':
            op = ExprOp::sequence;
            return 4;
        default:
            return 0;
    }
}

class Parser {
  public:
    Parser(ExprContext& context, const char* text, std::size_t length, ExprTree& tree,
           ExprStatement& statement, ParserWorkspace& workspace)
        : scanner_(context, text, length),
          text_(text),
          length_(length),
          problem_(workspace.problem),
          tree_(tree),
          nodes_(workspace.nodes),
          statement_(statement),
          operands_(workspace.operands),
          pending_(workspace.pending) {
        nodes_.clear();
        operands_.clear();
        pending_.clear();
    }

    bool parse();
    std::size_t consumed() const { return consumed_; }

  private:
    Token read() {
        Token token = scanner_.next();
        consumed_ += token.length;
        return token;
    }
    // Says what is wrong for tools (`what`, then the token just read unless
    // it is the end) and fails.
    bool fail(const std::string& what, const Token& token) {
        const std::size_t end = scanner_.position();
        if (token.length == 0 && end < length_) {
            // The scanner stops at a character no token starts with.
            problem_ = std::string("unexpected character '") + text_[end] + "'";
        } else if (token.kind == TokenKind::end) {
            problem_ = what + " end of the statement";
        } else {
            problem_ = what + " '";
            problem_.append(text_ + end - token.length, std::min<std::size_t>(token.length, 24));
            problem_ += "'";
        }
        return false;
    }
    bool fail(const std::string& what) {
        problem_ = what;
        return false;
    }
    bool tooDeep() const {
        return operands_.size() + pending_.size() > std::size_t(kMaxParserStates);
    }
    int leaf(double* cell);
    bool node(ExprOp op, int argCount);
    bool reduceTop();
    bool reduceWhile(int precedence);

    Scanner scanner_;
    const char* text_;
    std::size_t length_;
    std::string& problem_;
    std::string lastName_;  // the last variable name read
    ExprTree& tree_;
    std::vector<ExprNode>& nodes_;
    ExprStatement& statement_;
    std::vector<int>& operands_;
    std::vector<PendingEntry>& pending_;
    std::size_t consumed_ = 0;
};

int Parser::leaf(double* cell) {
    ExprNode n;
    n.op = ExprOp::cell;
    n.cell = cell;
    // A leaf is a subtree of one node, so it starts at itself.
    n.first = int(nodes_.size());
    nodes_.push_back(n);
    return n.first;
}

// Makes an operation node of the top `argCount` operands.
bool Parser::node(ExprOp op, int argCount) {
    if (statement_.operationCount >= kMaxStatementNodes) {
        return fail("more than " + std::to_string(kMaxStatementNodes) +
                    " operations in one statement");
    }
    ExprNode n;
    n.op = op;
    n.argCount = std::uint8_t(argCount);
    for (int i = 0; i < argCount; ++i) {
        n.args[i] = operands_[operands_.size() - std::size_t(argCount) + std::size_t(i)];
    }
    operands_.resize(operands_.size() - std::size_t(argCount));
    n.first = nodes_[std::size_t(n.args[0])].first;
    operands_.push_back(int(nodes_.size()));
    nodes_.push_back(n);
    ++statement_.operationCount;
    return true;
}

// Turns the top pending entry into a node. Only operator and assignment entries may be on top
// here, since anything else would be treated as a binary operation.
bool Parser::reduceTop() {
    const PendingEntry entry = pending_.back();
    pending_.pop_back();
    if (entry.kind == Pending::unary) {
        // Unary plus is its operand itself: no node.
        return entry.op == ExprOp::add ? true : node(ExprOp::neg, 1);
    }
    if (entry.kind == Pending::assign) return node(ExprOp::set, 2);
    return node(entry.op, 2);
}

// Reduces pending operators that bind at least as tightly as `precedence`.
bool Parser::reduceWhile(int precedence) {
    while (!pending_.empty()) {
        const PendingEntry& top = pending_.back();
        const bool operatorEntry = top.kind == Pending::unary || top.kind == Pending::binary;
        // An open parenthesis, call or assignment stops the reduction, whatever the precedence.
        // Equal precedence is reduced too, which groups to the left: at the second minus of `a - b
        // - c`, `a - b` already becomes a node.
        if (!operatorEntry || top.precedence < precedence) break;
        if (!reduceTop()) return false;
    }
    return true;
}

bool Parser::parse() {
    bool expectOperand = true;
    int tokensRead = 0;
    bool firstWasIdentifier = false;
    bool afterName = false;
    for (;;) {
        if (tooDeep()) return fail("nested too deeply");
        Token token = read();
        ++tokensRead;
        const bool nameBefore = afterName;  // the token follows a variable name
        afterName = false;
        if (expectOperand) {
            switch (token.kind) {
                case TokenKind::value:
                    tree_.constants.push_back(token.value);
                    operands_.push_back(leaf(&tree_.constants.back()));
                    expectOperand = false;
                    break;
                case TokenKind::identifier:
                    if (!token.cell) return fail("no room for the variable", token);
                    lastName_.assign(text_ + scanner_.position() - token.length, token.length);
                    afterName = true;
                    operands_.push_back(leaf(token.cell));
                    expectOperand = false;
                    firstWasIdentifier = tokensRead == 1;
                    break;
                case TokenKind::function: {
                    Token open = read();
                    if (open.kind != TokenKind::symbol || open.symbol != '(') {
                        return fail(std::string(exprOpInfo(token.op).name) + " needs '(' before",
                                    open);
                    }
                    pending_.push_back(
                        {Pending::call, token.op, 0, exprOpInfo(token.op).argCount, 0});
                    break;
                }
                case TokenKind::symbol:
                    if (token.symbol == '(') {
                        pending_.push_back({Pending::paren});
                    } else if (token.symbol == '-' || token.symbol == '+') {
                        pending_.push_back({Pending::unary,
                                            token.symbol == '-' ? ExprOp::neg : ExprOp::add,
                                            kUnaryPrecedence});
                    } else {
                        return fail("unexpected", token);
                    }
                    break;
                case TokenKind::end:
                    return fail("unexpected", token);
            }
            continue;
        }

        // An operand is complete; an operator, `,`, `)` or the end must follow.
        if (token.kind == TokenKind::end) {
            if (!reduceWhile(0)) return false;
            if (!pending_.empty() && pending_.back().kind == Pending::assign) {
                if (!reduceTop()) return false;
            }
            if (!pending_.empty()) return fail("missing ')'");
            return operands_.size() == 1;
        }
        if (token.kind != TokenKind::symbol)
            return fail("unexpected", token);  // two operands in a row
        if (token.symbol == '(' && nameBefore) {
            // Any other name is a variable: only a call shows it is unknown.
            return fail("unknown function '" + lastName_ + "'");
        }
        ExprOp op = ExprOp::cell;
        if (const int precedence = binaryPrecedence(token.symbol, op)) {
            if (!reduceWhile(precedence)) return false;
            pending_.push_back({Pending::binary, op, precedence});
            expectOperand = true;
            continue;
        }
        if (token.symbol == '=' && firstWasIdentifier && tokensRead == 2) {
            pending_.push_back({Pending::assign});
            expectOperand = true;
            continue;
        }
        if (token.symbol == ',' || token.symbol == ')') {
            if (!reduceWhile(0)) return false;
            if (pending_.empty()) return fail("unexpected", token);
            PendingEntry& open = pending_.back();
            const auto arguments = [&open] {
                return std::string(exprOpInfo(open.op).name) + " takes " +
                       std::to_string(open.arity) + (open.arity == 1 ? " argument" : " arguments");
            };
            if (token.symbol == ',') {
                if (open.kind != Pending::call) return fail("unexpected", token);
                if (open.args + 1 >= open.arity) return fail(arguments());
                ++open.args;
                expectOperand = true;
                continue;
            }
            if (open.kind == Pending::paren) {
                pending_.pop_back();
                continue;
            }
            if (open.kind != Pending::call) return fail("unexpected", token);
            if (open.args + 1 != open.arity) return fail(arguments());
            const ExprOp call = open.op;
            const int arity = open.arity;
            pending_.pop_back();
            if (!node(call, arity)) return false;
            continue;
        }
        return fail("unexpected", token);
    }
}

// Scratch cells in evaluation order; see tree.h for the rules of the lazy
// constructs. `lazyBefore[k]` counts the if/loop/while nodes below index k: a
// subtree without any is evaluated in node order, so it is numbered in one
// pass, and only the lazy constructs need the walk.
class ScratchAssigner {
  public:
    ScratchAssigner(ExprStatement& statement, const std::vector<int>& lazyBefore)
        : statement_(statement), nodes_(statement.nodes), lazyBefore_(lazyBefore) {}

    // Returns the position after the node.
    int assign(int index, int position);

  private:
    ExprStatement& statement_;
    std::vector<ExprNode>& nodes_;
    const std::vector<int>& lazyBefore_;
};

int ScratchAssigner::assign(int index, int position) {
    ExprNode& n = nodes_[std::size_t(index)];
    // The difference is the number of lazy nodes from `first` to `index`, the node itself
    // included. This is why `lazyBefore` has one entry more than there are nodes.
    if (lazyBefore_[std::size_t(index) + 1] == lazyBefore_[std::size_t(n.first)]) {
        for (std::size_t i = std::size_t(n.first); i <= std::size_t(index); ++i) {
            ExprNode& m = nodes_[i];
            if (m.op != ExprOp::cell && exprOpInfo(m.op).usesScratch) m.scratch = position++;
        }
        return position;
    }
    auto child = [&](int i, int from) { return assign(n.args[i], from); };
    switch (n.op) {
        case ExprOp::if_: {
            const int afterCondition = child(0, position);
            // Both branches are numbered from the same position and so share cells. If the
            // condition ends at 2 and the branches need 1 and 3 cells, they end at 3 and 5, and 5
            // is returned.
            return std::max(child(1, afterCondition), child(2, afterCondition));
        }
        case ExprOp::loop: {
            const int afterCount = child(0, position);
            // The body's cells are not part of the returned position, so later nodes can reuse
            // them; the peak has to be recorded here. With the count ending at 1 and the body at
            // 4, scratchUsed becomes at least 4 while 1 is returned.
            statement_.scratchUsed = std::max(statement_.scratchUsed, child(1, afterCount));
            return afterCount;
        }
        case ExprOp::while_:
            statement_.scratchUsed = std::max(statement_.scratchUsed, child(0, position));
            return position;
        default:
            for (int i = 0; i < n.argCount; ++i) position = child(i, position);
            // Taken after the children, so a result's cell is numbered behind those of its
            // operands.
            if (exprOpInfo(n.op).usesScratch) n.scratch = position++;
            return position;
    }
}

}  // namespace

// `operationCount` and `scratchUsed` are only ever raised from what the statement already holds,
// so pass a fresh statement. After a failure its nodes are left as they were, but constants
// already added stay in the tree.
bool parseStatement(ExprContext& context, const char* text, std::size_t length, ExprTree& tree,
                    ExprStatement& statement, std::size_t& errorOffset,
                    ParserWorkspace& workspace) {
    Parser parser(context, text, length, tree, statement, workspace);
    if (!parser.parse()) {
        errorOffset = parser.consumed();
        return false;
    }
    statement.nodes.assign(workspace.nodes.begin(), workspace.nodes.end());
    std::vector<int>& lazyBefore = workspace.lazyBefore;
    // The leading 0 makes entry k count the nodes below k. Three leaves followed by an if give 0,
    // 0, 0, 0, 1.
    lazyBefore.assign(1, 0);
    for (const ExprNode& n : statement.nodes) {
        const bool lazy = n.op == ExprOp::if_ || n.op == ExprOp::loop || n.op == ExprOp::while_;
        lazyBefore.push_back(lazyBefore.back() + (lazy ? 1 : 0));
    }
    ScratchAssigner assigner(statement, lazyBefore);
    // The root is the last node in post-order; a successful parse leaves at least one node.
    const int end = assigner.assign(int(statement.nodes.size()) - 1, 0);
    // `end` misses the cells used inside loop and while bodies, so the larger of the two is kept.
    statement.scratchUsed = std::max(statement.scratchUsed, end);
    return true;
}

bool parseStatement(ExprContext& context, const char* text, std::size_t length, ExprTree& tree,
                    ExprStatement& statement, std::size_t& errorOffset) {
    ParserWorkspace workspace;
    return parseStatement(context, text, length, tree, statement, errorOffset, workspace);
}

}  // namespace vortelle

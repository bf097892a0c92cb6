// The scanner: splits one statement of rewritten text into tokens and
// resolves identifiers against the context (registers, variables, aliases,
// built-ins; an unknown name becomes a new variable on the spot).
#pragma once

#include <cstddef>
#include <cstdint>

#include "expr/tree.h"

namespace vortelle {

class ExprContext;

enum class TokenKind : std::uint8_t { value, identifier, function, symbol, end };

struct Token {
    TokenKind kind = TokenKind::end;
    char symbol = 0;           // symbol: one of + - * / % & | ( ) = , ;
    double value = 0.0;        // value
    double* cell = nullptr;    // identifier: the variable or register cell
    ExprOp op = ExprOp::cell;  // function: the built-in
    std::size_t length = 0;    // characters the token took (0 for end and bad input)
};

class Scanner {
  public:
    Scanner(ExprContext& context, const char* text, std::size_t length)
        : context_(context), text_(text), length_(length) {}

    // The next token. A character no pattern accepts yields a value of 0
    // without being consumed, so the parse fails on the next token at the latest.
    Token next();
    // Where the next token is looked for: just after the last one.
    std::size_t position() const { return pos_; }

  private:
    Token identifier(std::size_t begin, std::size_t end);

    ExprContext& context_;
    const char* text_;
    std::size_t length_;
    std::size_t pos_ = 0;
};

// The built-in named `name` (case-insensitive, whole name, aliases applied),
// or ExprOp::cell when there is none.
ExprOp findBuiltin(const char* name, std::size_t length);

}  // namespace vortelle

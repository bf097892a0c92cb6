// A small HLSL tokenizer for the checks and rewrites made before glslang sees a
// source: enough to find declarations, calls and operators, not a parser.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vortelle::shader_compiler {

struct Token {
    enum Kind { identifier, number, string, punctuation } kind;
    std::string_view text;
    size_t offset;
    int line;
    int directive;  // index of the preprocessor directive it belongs to, -1 for code
};

// Splits the text into identifiers, numbers, string literals and single punctuation
// characters, without comments. Lines are counted by LF, as glslang counts them. A
// directive runs from a '#' that starts a line to the end of that line (continued
// over backslash line ends).
std::vector<Token> tokenize(std::string_view text);

// The code token after i (skipping directives), or tokens.size().
size_t nextCode(const std::vector<Token>& tokens, size_t i);

// The code token that closes the bracket opened at open ("(", "[" or "{"), or
// tokens.size() when it is never closed.
size_t closing(const std::vector<Token>& tokens, size_t open);

}  // namespace vortelle::shader_compiler

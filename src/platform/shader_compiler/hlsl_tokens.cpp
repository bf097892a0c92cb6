// The HLSL tokenizer; see hlsl_tokens.h.
#include "platform/shader_compiler/hlsl_tokens.h"

#include <algorithm>

namespace vortelle::shader_compiler {

namespace {

bool isIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isIdentifierChar(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    int line = 1, directive = -1, directives = 0;
    bool lineStart = true;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            directive = -1;
            ++i;
            continue;
        }
        if (c == '\\' && directive >= 0) {
            size_t next = i + 1;
            if (next < n && text[next] == '\r') ++next;
            if (next < n && text[next] == '\n') {
                ++line;
                i = next + 1;
                continue;
            }
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            const size_t stop = end == std::string_view::npos ? n : end + 2;
            line += int(std::count(text.begin() + long(i), text.begin() + long(stop), '\n'));
            i = stop;
            continue;
        }
        if (c == '#' && lineStart) directive = directives++;
        lineStart = false;
        const size_t start = i;
        Token::Kind kind = Token::punctuation;
        if (c == '"') {
            kind = Token::string;
            ++i;
            while (i < n && text[i] != '"' && text[i] != '\n') ++i;
            if (i < n && text[i] == '"') ++i;
        } else if (isIdentifierStart(c)) {
            kind = Token::identifier;
            while (i < n && isIdentifierChar(text[i])) ++i;
        } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(text[i + 1]))) {
            kind = Token::number;
            while (i < n && (isIdentifierChar(text[i]) || text[i] == '.')) ++i;
        } else {
            ++i;
        }
        tokens.push_back({kind, text.substr(start, i - start), start, line, directive});
    }
    return tokens;
}

size_t nextCode(const std::vector<Token>& tokens, size_t i) {
    for (++i; i < tokens.size(); ++i) {
        if (tokens[i].directive < 0) return i;
    }
    return i;
}

size_t closing(const std::vector<Token>& tokens, size_t open) {
    const std::string_view opening = tokens[open].text;
    const std::string_view close = opening == "(" ? ")" : opening == "[" ? "]" : "}";
    int depth = 0;
    for (size_t i = open; i < tokens.size(); ++i) {
        if (tokens[i].directive >= 0) continue;
        if (tokens[i].text == opening) ++depth;
        if (tokens[i].text == close && --depth == 0) return i;
    }
    return tokens.size();
}

}  // namespace vortelle::shader_compiler

// Source screening; see source_screening.h.
#include "platform/shader_compiler/source_screening.h"

#include <algorithm>
#include <cctype>

#include "support/format.h"

namespace vortelle::shader_compiler {

namespace {

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

}  // namespace

std::string screenSource(std::string_view text) {
    if (text.size() > kMaxSourceBytes) {
        return formatString("shader source of %zu bytes is longer than the limit of %zu",
                            text.size(), kMaxSourceBytes);
    }
    int depth = 0, deepest = 0, statementTokens = 0, longestStatement = 0, elses = 0;
    size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (isWordChar(c)) {
            size_t start = i;
            while (i < n && isWordChar(text[i])) ++i;
            if (text.substr(start, i - start) == "else") ++elses;
            ++statementTokens;
        } else {
            if (c == '(' || c == '[' || c == '{') deepest = std::max(deepest, ++depth);
            if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
            if (c == ';' || c == '{' || c == '}') {
                statementTokens = 0;
            } else {
                ++statementTokens;
            }
            ++i;
        }
        longestStatement = std::max(longestStatement, statementTokens);
    }
    if (deepest > kMaxNesting) {
        return formatString("shader source nests brackets deeper than %d levels", kMaxNesting);
    }
    if (longestStatement > kMaxStatementTokens) {
        return formatString("a statement of the shader source has more than %d tokens",
                            kMaxStatementTokens);
    }
    if (elses > kMaxElseBranches) {
        return formatString("shader source has more than %d else branches", kMaxElseBranches);
    }
    return {};
}

}  // namespace vortelle::shader_compiler

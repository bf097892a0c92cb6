// The loop trip cap on HLSL text, for the form whose compiler makes the driver's code
// itself (there is no generated text to patch after it); see resource_limits.h.
//
// Every loop keeps the shape it was written in. The condition of a `for` or `while` is
// wrapped in a call that counts a trip each time it lets the body run, and a `do` loop
// whose body is in braces counts at the top of the body, as the GL form counts, so both
// forms stop a loop nest at the same trip. (The `while` of a do loop without braces is
// wrapped instead: its first trip goes uncounted, which still bounds the work.) Nothing
// inserted holds a line break, so the compiler's messages keep the source's lines.
#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/shader_compiler/hlsl_tokens.h"
#include "platform/shader_compiler/resource_limits.h"
#include "support/format.h"

namespace vortelle::shader_compiler {

namespace {

constexpr const char* kTrip = "vortelle_loop_trip";

struct Insertion {
    size_t offset;
    std::string text;
};

bool isCode(const Token& t, std::string_view text) {
    return t.directive < 0 && t.kind != Token::string && t.text == text;
}

// The code tokens of `for (init; condition; step)` between its parentheses that end
// the init and the condition, or tokens.size() for a shape of another kind.
std::pair<size_t, size_t> forSemicolons(const std::vector<Token>& tokens, size_t open,
                                        size_t close) {
    std::vector<size_t> found;
    int depth = 0;
    for (size_t i = open + 1; i < close; ++i) {
        const Token& t = tokens[i];
        if (t.directive >= 0 || t.kind != Token::punctuation) continue;
        if (t.text == "(" || t.text == "[" || t.text == "{") ++depth;
        if (t.text == ")" || t.text == "]" || t.text == "}") --depth;
        if (depth == 0 && t.text == ";") found.push_back(i);
    }
    if (found.size() != 2) return {tokens.size(), tokens.size()};
    return {found[0], found[1]};
}

// A `[unroll]` or `[unroll(n)]` attribute ending just before token i, as the first
// and last token of it; the loop it asks for cannot be unrolled once it is counted.
std::pair<size_t, size_t> unrollAttribute(const std::vector<Token>& tokens, size_t i) {
    if (i == 0 || !isCode(tokens[i - 1], "]")) return {tokens.size(), tokens.size()};
    size_t open = i - 1;
    while (open > 0 && !isCode(tokens[open], "[")) --open;
    if (!isCode(tokens[open], "[") || open + 1 >= i - 1 || !isCode(tokens[open + 1], "unroll"))
        return {tokens.size(), tokens.size()};
    return {open, i - 1};
}

}  // namespace

bool capHlslLoopTrips(std::string* hlsl, int* badLine) {
    const std::vector<Token> tokens = tokenize(*hlsl);
    std::vector<Insertion> insertions;
    std::vector<std::pair<size_t, size_t>> blanked;  // attribute text to blank out
    std::vector<size_t> doBodyEnds;                  // the '}' of each braced do body
    const std::string wrapOpen = std::string(kTrip) + "((";
    const std::string bodyCheck = formatString(" if (!%s(true)) break;", kTrip);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.directive >= 0 || t.kind != Token::identifier) continue;
        const bool isDo = t.text == "do", isFor = t.text == "for", isWhile = t.text == "while";
        if (!isDo && !isFor && !isWhile) continue;
        if (const auto [from, to] = unrollAttribute(tokens, i); from < tokens.size()) {
            blanked.emplace_back(tokens[from].offset, tokens[to].offset + 1);
        }
        *badLine = t.line;
        const size_t next = nextCode(tokens, i);
        if (next >= tokens.size()) return false;
        if (isDo) {
            if (!isCode(tokens[next], "{")) continue;  // its while is wrapped below
            const size_t end = closing(tokens, next);
            if (end >= tokens.size()) return false;
            insertions.push_back({tokens[next].offset + 1, bodyCheck});
            doBodyEnds.push_back(end);
            continue;
        }
        if (isWhile && !doBodyEnds.empty()) {
            // The while of a braced do body, whose trips the body counts.
            size_t before = i;
            while (before > 0 && tokens[before - 1].directive >= 0) --before;
            if (before > 0 && before - 1 == doBodyEnds.back()) {
                doBodyEnds.pop_back();
                continue;
            }
        }
        if (!isCode(tokens[next], "(")) return false;
        const size_t close = closing(tokens, next);
        if (close >= tokens.size()) return false;
        size_t from = next, to = close;  // the condition lies between these
        if (isFor) {
            std::tie(from, to) = forSemicolons(tokens, next, close);
            if (from >= tokens.size()) return false;
        }
        if (nextCode(tokens, from) == to) {
            insertions.push_back({tokens[from].offset + 1, formatString(" %s(true)", kTrip)});
        } else {
            insertions.push_back({tokens[from].offset + 1, wrapOpen});
            insertions.push_back({tokens[to].offset, "))"});
        }
    }
    *badLine = 0;
    if (insertions.empty()) return true;
    for (const auto& [from, to] : blanked) {
        for (size_t at = from; at < to; ++at) {
            if ((*hlsl)[at] != '\n') (*hlsl)[at] = ' ';
        }
    }
    // Before the first declaration, on its line.
    size_t firstCode = 0;
    while (tokens[firstCode].directive >= 0) ++firstCode;
    insertions.push_back({tokens[firstCode].offset,
                          formatString("static int vortelle_loop_trips = 0; bool %s(bool go) { "
                                       "vortelle_loop_trips += go ? 1 : 0; "
                                       "return go && vortelle_loop_trips <= %d; } ",
                                       kTrip, kMaxLoopTrips)});
    std::stable_sort(insertions.begin(), insertions.end(),
                     [](const Insertion& a, const Insertion& b) { return a.offset > b.offset; });
    for (const Insertion& insertion : insertions) hlsl->insert(insertion.offset, insertion.text);
    return true;
}

}  // namespace vortelle::shader_compiler

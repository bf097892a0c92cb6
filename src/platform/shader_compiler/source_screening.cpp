// Source screening; see source_screening.h.
#include "platform/shader_compiler/source_screening.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/shader_compiler/hlsl_tokens.h"
#include "support/format.h"

namespace vortelle::shader_compiler {

namespace {

// A dot counts as a word character here, so `a.b.c` and `1.5` are one token each. The cast keeps
// bytes above 127 from reaching isalnum as negative values, which is undefined behaviour.
bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

std::string complexityProblem(std::string_view text, size_t maxBytes) {
    if (text.size() > maxBytes) {
        return formatString("shader source of %zu bytes is longer than the limit of %zu",
                            text.size(), maxBytes);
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

// The largest size_t, which can't be a token index.
constexpr size_t kNone = ~size_t(0);

// The matching bracket of every ( [ { ) ] } among code tokens, kNone when unmatched.
std::vector<size_t> matchBrackets(const std::vector<Token>& tokens) {
    // `open` is a stack of openers still waiting. A closer of the wrong kind is left unmatched and
    // pops nothing: in `( ] )` the parentheses still find each other and `]` keeps kNone. Tokens
    // of preprocessor directives keep kNone too.
    std::vector<size_t> match(tokens.size(), kNone), open;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].directive >= 0 || tokens[i].kind != Token::punctuation) continue;
        const char c = tokens[i].text[0];
        if (c == '(' || c == '[' || c == '{') {
            open.push_back(i);
        } else if ((c == ')' || c == ']' || c == '}') && !open.empty()) {
            const char o = tokens[open.back()].text[0];
            if ((o == '(' && c == ')') || (o == '[' && c == ']') || (o == '{' && c == '}')) {
                match[i] = open.back();
                match[open.back()] = i;
                open.pop_back();
            }
        }
    }
    return match;
}

// Accepts a struct name, or a scalar name followed by nothing, one digit 1 to 4, or rows x
// columns. `float4x3` leaves the shape `4x3` and passes; `float5` and `int16` don't. Textures and
// samplers are not types here, so a declaration starting with one is not picked up through its
// type.
bool isTypeName(std::string_view name, const std::set<std::string_view>& structs) {
    static constexpr std::string_view kScalars[] = {
        "bool",   "int",        "uint",       "dword",    "half",     "float",
        "double", "min16float", "min10float", "min16int", "min12int", "min16uint"};
    if (structs.count(name)) return true;
    for (std::string_view scalar : kScalars) {
        if (name.substr(0, scalar.size()) != scalar) continue;
        std::string_view shape = name.substr(scalar.size());
        auto dimension = [](char c) { return c >= '1' && c <= '4'; };
        if (shape.empty() || (shape.size() == 1 && dimension(shape[0])) ||
            (shape.size() == 3 && dimension(shape[0]) && shape[1] == 'x' && dimension(shape[2])))
            return true;
    }
    return false;
}

// A declared variable: where its name is, up to which token it is visible, and
// whether the shader may write it.
struct Variable {
    std::string_view name;
    // Token indices, not text offsets. The name is visible to tokens strictly after `at` and
    // strictly before `scopeEnd`.
    size_t at = 0;
    size_t scopeEnd = 0;
    bool writable = false;
};

// The constructor does all the gathering: bracket pairs, then struct names, then variables, each
// step using the ones before it. problem() then only reads those tables. The token vector is held
// by reference and must outlive the object.
class PostfixCheck {
  public:
    explicit PostfixCheck(const std::vector<Token>& tokens)
        : tokens_(tokens), match_(matchBrackets(tokens)) {
        // Struct names from the whole text are collected before findVariables runs, because
        // isTypeName needs them to recognise a declaration such as `S s;`. Writing `i + 1 <
        // size()` also keeps an empty token list from underflowing.
        for (size_t i = 0; i + 1 < tokens_.size(); ++i) {
            if (tokens_[i].text == "struct" && tokens_[i + 1].kind == Token::identifier)
                structs_.insert(tokens_[i + 1].text);
        }
        findVariables();
    }

    // The first postfix ++ or -- whose operand is not a writable variable.
    Screening problem() const {
        // True when the operator just passed was a postfix one. In `a++ ++` the second pair
        // follows a `+`, which endsOperand rejects, so without this flag it would be taken for a
        // prefix operator.
        bool afterPostfix = false;
        for (size_t i = 0; i + 1 < tokens_.size(); ++i) {
            const Token& t = tokens_[i];
            // The tokens are single characters, so the operator is recognised by adjacent offsets.
            // In `a + ++b` the first `+` is separated by a space and is no pair; the next two are,
            // and since a `+` precedes them they count as prefix.
            const bool pair = (t.text == "+" || t.text == "-") && tokens_[i + 1].text == t.text &&
                              tokens_[i + 1].offset == t.offset + 1 &&
                              tokens_[i + 1].directive == t.directive;
            if (!pair) {
                afterPostfix = false;
                continue;
            }
            const size_t before = previous(i);
            const bool postfix = before != kNone && tokens_[before].directive == t.directive &&
                                 (afterPostfix || endsOperand(tokens_[before]));
            if (postfix) {
                const std::string why = operandProblem(before, afterPostfix);
                if (!why.empty()) {
                    // Both characters of the operator are next to each other in the text.
                    return {formatString("'%.*s' must follow a local variable, a parameter or a "
                                         "static global: %s",
                                         2, t.text.data(), why.c_str()),
                            t.line};
                }
            }
            afterPostfix = postfix;
            ++i;  // the second character of the operator
        }
        return {};
    }

  private:
    // The token before i in the same stretch: code skips directives, a directive ends
    // where it starts.
    size_t previous(size_t i) const {
        const int directive = tokens_[i].directive;
        while (i > 0) {
            --i;
            if (tokens_[i].directive == directive) return i;
            if (directive >= 0) break;
        }
        return kNone;
    }

    // These keywords arrive as identifiers but are no operands, so the operator in `return ++x;`
    // is a prefix one. Literals do end an operand, so `3++` reaches operandProblem and is refused
    // there.
    static bool endsOperand(const Token& t) {
        if (t.kind == Token::identifier) {
            return t.text != "return" && t.text != "else" && t.text != "do" && t.text != "case";
        }
        return t.kind != Token::punctuation || t.text == ")" || t.text == "]";
    }

    // Walks left from the operator to the variable at the base of the operand, and returns the
    // reason it can't be written, or an empty string. For `s.rows[i]++` it jumps from `]` to `[`,
    // steps to `rows`, passes the dot to `s`, and looks up `s` alone; the member's own declaration
    // plays no part.
    std::string operandProblem(size_t j, bool afterPostfix) const {
        if (afterPostfix) return "the result of another ++ or -- is not a variable";
        for (;;) {
            const Token& t = tokens_[j];
            // matchBrackets leaves directive tokens unmatched, so an indexed operand inside a
            // macro body falls through to the identifier test below and is refused.
            if (t.text == "]" && match_[j] != kNone && match_[j] > 0) {
                j = previous(match_[j]);
                if (j == kNone) return "nothing is indexed";
                continue;
            }
            if (t.kind != Token::identifier) {
                return formatString("'%.*s' is not a variable", int(t.text.size()), t.text.data());
            }
            const size_t dot = previous(j);
            if (dot != kNone && tokens_[dot].text == "." && previous(dot) != kNone) {
                j = previous(dot);
                continue;
            }
            const Variable* v = visible(t.text, j);
            if (v == nullptr) {
                return formatString("'%.*s' is not declared here", int(t.text.size()),
                                    t.text.data());
            }
            if (!v->writable) {
                return formatString("'%.*s' may not be written", int(t.text.size()), t.text.data());
            }
            return {};
        }
    }

    // The latest declaration of name whose scope holds token at.
    const Variable* visible(std::string_view name, size_t at) const {
        const Variable* found = nullptr;
        for (const Variable& v : variables_) {
            // Declarations are stored as they are met in the text, so keeping the last match lets
            // an inner declaration hide an outer one of the same name.
            if (v.name == name && v.at < at && at < v.scopeEnd) found = &v;
        }
        return found;
    }

    // Where a declaration at token i stops being visible: the end of the for statement
    // whose parentheses hold it, of the function whose parameter list holds it, of the
    // block that holds it, or of the text.
    size_t scopeEnd(size_t i, const std::vector<size_t>& openings) const {
        // With no bracket open the declaration is global and stays visible to the end of the text.
        if (openings.empty()) return tokens_.size();
        const size_t open = openings.back();
        const size_t close = match_[open];
        if (close == kNone) return tokens_.size();
        if (tokens_[open].text == "{") return close;
        const size_t keyword = previous(open);
        size_t after = nextCode(tokens_, close);
        if (keyword != kNone && tokens_[keyword].text == "for") {
            if (after < tokens_.size() && tokens_[after].text == "{" && match_[after] != kNone)
                return match_[after];
            // A loop body without braces ends at its first `;` outside brackets. Whole bracket
            // groups are jumped over, so in `for (int i = 0; i < 3; i++) for (int j = 0; j < 2;
            // j++) x += i;` the semicolons of the inner header don't end the scope of `i`.
            for (; after < tokens_.size(); after = nextCode(tokens_, after)) {
                if (match_[after] != kNone && match_[after] > after)
                    after = match_[after];
                else if (tokens_[after].text == ";")
                    return after;
            }
            return tokens_.size();
        }
        // Steps over a return semantic: in `PS(float2 uv : TEXCOORD0) : COLOR {` the two calls
        // pass `:` and `COLOR` and land on the body's brace.
        if (after < tokens_.size() && tokens_[after].text == ":")
            after = nextCode(tokens_, nextCode(tokens_, after));
        if (after < tokens_.size() && tokens_[after].text == "{" && match_[after] != kNone)
            return match_[after];
        // The name sits at i + 1 or later, so no token can lie strictly between it and this end,
        // and visible() never returns such an entry.
        return i + 1;  // a prototype's or a call's parentheses: nothing to see
    }

    // Recognises a declaration by its shape alone: a type name, an identifier that is no type,
    // then one of = ; , [ : or ). A function name is followed by `(` and is therefore left out.
    // Directives are skipped, so a variable declared only inside a macro body is unknown.
    void findVariables() {
        std::vector<size_t> openings;  // ( [ { open at the token being read
        for (size_t i = 0; i < tokens_.size(); ++i) {
            const Token& t = tokens_[i];
            if (t.directive >= 0) continue;
            if (t.text == "(" || t.text == "[" || t.text == "{") {
                openings.push_back(i);
            } else if ((t.text == ")" || t.text == "]" || t.text == "}") && !openings.empty() &&
                       match_[i] == openings.back()) {
                openings.pop_back();
            }
            if (t.kind != Token::identifier || !isTypeName(t.text, structs_)) continue;
            const size_t name = nextCode(tokens_, i);
            if (name >= tokens_.size() || tokens_[name].kind != Token::identifier ||
                isTypeName(tokens_[name].text, structs_))
                continue;
            const size_t after = nextCode(tokens_, name);
            if (after < tokens_.size() && tokens_[after].text != "=" &&
                tokens_[after].text != ";" && tokens_[after].text != "," &&
                tokens_[after].text != "[" && tokens_[after].text != ":" &&
                tokens_[after].text != ")")
                continue;
            bool isConst = false, isStatic = false, isUniform = false;
            // Reads the modifiers backwards from the type and stops at the first token that isn't
            // one. For `static const float k` it sees `const`, then `static`, and the constant
            // stays read-only despite being static.
            for (size_t q = previous(i); q != kNone && tokens_[q].directive < 0; q = previous(q)) {
                const std::string_view s = tokens_[q].text;
                if (s == "const")
                    isConst = true;
                else if (s == "static")
                    isStatic = true;
                else if (s == "uniform")
                    isUniform = true;
                else if (s != "in" && s != "out" && s != "inout" && s != "precise" &&
                         s != "row_major" && s != "column_major" && s != "extern" &&
                         s != "volatile" && s != "shared" && s != "groupshared" &&
                         s != "nointerpolation" && s != "linear" && s != "centroid" &&
                         s != "noperspective" && s != "sample")
                    break;
            }
            // A plain global is a shader constant, so only a static one may be written. Members of
            // a cbuffer are inside braces and count as local, but their scope ends at the closing
            // brace, so a postfix operator on one in a function is refused as undeclared.
            const bool global = openings.empty();
            const bool writable = !isConst && !isUniform && (!global || isStatic);
            const size_t end = scopeEnd(i, openings);
            variables_.push_back({tokens_[name].text, name, end, writable});
            // Further names of the same declaration: ", name" up to the ";".
            for (size_t k = after; k < tokens_.size() && tokens_[k].text != ";" &&
                                   tokens_[k].text != ")" && tokens_[k].text != "}";
                 k = nextCode(tokens_, k)) {
                // Jumping over bracket groups keeps their commas from looking like separators. In
                // `int a = max(1, 2), b[3], c;` only `b` and `c` are added here, with the scope
                // and writability of `a`.
                if (match_[k] != kNone && match_[k] > k) {
                    k = match_[k];
                    continue;
                }
                if (tokens_[k].text != ",") continue;
                const size_t next = nextCode(tokens_, k);
                // In a parameter list such as `float a, const float b` the comma may be followed
                // by a modifier or a type. A type name is skipped here because the outer loop
                // reaches it later and reads that parameter's own modifiers.
                if (next < tokens_.size() && tokens_[next].kind == Token::identifier &&
                    !isTypeName(tokens_[next].text, structs_))
                    variables_.push_back({tokens_[next].text, next, end, writable});
            }
        }
    }

    // The names in structs_ and variables_ are views as well, so the screened text must stay alive
    // as long as this object.
    const std::vector<Token>& tokens_;
    std::vector<size_t> match_;
    std::set<std::string_view> structs_;
    std::vector<Variable> variables_;
};

// A function's parameter list followed by a name (`void f() x;`): glslang
// dereferences a null pointer on it when the name is a global variable. Nothing
// valid has that shape: after the list come a ':' semantic, the body or ';'.
Screening declaratorProblem(const std::vector<Token>& tokens) {
    const std::vector<size_t> match = matchBrackets(tokens);
    std::set<std::string_view> structs;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].text == "struct" && tokens[i + 1].kind == Token::identifier)
            structs.insert(tokens[i + 1].text);
    }
    for (size_t i = 2; i < tokens.size(); ++i) {
        const Token& open = tokens[i];
        if (open.directive >= 0 || open.text != "(" || match[i] == kNone) continue;
        const Token& name = tokens[i - 1];
        const Token& type = tokens[i - 2];
        if (name.directive >= 0 || type.directive >= 0 || name.kind != Token::identifier ||
            type.kind != Token::identifier ||
            (type.text != "void" && !isTypeName(type.text, structs)))
            continue;
        const size_t after = nextCode(tokens, match[i]);
        if (after < tokens.size() && tokens[after].kind == Token::identifier) {
            return {formatString("the parameter list of '%.*s' is followed by '%.*s', where "
                                 "':', '{' or ';' belongs",
                                 int(name.text.size()), name.text.data(),
                                 int(tokens[after].text.size()), tokens[after].text.data()),
                    tokens[after].line};
        }
    }
    return {};
}

}  // namespace

Screening screenSource(std::string_view text, size_t maxBytes) {
    if (std::string problem = complexityProblem(text, maxBytes); !problem.empty())
        return {problem, 0};
    const std::vector<Token> tokens = tokenize(text);
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        // A pasted token could make an operator no check here ever sees.
        if (tokens[i].text == "#" && tokens[i + 1].text == "#" &&
            tokens[i + 1].offset == tokens[i].offset + 1 && tokens[i].directive >= 0)
            return {"shader source pastes tokens (##), which shaders here may not do",
                    tokens[i].line};
    }
    if (Screening problem = declaratorProblem(tokens); !problem.problem.empty()) return problem;
    return PostfixCheck(tokens).problem();
}

}  // namespace vortelle::shader_compiler

// The budgeted shader preprocessor; see preprocess.h.
//
// Expansion follows the input-stack model of glslang's preprocessor: a macro's
// replacement is pushed as an input and read again (rescanned) before the rest of the
// text; the macro is busy, and not expanded, while its input is being read; a
// function-like macro's arguments are collected from whatever input comes next and
// expanded on their own before they are substituted. Every token read from any input
// is charged to the budget with its text and one separating space, so the count
// covers the text handed on and all the work that made it, even expansions that end
// up empty.
#include "platform/shader_compiler/preprocess.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "support/format.h"

namespace vortelle::shader_compiler {

namespace {

enum class Kind : uint8_t { identifier, number, punctuator, other };

struct PpToken {
    Kind kind = Kind::other;
    std::string_view text = {};
    int line = 0;
    size_t offset = 0;       // in the source, for telling `NAME(` from `NAME (`
    bool lineStart = false;  // the first token after a line break
};

bool isIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentifierChar(char c) { return isIdentifierStart(c) || isDigit(c); }

// Longest first. A token here must never be split where the compiler's lexer keeps
// it whole, since tokens are written out with spaces between them; keeping more
// together than the compiler does is harmless.
constexpr std::string_view kPunctuators[] = {
    "<<=", ">>=", "++", "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=",
    "<<",  ">>",  "<=", ">=", "==", "!=", "&&", "||", "^^", "::", "##", "->"};

std::vector<PpToken> lex(std::string_view text) {
    std::vector<PpToken> tokens;
    int line = 1;
    bool lineStart = true;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        if (c == '\\') {
            size_t next = i + 1;
            if (next < n && text[next] == '\r') ++next;
            if (next < n && text[next] == '\n') {  // a continued line
                ++line;
                i = next + 1;
                continue;
            }
        }
        if (c == '\r' && (i + 1 == n || text[i + 1] != '\n')) {
            // A lone CR ends a directive for glslang, though it counts no line.
            lineStart = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n' && text[i] != '\r') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            const size_t stop = end == std::string_view::npos ? n : end + 2;
            line += int(std::count(text.begin() + long(i), text.begin() + long(stop), '\n'));
            i = stop;
            continue;
        }
        const size_t start = i;
        Kind kind = Kind::other;
        if (isIdentifierStart(c)) {
            kind = Kind::identifier;
            while (i < n && isIdentifierChar(text[i])) ++i;
        } else if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(text[i + 1]))) {
            // A number runs on over letters, digits, '.' and an exponent's sign, as a
            // C preprocessing number does: longer than the compiler may read it, so
            // never split where the compiler reads one token (1.0lf, 0x1Fu). A name
            // glued to a number (2ret) stays unexpanded, which is no valid code anyway.
            kind = Kind::number;
            ++i;
            while (i < n) {
                const char d = text[i];
                if ((d == '+' || d == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E' ||
                                               text[i - 1] == 'p' || text[i - 1] == 'P')) {
                    ++i;
                } else if (isIdentifierChar(d) || d == '.') {
                    ++i;
                } else {
                    break;
                }
            }
        } else if (c == '"') {
            ++i;
            while (i < n && text[i] != c && text[i] != '\n') ++i;
            if (i < n && text[i] == c) ++i;
        } else {
            kind = Kind::punctuator;
            size_t length = 1;
            for (std::string_view p : kPunctuators) {
                if (text.substr(i, p.size()) == p) {
                    length = p.size();
                    break;
                }
            }
            i += length;
        }
        tokens.push_back({kind, text.substr(start, i - start), line, start, lineStart});
        lineStart = false;
    }
    return tokens;
}

struct Macro {
    bool functionLike = false;
    std::vector<std::string_view> params = {};
    std::vector<PpToken> body = {};
    bool busy = false;

    int paramIndex(std::string_view name) const {
        for (size_t k = 0; k < params.size(); ++k) {
            if (params[k] == name) return int(k);
        }
        return -1;
    }
    bool sameAs(const Macro& other) const {
        if (functionLike != other.functionLike || params != other.params ||
            body.size() != other.body.size())
            return false;
        for (size_t k = 0; k < body.size(); ++k) {
            if (body[k].text != other.body[k].text) return false;
        }
        return true;
    }
};

class Preprocessor;

// Expands one list of tokens (a stretch of text between directives, a macro's
// argument, an #if expression).
class Expander {
  public:
    Expander(Preprocessor& pp, const std::vector<PpToken>& tokens, size_t begin, size_t end,
             int depth)
        : pp_(pp), depth_(depth) {
        inputs_.push_back({&tokens, begin, end, nullptr, {}, -1});
    }
    std::vector<PpToken> run();

  private:
    struct Input {
        const std::vector<PpToken>* tokens;
        size_t pos;
        size_t end;
        Macro* macro;  // busy while read; null for the base list and for an argument
        std::vector<std::vector<PpToken>> args;  // a macro's arguments, expanded
        int line;                                // the line its tokens are given, -1 to keep theirs
    };
    bool next(PpToken& t);
    bool expandCall(const PpToken& name, Macro& macro);

    Preprocessor& pp_;
    int depth_;
    std::deque<Input> inputs_;  // references stay valid as it grows
    std::vector<PpToken> pushedBack_;
};

class Preprocessor {
  public:
    Preprocessor(std::string_view source, size_t budget) : source_(source), budget_(budget) {}

    Preprocessed run() {
        tokens_ = lex(source_);
        const size_t n = tokens_.size();
        size_t i = 0;
        while (i < n && !failed()) {
            size_t end = i + 1;
            if (startsDirective(i)) {
                while (end < n && !tokens_[end].lineStart) ++end;
                directive(i, end);
            } else {
                while (end < n && !startsDirective(end)) ++end;
                if (active()) {
                    for (const PpToken& t : Expander(*this, tokens_, i, end, 0).run()) emit(t);
                }
            }
            i = end;
        }
        if (!failed() && !conditions_.empty()) fail("#if without #endif", conditions_.back().line);
        Preprocessed result;
        if (failed()) {
            result.problem = std::move(problem_);
            result.line = problemLine_;
            return result;
        }
        const int lines = 1 + int(std::count(source_.begin(), source_.end(), '\n'));
        if (outLine_ < lines) out_.append(size_t(lines - outLine_), '\n');
        result.text = std::move(out_);
        return result;
    }

    bool failed() const { return !problem_.empty(); }
    void fail(std::string problem, int line) {
        if (failed()) return;
        problem_ = std::move(problem);
        problemLine_ = line;
    }
    // Counts a token read during expansion; false (and the compile fails) once the
    // budget is spent.
    bool charge(const PpToken& t) {
        used_ += t.text.size() + 1;
        if (used_ <= budget_) return true;
        fail(overBudget(), t.line);
        return false;
    }
    std::string overBudget() const {
        return formatString("the shader's macros expand past the limit of %zu bytes of text",
                            budget_);
    }
    // Text made here (the numbers of __LINE__), alive as long as the tokens.
    std::string_view keep(std::string text) { return made_.emplace_back(std::move(text)); }
    Macro* macro(std::string_view name) {
        auto found = macros_.find(name);
        return found == macros_.end() ? nullptr : &found->second;
    }

  private:
    bool startsDirective(size_t i) const { return tokens_[i].lineStart && tokens_[i].text == "#"; }
    bool active() const { return conditions_.empty() || conditions_.back().active; }

    void emit(const PpToken& t) {
        if (failed()) return;
        if (t.line > outLine_) {
            out_.append(size_t(t.line - outLine_), '\n');
            outLine_ = t.line;
        } else if (!out_.empty() && out_.back() != '\n') {
            out_ += ' ';
        }
        out_ += t.text;
        // The line breaks are not charged while reading; the text itself stays in
        // the budget all the same.
        if (out_.size() > budget_) fail(overBudget(), t.line);
    }

    struct Condition {
        bool active;  // this branch is read
        bool taken;   // a branch of this #if has been (or may not be) chosen
        bool sawElse;
        int line;
    };

    void directive(size_t hash, size_t end) {
        const int line = tokens_[hash].line;
        if (hash + 1 == end) return;  // a lone '#'
        const PpToken& name = tokens_[hash + 1];
        const std::string_view word = name.text;
        const bool parentActive =
            conditions_.size() < 2 || conditions_[conditions_.size() - 2].active;
        if (word == "if" || word == "ifdef" || word == "ifndef") {
            if (int(conditions_.size()) >= kMaxMacroDepth) {
                fail(formatString("#if nests deeper than %d levels", kMaxMacroDepth), line);
                return;
            }
            if (!active()) {
                conditions_.push_back({false, true, false, line});
                return;
            }
            bool value = false;
            if (word == "if") {
                value = evaluate(hash + 2, end, line);
            } else {
                if (hash + 2 >= end || tokens_[hash + 2].kind != Kind::identifier) {
                    fail(formatString("#%.*s needs a macro name", int(word.size()), word.data()),
                         line);
                    return;
                }
                value = (macro(tokens_[hash + 2].text) != nullptr) == (word == "ifdef");
            }
            conditions_.push_back({value, value, false, line});
            return;
        }
        if (word == "elif" || word == "else") {
            if (conditions_.empty() || conditions_.back().sawElse) {
                fail(formatString("#%.*s without #if", int(word.size()), word.data()), line);
                return;
            }
            Condition& c = conditions_.back();
            if (c.taken || !parentActive) {
                c.active = false;
            } else {
                c.active = word == "else" || evaluate(hash + 2, end, line);
                c.taken = c.active;
            }
            c.sawElse = word == "else";
            return;
        }
        if (word == "endif") {
            if (conditions_.empty()) {
                fail("#endif without #if", line);
                return;
            }
            conditions_.pop_back();
            return;
        }
        if (!active()) return;
        if (word == "define") {
            define(hash + 2, end, line);
        } else if (word == "undef") {
            if (hash + 2 >= end || tokens_[hash + 2].kind != Kind::identifier) {
                fail("#undef needs a macro name", line);
                return;
            }
            macros_.erase(tokens_[hash + 2].text);
        } else if (word == "error") {
            std::string text;
            for (size_t k = hash + 2; k < end; ++k) {
                if (!text.empty()) text += ' ';
                text += tokens_[k].text;
            }
            fail("#error " + text, line);
        } else if (word == "include") {
            fail("#include is not available: a shader is one text", line);
        } else {
            // #pragma, #line, #version, #extension and anything the compiler is to
            // judge go through unchanged, on their own line.
            if (!out_.empty() && out_.back() != '\n') {
                out_ += '\n';
                ++outLine_;
            }
            if (line > outLine_) {
                out_.append(size_t(line - outLine_), '\n');
                outLine_ = line;
            }
            out_ += '#';
            out_ += word;
            for (size_t k = hash + 2; k < end; ++k) {
                out_ += ' ';
                out_ += tokens_[k].text;
            }
        }
    }

    void define(size_t at, size_t end, int line) {
        if (at >= end || tokens_[at].kind != Kind::identifier) {
            fail("#define needs a macro name", line);
            return;
        }
        const PpToken& name = tokens_[at];
        if (name.text == "defined") {
            fail("'defined' cannot be defined as a macro", line);
            return;
        }
        Macro m;
        size_t k = at + 1;
        const bool glued = k < end && tokens_[k].offset == name.offset + name.text.size();
        if (glued && tokens_[k].text != "(") {
            // glslang does not define such a macro; better to say so than to differ.
            fail(formatString("macro '%.*s' needs a space between its name and its text",
                              int(name.text.size()), name.text.data()),
                 line);
            return;
        }
        if (glued) {
            m.functionLike = true;
            ++k;
            bool closed = false;
            while (k < end) {
                const PpToken& p = tokens_[k++];
                if (p.text == ")" && m.params.empty()) {
                    closed = true;
                    break;
                }
                if (p.text == "." && k + 1 < end && tokens_[k].text == "." &&
                    tokens_[k + 1].text == ".") {
                    fail("macros with a variable number of arguments are not available", line);
                    return;
                }
                if (p.kind != Kind::identifier || m.paramIndex(p.text) >= 0) {
                    fail(formatString("bad parameter list in the definition of '%.*s'",
                                      int(name.text.size()), name.text.data()),
                         line);
                    return;
                }
                m.params.push_back(p.text);
                if (k < end && tokens_[k].text == ",") {
                    ++k;
                    continue;
                }
                if (k < end && tokens_[k].text == ")") {
                    ++k;
                    closed = true;
                }
                break;
            }
            if (!closed) {
                fail(formatString("bad parameter list in the definition of '%.*s'",
                                  int(name.text.size()), name.text.data()),
                     line);
                return;
            }
        }
        for (; k < end; ++k) {
            if (tokens_[k].text == "#" || tokens_[k].text == "##") {
                fail(formatString("macro '%.*s' stringizes or pastes tokens (# or ##), which "
                                  "shaders here may not do",
                                  int(name.text.size()), name.text.data()),
                     line);
                return;
            }
            m.body.push_back(tokens_[k]);
        }
        if (const Macro* old = macro(name.text); old != nullptr && !old->sameAs(m)) {
            fail(formatString("macro '%.*s' is defined again differently", int(name.text.size()),
                              name.text.data()),
                 line);
            return;
        }
        macros_[name.text] = std::move(m);
    }

    // #if and #elif: `defined NAME` and `defined(NAME)` first, then the macros are
    // expanded, and names left over count as 0.
    bool evaluate(size_t begin, size_t end, int line) {
        std::vector<PpToken> resolved;
        for (size_t k = begin; k < end; ++k) {
            PpToken t = tokens_[k];
            if (t.text == "defined") {
                size_t at = k + 1;
                const bool paren = at < end && tokens_[at].text == "(";
                if (paren) ++at;
                if (at >= end || tokens_[at].kind != Kind::identifier ||
                    (paren && (at + 1 >= end || tokens_[at + 1].text != ")"))) {
                    fail("'defined' needs a macro name", line);
                    return false;
                }
                t.kind = Kind::number;
                t.text = macro(tokens_[at].text) != nullptr ? "1" : "0";
                k = paren ? at + 1 : at;
            }
            resolved.push_back(t);
        }
        std::vector<PpToken> expanded = Expander(*this, resolved, 0, resolved.size(), 1).run();
        if (failed()) return false;
        if (expanded.empty()) {
            fail("#if has no expression", line);
            return false;
        }
        ExpressionParser parser{*this, expanded, line};
        const int64_t value = parser.conditional(0);
        if (!failed() && parser.at < expanded.size()) {
            fail(formatString("unexpected '%.*s' in #if", int(expanded[parser.at].text.size()),
                              expanded[parser.at].text.data()),
                 line);
        }
        return !failed() && value != 0;
    }

    // Integer arithmetic of #if, in 64 bits that wrap instead of overflowing.
    struct ExpressionParser {
        Preprocessor& pp;
        const std::vector<PpToken>& tokens;
        int line;
        size_t at = 0;

        bool accept(std::string_view op) {
            if (at < tokens.size() && tokens[at].text == op) {
                ++at;
                return true;
            }
            return false;
        }
        // glslang takes no ?: in #if, so neither does this.
        int64_t conditional(int depth) { return binary(0, depth); }
        static int precedence(std::string_view op) {
            static constexpr std::pair<std::string_view, int> kTable[] = {
                {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4},  {"&", 5},  {"==", 6},
                {"!=", 6}, {"<", 7},  {">", 7}, {"<=", 7}, {">=", 7}, {"<<", 8},
                {">>", 8}, {"+", 9},  {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10}};
            for (const auto& [name, level] : kTable) {
                if (op == name) return level;
            }
            return 0;
        }
        int64_t binary(int minimum, int depth) {
            int64_t left = unary(depth);
            while (!pp.failed() && at < tokens.size()) {
                const std::string_view op = tokens[at].text;
                const int level = precedence(op);
                if (level == 0 || level <= minimum) break;
                ++at;
                const int64_t right = binary(level, depth + 1);
                left = apply(op, left, right);
            }
            return left;
        }
        int64_t apply(std::string_view op, int64_t a, int64_t b) {
            const uint64_t ua = uint64_t(a), ub = uint64_t(b);
            if (op == "||") return a != 0 || b != 0;
            if (op == "&&") return a != 0 && b != 0;
            if (op == "|") return int64_t(ua | ub);
            if (op == "^") return int64_t(ua ^ ub);
            if (op == "&") return int64_t(ua & ub);
            if (op == "==") return a == b;
            if (op == "!=") return a != b;
            if (op == "<") return a < b;
            if (op == ">") return a > b;
            if (op == "<=") return a <= b;
            if (op == ">=") return a >= b;
            if (op == "<<") return int64_t(ua << (ub & 63));
            if (op == ">>") return a >> (ub & 63);
            if (op == "+") return int64_t(ua + ub);
            if (op == "-") return int64_t(ua - ub);
            if (op == "*") return int64_t(ua * ub);
            if (b == 0) {
                pp.fail("division by zero in #if", line);
                return 0;
            }
            if (a == INT64_MIN && b == -1) return op == "/" ? a : 0;
            return op == "/" ? a / b : a % b;
        }
        int64_t unary(int depth) {
            if (depth > 4 * kMaxMacroDepth) {
                pp.fail("#if expression nests too deeply", line);
                return 0;
            }
            if (at >= tokens.size()) {
                pp.fail("#if expression ends early", line);
                return 0;
            }
            const PpToken& t = tokens[at++];
            if (t.text == "(") {
                const int64_t v = conditional(depth + 1);
                if (!accept(")")) pp.fail("')' missing in #if", line);
                return v;
            }
            if (t.text == "-") return int64_t(0 - uint64_t(unary(depth + 1)));
            if (t.text == "+") return unary(depth + 1);
            if (t.text == "!") return unary(depth + 1) == 0;
            if (t.text == "~") return int64_t(~uint64_t(unary(depth + 1)));
            if (t.kind == Kind::identifier) return t.text == "__LINE__" ? line : 0;
            if (t.kind == Kind::number) return number(t.text);
            pp.fail(formatString("unexpected '%.*s' in #if", int(t.text.size()), t.text.data()),
                    line);
            return 0;
        }
        int64_t number(std::string_view text) {
            uint64_t value = 0;
            size_t k = 0;
            unsigned base = 10;
            if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
                base = 16;
                k = 2;
            } else if (text.size() > 1 && text[0] == '0') {
                base = 8;
            }
            for (; k < text.size(); ++k) {
                const char c = text[k];
                unsigned digit = 0;
                if (c >= '0' && c <= '9') {
                    digit = unsigned(c - '0');
                } else if (base == 16 && c >= 'a' && c <= 'f') {
                    digit = unsigned(c - 'a' + 10);
                } else if (base == 16 && c >= 'A' && c <= 'F') {
                    digit = unsigned(c - 'A' + 10);
                } else {
                    break;
                }
                if (digit >= base) break;
                value = value * base + digit;
            }
            const std::string_view rest = text.substr(k);
            if (rest.find_first_not_of("uUlL") != std::string_view::npos) {
                pp.fail(
                    formatString("'%.*s' is not an integer in #if", int(text.size()), text.data()),
                    line);
                return 0;
            }
            return int64_t(value);
        }
    };

    std::string_view source_;
    size_t budget_;
    size_t used_ = 0;
    std::vector<PpToken> tokens_;
    std::deque<std::string> made_;
    std::unordered_map<std::string_view, Macro> macros_;
    std::vector<Condition> conditions_;
    std::string out_;
    int outLine_ = 1;
    std::string problem_;
    int problemLine_ = 0;
};

bool Expander::next(PpToken& t) {
    if (!pushedBack_.empty()) {
        t = pushedBack_.back();
        pushedBack_.pop_back();
        return true;
    }
    while (!inputs_.empty() && !pp_.failed()) {
        Input& in = inputs_.back();
        if (in.pos == in.end) {
            if (in.macro != nullptr) in.macro->busy = false;
            inputs_.pop_back();
            continue;
        }
        t = (*in.tokens)[in.pos++];
        if (in.line >= 0) t.line = in.line;
        if (in.macro != nullptr && in.macro->functionLike && t.kind == Kind::identifier) {
            const int k = in.macro->paramIndex(t.text);
            if (k >= 0) {
                const std::vector<PpToken>& arg = in.args[size_t(k)];
                const int line = in.line;
                inputs_.push_back({&arg, 0, arg.size(), nullptr, {}, line});
                continue;
            }
        }
        return pp_.charge(t);
    }
    return false;
}

bool Expander::expandCall(const PpToken& name, Macro& macro) {
    std::vector<std::vector<PpToken>> args;
    // glslang gives the replacement the line the call ends on.
    int line = name.line;
    if (macro.functionLike) {
        PpToken open;
        if (!next(open)) return false;
        if (open.text != "(") {
            pushedBack_.push_back(open);
            return false;
        }
        args.emplace_back();
        int depth = 0;
        for (;;) {
            PpToken a;
            if (!next(a)) {
                pp_.fail(formatString("the call of macro '%.*s' is not closed",
                                      int(name.text.size()), name.text.data()),
                         name.line);
                return true;
            }
            if (a.text == "(") {
                ++depth;
            } else if (a.text == ")") {
                if (depth == 0) {
                    line = a.line;
                    break;
                }
                --depth;
            } else if (a.text == "," && depth == 0) {
                args.emplace_back();
                continue;
            }
            args.back().push_back(a);
        }
        if (macro.params.empty() && args.size() == 1 && args[0].empty()) args.clear();
        if (args.size() != macro.params.size()) {
            pp_.fail(
                formatString("macro '%.*s' takes %zu arguments, not %zu", int(name.text.size()),
                             name.text.data(), macro.params.size(), args.size()),
                name.line);
            return true;
        }
        if (!args.empty() && depth_ + 1 > kMaxMacroDepth) {
            pp_.fail(
                formatString("macro calls nest more than %d deep in arguments", kMaxMacroDepth),
                name.line);
            return true;
        }
        for (std::vector<PpToken>& arg : args) {
            arg = Expander(pp_, arg, 0, arg.size(), depth_ + 1).run();
            if (pp_.failed()) return true;
        }
    }
    macro.busy = true;
    inputs_.push_back({&macro.body, 0, macro.body.size(), &macro, std::move(args), line});
    return true;
}

std::vector<PpToken> Expander::run() {
    std::vector<PpToken> out;
    PpToken t;
    while (next(t)) {
        if (t.kind == Kind::identifier) {
            if (t.text == "__LINE__") {
                t.kind = Kind::number;
                t.text = pp_.keep(std::to_string(t.line));
            }
            Macro* m = pp_.macro(t.text);
            if (m != nullptr && !m->busy && expandCall(t, *m)) continue;
        }
        out.push_back(t);
    }
    return out;
}

}  // namespace

Preprocessed preprocessSource(std::string_view source, size_t budget) {
    return Preprocessor(source, budget).run();
}

}  // namespace vortelle::shader_compiler

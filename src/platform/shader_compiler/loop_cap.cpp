// The loop trip cap on generated GLSL; see resource_limits.h. SPIRV-Cross writes
// every loop as `for (...)`, `while (...)` or `do ... while (...);` with its body in
// braces, and no strings, so a scan of the text that skips comments and directives
// finds each body's opening brace.
#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/shader_compiler/resource_limits.h"
#include "support/format.h"

namespace vortelle::shader_compiler {

namespace {

constexpr const char* kCounter = "vortelle_loop_trips";

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class LoopScan {
  public:
    explicit LoopScan(const std::string& text) : text_(text) {}

    // Where each loop body's '{' is, in order; false on a loop of another shape.
    bool findBodies(std::vector<size_t>* bodies) {
        std::vector<size_t> doBodyEnds;
        for (size_t i = skip(0); i < text_.size(); i = skip(i)) {
            if (!isWordChar(text_[i])) {
                ++i;
                continue;
            }
            const size_t start = i;
            while (i < text_.size() && isWordChar(text_[i])) ++i;
            const std::string_view word(text_.data() + start, i - start);
            if (word == "do") {
                const size_t open = skip(i);
                if (open >= text_.size() || text_[open] != '{') return false;
                bodies->push_back(open);
                const size_t close = matching(open, '{', '}');
                if (close == std::string::npos) return false;
                doBodyEnds.push_back(close);
            } else if (word == "for" || word == "while") {
                if (word == "while" && !doBodyEnds.empty() &&
                    previousCode(start) == doBodyEnds.back()) {
                    doBodyEnds.pop_back();  // the condition of a do loop
                    continue;
                }
                const size_t open = skip(i);
                if (open >= text_.size() || text_[open] != '(') return false;
                const size_t close = matching(open, '(', ')');
                if (close == std::string::npos) return false;
                const size_t body = skip(close + 1);
                if (body >= text_.size() || text_[body] != '{') return false;
                bodies->push_back(body);
                i = close + 1;
            }
        }
        return true;
    }

  private:
    // The next position at or after i that is not blank, a comment or a directive.
    size_t skip(size_t i) const {
        while (i < text_.size()) {
            const char c = text_[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (c == '/' && i + 1 < text_.size() && text_[i + 1] == '/') {
                i = text_.find('\n', i);
            } else if (c == '/' && i + 1 < text_.size() && text_[i + 1] == '*') {
                const size_t end = text_.find("*/", i + 2);
                i = end == std::string::npos ? end : end + 2;
            } else if (c == '#' && (i == 0 || text_[i - 1] == '\n')) {
                i = text_.find('\n', i);
            } else {
                return i;
            }
        }
        return text_.size();
    }

    size_t previousCode(size_t i) const {
        while (i > 0 && std::isspace(static_cast<unsigned char>(text_[i - 1]))) --i;
        return i == 0 ? std::string::npos : i - 1;
    }

    size_t matching(size_t open, char opening, char closing) const {
        int depth = 0;
        for (size_t i = open; i < text_.size(); i = skip(i)) {
            if (text_[i] == opening) ++depth;
            if (text_[i] == closing && --depth == 0) return i;
            ++i;
        }
        return std::string::npos;
    }

    const std::string& text_;
};

// After the directives that open the text (#version, #extension and their #ifdef).
size_t declarationPoint(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && text[at] == '#') {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return text.size();
        at = end + 1;
    }
    return at;
}

}  // namespace

bool capLoopTrips(std::string* glsl) {
    std::vector<size_t> bodies;
    if (!LoopScan(*glsl).findBodies(&bodies)) return false;
    if (bodies.empty()) return true;
    const std::string check = formatString(" if (++%s > %d) break;", kCounter, kMaxLoopTrips);
    std::sort(bodies.begin(), bodies.end());
    for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) glsl->insert(*it + 1, check);
    glsl->insert(declarationPoint(*glsl), formatString("int %s = 0;\n", kCounter));
    return true;
}

}  // namespace vortelle::shader_compiler

// The rewriting pass. At every operator character the operator table is tried
// in order; a match cuts its left operand from the output written so far,
// takes its right operand from the source, rewrites that recursively and
// writes a call in place of both. Later operators therefore take already
// rewritten calls as their left operands, which is what makes `a % b % c`
// group to the left and `a = b = c` to the right.
//
// Operand classes decide how far an operator reaches:
//   left  tight  back over names, numbers, blanks and (groups)
//         loose  back to the nearest `:( , ; ? %` or unmatched `(`
//   right atom        one operand (a leading sign included)
//         comparison  up to `&&`, `||` or one of `,):?;`
//         assignment  up to `,);` or a `:` that has no `?` of its own
//         conditional as assignment, but through one `:` (the else part)
//         index       up to the `]` matching the operator's `[`
#include "expr/rewrite.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vortelle {

namespace {

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(unsigned char c) { return isDigit(c) || isAlpha(c); }
bool isHexDigit(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(unsigned char c) {
    if (isDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}
unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

enum class LeftClass : std::uint8_t { tight, loose, none };
enum class RightClass : std::uint8_t { atom, comparison, assignment, conditional, index };
enum class Form : std::uint8_t { call, index, negation, conditional };

struct OperatorRow {
    char first;
    char second;  // 0 for a one-character operator
    LeftClass left;
    RightClass right;
    Form form;
    const char* name;
};

constexpr OperatorRow kOperators[] = {
    {'+', '=', LeftClass::tight, RightClass::assignment, Form::call, "_addop"},
    {'-', '=', LeftClass::tight, RightClass::assignment, Form::call, "_subop"},
    {'%', '=', LeftClass::tight, RightClass::assignment, Form::call, "_modop"},
    {'|', '=', LeftClass::tight, RightClass::assignment, Form::call, "_orop"},
    {'&', '=', LeftClass::tight, RightClass::assignment, Form::call, "_andop"},
    {'/', '=', LeftClass::tight, RightClass::assignment, Form::call, "_divop"},
    {'*', '=', LeftClass::tight, RightClass::assignment, Form::call, "_mulop"},
    {'^', '=', LeftClass::tight, RightClass::assignment, Form::call, "_powop"},
    {'=', '=', LeftClass::loose, RightClass::comparison, Form::call, "_equal"},
    {'<', '=', LeftClass::loose, RightClass::comparison, Form::call, "_beleq"},
    {'>', '=', LeftClass::loose, RightClass::comparison, Form::call, "_aboeq"},
    {'<', 0, LeftClass::loose, RightClass::comparison, Form::call, "_below"},
    {'>', 0, LeftClass::loose, RightClass::comparison, Form::call, "_above"},
    {'!', '=', LeftClass::loose, RightClass::comparison, Form::call, "_noteq"},
    {'|', '|', LeftClass::loose, RightClass::comparison, Form::call, "_or"},
    {'&', '&', LeftClass::loose, RightClass::comparison, Form::call, "_and"},
    {'=', 0, LeftClass::tight, RightClass::assignment, Form::call, "_set"},
    {'%', 0, LeftClass::tight, RightClass::atom, Form::call, "_mod"},
    {'^', 0, LeftClass::tight, RightClass::atom, Form::call, "pow"},
    {'[', 0, LeftClass::tight, RightClass::index, Form::index, nullptr},
    {'!', 0, LeftClass::none, RightClass::atom, Form::negation, nullptr},
    {'?', 0, LeftClass::loose, RightClass::conditional, Form::conditional, nullptr},
};
static_assert(sizeof(kOperators) / sizeof(kOperators[0]) == 22);
constexpr int kOperatorCount = int(sizeof(kOperators) / sizeof(kOperators[0]));

// Per character: the rows that start with it, in table order (no character
// starts more than two), and whether the main loop only copies it (blanks
// other than the line break become one blank each).
struct CharacterClass {
    std::int8_t rows[2] = {-1, -1};
    bool plain = false;
    char copyAs = 0;
};

constexpr std::array<CharacterClass, 256> makeCharacterClasses() {
    std::array<CharacterClass, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        int found = 0;
        for (int row = 0; row < kOperatorCount; ++row) {
            if (static_cast<unsigned char>(kOperators[row].first) == c) {
                classes[std::size_t(c)].rows[found++] = std::int8_t(row);
            }
        }
        const bool special = c == '/' || c == '$' || c == '(' || c == ')' || c == ';' || c == '\n';
        const bool blank = c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
        classes[std::size_t(c)].plain = found == 0 && !special;
        classes[std::size_t(c)].copyAs = blank ? ' ' : char(c);
    }
    return classes;
}

// Per scanning state of scanRight: the characters that only move the scan on.
// State 0 is inside parentheses; the others are the right classes outside
// them (the atom class, which looks at every character, has none).
constexpr int kScanStates = 6;
constexpr int scanState(RightClass cls, int paren) { return paren > 0 ? 0 : 1 + int(cls); }

constexpr std::array<std::array<bool, 256>, kScanStates> makeQuietCharacters() {
    std::array<std::array<bool, 256>, kScanStates> quiet{};
    for (int c = 0; c < 256; ++c) {
        const bool always = c == '/' || c == '(' || c == ')';
        const bool outside = always || c == ';' || c == ',';
        quiet[0][std::size_t(c)] = !always;
        quiet[scanState(RightClass::atom, 0)][std::size_t(c)] = false;
        quiet[scanState(RightClass::comparison, 0)][std::size_t(c)] =
            !(outside || c == '|' || c == '&' || c == ':' || c == '?' || c == 0);
        quiet[scanState(RightClass::assignment, 0)][std::size_t(c)] =
            !(outside || c == '?' || c == ':');
        quiet[scanState(RightClass::conditional, 0)][std::size_t(c)] =
            !(outside || c == '?' || c == ':');
        quiet[scanState(RightClass::index, 0)][std::size_t(c)] = !(outside || c == '[' || c == ']');
    }
    return quiet;
}

constexpr std::array<std::array<bool, 256>, kScanStates> kQuietCharacters = makeQuietCharacters();
static_assert(int(RightClass::index) + 1 < kScanStates);

constexpr std::array<CharacterClass, 256> kCharacterClasses = makeCharacterClasses();

constexpr bool maxTwoRowsPerCharacter() {
    for (int c = 0; c < 256; ++c) {
        int found = 0;
        for (const OperatorRow& row : kOperators) {
            found += static_cast<unsigned char>(row.first) == c ? 1 : 0;
        }
        if (found > 2) return false;
    }
    return true;
}
static_assert(maxTwoRowsPerCharacter());

// Rewritten text with the line pairs recorded inside it, offsets relative to
// the text, so that pieces can be moved around and keep their pairs.
struct Piece {
    std::string text;
    std::vector<LinePair> lines;
};

// Appends src.text[from, to) with the pairs recorded in [keepFrom, to); pairs
// of dropped leading blanks (keepFrom..from) move to the start of the copy, so
// no line break is lost from the count.
void appendRange(Piece& dst, const Piece& src, std::size_t from, std::size_t to,
                 std::size_t keepFrom) {
    if (to > src.text.size()) to = src.text.size();
    if (from > to) from = to;
    const std::size_t base = dst.text.size();
    // Pairs are kept in the order of their rewritten offsets, so the wanted
    // ones are one stretch; the program-wide piece holds every line break.
    auto pair = std::lower_bound(
        src.lines.begin(), src.lines.end(), keepFrom,
        [](const LinePair& line, std::size_t offset) { return line.rewritten < offset; });
    for (; pair != src.lines.end(); ++pair) {
        if (!(pair->rewritten < to || to == src.text.size())) break;
        const std::size_t at = pair->rewritten < from ? from : pair->rewritten;
        dst.lines.push_back({pair->source, base + at - from});
    }
    dst.text.append(src.text, from, to - from);
}
void appendRange(Piece& dst, const Piece& src, std::size_t from, std::size_t to) {
    appendRange(dst, src, from, to, from);
}
void appendAll(Piece& dst, const Piece& src) { appendRange(dst, src, 0, src.text.size()); }

std::size_t leadingBlanks(const std::string& text, std::size_t from, std::size_t to) {
    while (from < to && text[from] == ' ') ++from;
    return from;
}

class Rewriter {
  public:
    Rewriter(const char* source, std::size_t length)
        : src_(source), budget_(100'000'000 + 64 * static_cast<long long>(length)) {}

    bool aborted() const { return aborted_; }

    void rewrite(std::size_t begin, std::size_t end, Piece& out, int nesting);

  private:
    bool spend() {
        if (--budget_ >= 0) return true;
        aborted_ = true;
        return false;
    }
    bool constant(std::size_t& p, std::size_t end, Piece& out);
    std::size_t skipBlanksAndComments(std::size_t p, std::size_t end) const;
    std::size_t scanRight(std::size_t p, std::size_t end, RightClass cls);
    std::size_t scanLeft(const std::string& out, LeftClass cls);
    const OperatorRow* match(std::size_t p, std::size_t end) const;
    std::size_t apply(const OperatorRow& row, std::size_t p, std::size_t end, Piece& out,
                      int nesting);

    const char* src_;
    long long budget_;
    bool aborted_ = false;
};

// `$` constants: hexadecimal, character codes, PI, E and PHI.
bool Rewriter::constant(std::size_t& p, std::size_t end, Piece& out) {
    auto at = [&](std::size_t i) -> unsigned char { return i < end ? src_[i] : 0; };
    char number[32];
    if ((at(p + 1) == 'x' || at(p + 1) == 'X') && isHexDigit(at(p + 2))) {
        std::size_t q = p + 2;
        // strtoul accepts a 0x prefix after the base has been given.
        if (at(q) == '0' && (at(q + 1) == 'x' || at(q + 1) == 'X') && isHexDigit(at(q + 2))) {
            q += 2;
        }
        std::uint64_t value = 0;
        for (; isHexDigit(at(q)); ++q) {
            value = value * 16 + std::uint64_t(hexValue(at(q)));
            if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu + std::uint64_t(1);
        }
        if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
        std::snprintf(number, sizeof number, "%u", unsigned(value));
        out.text += number;
        p = q;
        return true;
    }
    if (at(p + 1) == '\'' && p + 2 < end && at(p + 3) == '\'') {
        std::snprintf(number, sizeof number, "%d", int(at(p + 2)));
        out.text += number;
        p += 4;
        return true;
    }
    if (upper(at(p + 1)) == 'P' && upper(at(p + 2)) == 'I') {
        out.text += "3.141592653589793";
        p += 3;
        return true;
    }
    if (upper(at(p + 1)) == 'E') {
        out.text += "2.71828183";
        p += 2;
        return true;
    }
    if (upper(at(p + 1)) == 'P' && upper(at(p + 2)) == 'H' && upper(at(p + 3)) == 'I') {
        out.text += "1.61803399";
        p += 4;
        return true;
    }
    return false;
}

std::size_t Rewriter::skipBlanksAndComments(std::size_t p, std::size_t end) const {
    while (p < end) {
        const unsigned char c = src_[p];
        if (isBlank(c)) {
            ++p;
        } else if (c == '/' && p + 1 < end && src_[p + 1] == '/') {
            while (p < end && src_[p] != '\n') ++p;
        } else if (c == '/' && p + 1 < end && src_[p + 1] == '*') {
            p += 2;
            while (p < end && !(src_[p] == '*' && p + 1 < end && src_[p + 1] == '/')) ++p;
            p = p < end ? p + 2 : end;
        } else {
            break;
        }
    }
    return p;
}

std::size_t Rewriter::scanRight(std::size_t p, std::size_t end, RightClass cls) {
    int paren = 0;
    int count = 0;
    bool seen = false;
    while (p < end && spend()) {
        const unsigned char c = src_[p];
        const std::array<bool, 256>& quiet = kQuietCharacters[std::size_t(scanState(cls, paren))];
        if (quiet[c]) {
            // Skip the run at one budget step per character, as one by one would.
            std::size_t q = p + 1;
            while (q < end && quiet[static_cast<unsigned char>(src_[q])]) ++q;
            const long long rest = static_cast<long long>(q - p - 1);
            if (budget_ < rest) {
                // As far as the budget reaches; the next step then aborts.
                q = p + 1 + std::size_t(budget_);
                budget_ = 0;
            } else {
                budget_ -= rest;
            }
            p = q;
            continue;
        }
        const unsigned char next = p + 1 < end ? src_[p + 1] : 0;
        if (c == '/' && next == '/') {
            while (p < end && src_[p] != '\n') ++p;
            continue;
        }
        if (c == '/' && next == '*') {
            p += 2;
            while (p < end && !(src_[p] == '*' && p + 1 < end && src_[p + 1] == '/')) ++p;
            p = p < end ? p + 2 : end;
            continue;
        }
        if (paren > 0) {
            if (c == '(') ++paren;
            if (c == ')') --paren;
            ++p;
            continue;
        }
        if (c == ';' || c == ',' || c == ')') return p;
        if (c == '(') {
            ++paren;
            seen = true;
            ++p;
            continue;
        }
        switch (cls) {
            case RightClass::atom:
                if (c == ':') return p;
                if (seen && !(isBlank(c) || isAlnum(c) || c == '_' || c == '.')) return p;
                if (isAlnum(c) || c == '_') seen = true;
                break;
            case RightClass::comparison:
                if ((c == '|' && next == '|') || (c == '&' && next == '&')) return p;
                if (std::strchr(",):?;", c)) return p;
                break;
            case RightClass::assignment:
            case RightClass::conditional:
                if (c == '?') ++count;
                if (c == ':' && --count < (cls == RightClass::assignment ? 0 : -1)) return p;
                break;
            case RightClass::index:
                if (c == '[') ++count;
                if (c == ']' && --count < 0) return p;
                break;
        }
        ++p;
    }
    return p < end ? p : end;
}

// The start of the left operand at the end of `out`.
std::size_t Rewriter::scanLeft(const std::string& out, LeftClass cls) {
    int paren = 0;
    for (std::size_t i = out.size(); i-- > 0;) {
        if (!spend()) return 0;
        const unsigned char c = out[i];
        if (c == ')') {
            ++paren;
            continue;
        }
        if (c == '(') {
            if (paren == 0) return i + 1;
            --paren;
            continue;
        }
        if (paren > 0) continue;
        if (cls == LeftClass::tight && !(c == ' ' || isAlnum(c) || c == '_' || c == '.')) {
            return i + 1;
        }
        if (cls == LeftClass::loose && std::strchr(":(,;?%", c)) return i + 1;
    }
    return 0;
}

const OperatorRow* Rewriter::match(std::size_t p, std::size_t end) const {
    const CharacterClass& cls = kCharacterClasses[static_cast<unsigned char>(src_[p])];
    const char next = p + 1 < end ? src_[p + 1] : 0;
    for (const std::int8_t index : cls.rows) {
        if (index < 0) break;
        const OperatorRow& row = kOperators[index];
        if (row.second == 0 || row.second == next) return &row;
    }
    return nullptr;
}

// Replaces one operator and its operands; returns where reading continues.
std::size_t Rewriter::apply(const OperatorRow& row, std::size_t p, std::size_t end, Piece& out,
                            int nesting) {
    const std::size_t rightBegin = p + (row.second ? 2 : 1);
    const std::size_t rightEnd = scanRight(rightBegin, end, row.right);
    if (nesting >= kMaxRewriteDepth) {
        aborted_ = true;
        return end;
    }
    Piece right;
    rewrite(rightBegin, rightEnd, right, nesting + 1);
    std::size_t next = rightEnd;

    Piece left;
    if (row.left != LeftClass::none) {
        const std::size_t start = scanLeft(out.text, row.left);
        appendRange(left, out, start, out.text.size());
        out.text.resize(start);
        while (!out.lines.empty() && out.lines.back().rewritten >= start) out.lines.pop_back();
    }

    auto text = [&](const char* s) { out.text += s; };
    switch (row.form) {
        case Form::call:
            text(row.name);
            text("(");
            appendAll(out, left);
            text(",");
            appendAll(out, right);
            text(")");
            break;
        case Form::negation:
            text("_not(");
            appendAll(out, right);
            text(")");
            break;
        case Form::index: {
            if (next < end && src_[next] == ']') ++next;
            const std::size_t nameStart = leadingBlanks(left.text, 0, left.text.size());
            const std::size_t indexStart = leadingBlanks(right.text, 0, right.text.size());
            const bool indexEmpty = indexStart == right.text.size();
            const std::string& name = left.text;
            const bool global = name.size() - nameStart >= 4 && upper(name[nameStart]) == 'G' &&
                                upper(name[nameStart + 1]) == 'M' &&
                                upper(name[nameStart + 2]) == 'E' &&
                                upper(name[nameStart + 3]) == 'M' &&
                                (name.size() - nameStart == 4 || name[nameStart + 4] == ' ');
            if (global) {
                appendRange(out, left, left.text.size(), left.text.size(), 0);  // its pairs only
                text("_gmem(");
                if (indexEmpty) text("0");
                appendRange(out, right, indexEmpty ? right.text.size() : 0, right.text.size(), 0);
                text(")");
            } else if (!indexEmpty && right.text.compare(indexStart, std::string::npos, "0") != 0) {
                text("_mem((");
                appendRange(out, left, nameStart, left.text.size(), 0);
                text(")+(");
                appendAll(out, right);
                text("))");
            } else {
                text("_mem(");
                appendRange(out, left, nameStart, left.text.size(), 0);
                appendRange(out, right, right.text.size(), right.text.size(), 0);  // pairs only
                text(")");
            }
            break;
        }
        case Form::conditional: {
            // The then-part ends at the `:` that matches the operator's own `?`.
            std::size_t colon = right.text.size();
            int open = 1;
            int paren = 0;
            for (std::size_t i = 0; i < right.text.size(); ++i) {
                const char c = right.text[i];
                if (c == '(') ++paren;
                if (c == ')' && paren > 0) --paren;
                if (paren > 0) continue;
                if (c == '?') ++open;
                if (c == ':' && --open == 0) {
                    colon = i;
                    break;
                }
            }
            const std::size_t thenStart = leadingBlanks(right.text, 0, colon);
            const std::size_t elseBegin = colon < right.text.size() ? colon + 1 : colon;
            const std::size_t elseStart = leadingBlanks(right.text, elseBegin, right.text.size());
            text("_if(");
            appendAll(out, left);
            text(",");
            if (thenStart == colon) {
                text("0");
            }
            appendRange(out, right, thenStart, colon, 0);
            text(",");
            if (elseStart == right.text.size()) {
                text("0");
            }
            appendRange(out, right, elseStart, right.text.size(),
                        colon < right.text.size() ? colon : right.text.size() + 1);
            text(")");
            break;
        }
    }
    return next;
}

void Rewriter::rewrite(std::size_t begin, std::size_t end, Piece& out, int nesting) {
    int depth = 0;
    std::size_t p = begin;
    while (p < end && !aborted_ && spend()) {
        const unsigned char c = src_[p];
        if (kCharacterClasses[c].plain) {
            // A run of names, numbers and punctuation is copied in one go;
            // it costs the budget one step per character, as one by one would.
            std::size_t q = p + 1;
            while (q < end && kCharacterClasses[static_cast<unsigned char>(src_[q])].plain) ++q;
            const long long rest = static_cast<long long>(q - p - 1);
            if (budget_ < rest) {
                // As far as the budget reaches; the next step then aborts.
                q = p + 1 + std::size_t(budget_);
                budget_ = 0;
            } else {
                budget_ -= rest;
            }
            const std::size_t at = out.text.size();
            out.text.append(src_ + p, q - p);
            for (std::size_t i = at; i < out.text.size(); ++i) {
                out.text[i] = kCharacterClasses[static_cast<unsigned char>(out.text[i])].copyAs;
            }
            p = q;
            continue;
        }
        const unsigned char next = p + 1 < end ? src_[p + 1] : 0;
        if (c == '/' && next == '/') {
            while (p < end && src_[p] != '\n') ++p;
            continue;
        }
        if (c == '/' && next == '*') {
            p += 2;
            while (p < end && !(src_[p] == '*' && p + 1 < end && src_[p + 1] == '/')) {
                if (src_[p] == '\n') out.lines.push_back({p + 1, out.text.size()});
                ++p;
            }
            p = p < end ? p + 2 : end;
            continue;
        }
        if (c == '$' && constant(p, end, out)) continue;
        if (c == '\n') out.lines.push_back({p + 1, out.text.size()});
        if (isBlank(c)) {
            out.text += ' ';
            ++p;
            continue;
        }
        if (c == '(' || c == ')') {
            if (c == '(') ++depth;
            if (c == ')' && depth > 0) --depth;
            out.text += char(c);
            ++p;
            continue;
        }
        if (c == ';' && depth > 0) {
            // Inside parentheses `;` separates expressions, but only when an
            // operand follows; `(a; -b)` means `(a -b)`.
            const std::size_t q = skipBlanksAndComments(p + 1, end);
            const unsigned char n = q < end ? src_[q] : 0;
            const bool operand = isAlnum(n) || n == '!' || n == '$' || n == '(' || n == '_';
            out.text += operand ? '%' : ' ';
            ++p;
            continue;
        }
        if (!isAlnum(c)) {
            if (const OperatorRow* row = match(p, end)) {
                p = apply(*row, p, end, out, nesting);
                continue;
            }
        }
        out.text += char(c);
        ++p;
    }
}

}  // namespace

RewriteResult rewriteExpr(const char* source, std::size_t length) {
    RewriteResult result;
    Rewriter rewriter(source, length);
    Piece piece;
    rewriter.rewrite(0, length, piece, 0);
    if (rewriter.aborted()) {
        result.tooDeep = true;
        result.tooDeepAt = piece.text.size();
    }
    result.text = std::move(piece.text);
    result.lines = std::move(piece.lines);
    return result;
}

}  // namespace vortelle

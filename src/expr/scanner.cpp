// Tokens by longest match; between patterns of equal length the earlier one
// in this list wins:
//   1  [0-9A-Fa-f]+[Hh]            hexadecimal (a name when it starts with a letter)
//   2  [0-9]+                      decimal, saturating at 2^31 - 1
//   3  [0-9]+[Dd]                  decimal
//   4  [0-9]*\.[0-9]*([Ee][0-9]*)? real; an exponent sign is not part of it
//   5  [A-Za-z_][A-Za-z0-9_]*      identifier
//   6  + - * / % & | ( ) = , ;
// Blanks and tabs are skipped.
#include "expr/scanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "expr/expr_context.h"

namespace vortelle {

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(unsigned char c) { return isDigit(c) || isAlpha(c) || c == '_'; }
bool isHexDigit(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

struct Alias {
    const char* name;
    const char* builtin;
};
constexpr Alias kAliases[] = {
    {"if", "_if"},       {"bnot", "_not"},      {"assign", "_set"},
    {"equal", "_equal"}, {"below", "_below"},   {"above", "_above"},
    {"megabuf", "_mem"}, {"gmegabuf", "_gmem"}, {"int", "floor"},
};

// Digits with one `.` and at most 15 digits in all: the digits as an integer
// are exact in a double, and so is the power of ten, so one division gives
// the correctly rounded value, the same that from_chars finds the long way.
bool shortDecimal(const char* text, std::size_t length, double& value) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::uint64_t digits = 0;
    int count = 0;
    int fraction = -1;  // digits after the point, -1 before it
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        if (c == '.') {
            if (fraction >= 0) return false;
            fraction = 0;
        } else if (isDigit(c)) {
            if (++count > 15) return false;
            digits = digits * 10 + (c - '0');
            if (fraction >= 0) ++fraction;
        } else {
            return false;
        }
    }
    if (count == 0) return false;
    value = double(digits) / kPowersOfTen[fraction > 0 ? fraction : 0];
    return true;
}

// For a real out of the double range (digits, one `.`, an optional exponent
// without sign): whether it is too large rather than too small. Out of range
// means a decimal exponent of the first significant digit beyond +-307, so
// its sign decides.
bool overflows(const char* text, std::size_t length) {
    std::size_t i = 0;
    long long integerDigits = 0;  // from the first significant one on
    for (; i < length && isDigit(text[i]); ++i) {
        if (integerDigits > 0 || text[i] != '0') ++integerDigits;
    }
    long long leadingZeros = 0;  // after the point, before the first significant digit
    bool significant = integerDigits > 0;
    if (i < length && text[i] == '.') {
        for (++i; i < length && isDigit(text[i]); ++i) {
            if (!significant && text[i] == '0') {
                ++leadingZeros;
            } else {
                significant = true;
            }
        }
    }
    if (!significant) return false;
    long long exponent = 0;
    for (++i; i < length; ++i) {  // past the `e`
        exponent = std::min(exponent * 10 + (text[i] - '0'), 1LL << 40);
    }
    const long long firstDigit = integerDigits > 0 ? integerDigits - 1 : -(leadingZeros + 1);
    return firstDigit + exponent > 0;
}

bool isSymbol(unsigned char c) {
    switch (c) {
        case '+':
        case '-':
        case '*':
        case '/':
        case '%':
        case '&':
        case '|':
        case '(':
        case ')':
        case '=':
        case ',':
        case ';':
            return true;
        default:
            return false;
    }
}

bool isRegisterName(const char* name, std::size_t length) {
    return length == 5 && lower(name[0]) == 'r' && lower(name[1]) == 'e' && lower(name[2]) == 'g' &&
           isDigit(name[3]) && isDigit(name[4]);
}

// Every name a call may use, folded to lower case, aliases first so that they
// win over a built-in of the same name.
struct CallName {
    char folded[ExprContext::kNameLength];
    std::size_t length;
    ExprOp op;
};
constexpr std::size_t kAliasCount = sizeof(kAliases) / sizeof(kAliases[0]);
constexpr std::size_t kCallNameCapacity = kAliasCount + std::size_t(ExprOp::count);

struct CallNames {
    CallName names[kCallNameCapacity];
    std::size_t count = 0;
    // After sorting by length: the names of length n are [byLength[n], byLength[n + 1]).
    std::size_t byLength[ExprContext::kNameLength + 2] = {};
};

bool sameFolded(const char* name, std::size_t length, const CallName& entry) {
    if (entry.length != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (lower(name[i]) != static_cast<unsigned char>(entry.folded[i])) return false;
    }
    return true;
}

ExprOp lookupBuiltin(const CallNames& table, const char* name, std::size_t length) {
    for (std::size_t i = 0; i < table.count; ++i) {
        if (sameFolded(name, length, table.names[i])) return table.names[i].op;
    }
    return ExprOp::cell;
}

// The same answer as lookupBuiltin, looking only at names of the right length.
ExprOp lookupBuiltinByLength(const CallNames& table, const char* name, std::size_t length) {
    if (length > std::size_t(ExprContext::kNameLength)) return ExprOp::cell;
    for (std::size_t i = table.byLength[length]; i < table.byLength[length + 1]; ++i) {
        if (sameFolded(name, length, table.names[i])) return table.names[i].op;
    }
    return ExprOp::cell;
}

void addCallName(CallNames& table, const char* name, ExprOp op) {
    const std::size_t length = std::strlen(name);
    if (length > std::size_t(ExprContext::kNameLength)) return;  // none is this long
    CallName& entry = table.names[table.count++];
    for (std::size_t i = 0; i < length; ++i) entry.folded[i] = char(lower(name[i]));
    entry.length = length;
    entry.op = op;
}

const CallNames& callNames() {
    static const CallNames table = [] {
        CallNames builtins;
        for (std::size_t i = 0; i < std::size_t(ExprOp::count); ++i) {
            if (kExprOpInfo[i].isBuiltin) addCallName(builtins, kExprOpInfo[i].name, ExprOp(i));
        }
        CallNames all;
        for (const Alias& alias : kAliases) {
            addCallName(all, alias.name,
                        lookupBuiltin(builtins, alias.builtin, std::strlen(alias.builtin)));
        }
        for (std::size_t i = 0; i < builtins.count; ++i) all.names[all.count++] = builtins.names[i];
        // Stable, so an alias still comes before a built-in of its name.
        std::stable_sort(all.names, all.names + all.count,
                         [](const CallName& a, const CallName& b) { return a.length < b.length; });
        std::size_t next = 0;
        for (std::size_t n = 0; n <= std::size_t(ExprContext::kNameLength) + 1; ++n) {
            while (next < all.count && all.names[next].length < n) ++next;
            all.byLength[n] = next;
        }
        return all;
    }();
    return table;
}

}  // namespace

ExprOp findBuiltin(const char* name, std::size_t length) {
    return lookupBuiltinByLength(callNames(), name, length);
}

Token Scanner::identifier(std::size_t begin, std::size_t end) {
    Token token;
    token.length = end - begin;
    const char* name = text_ + begin;
    const std::size_t length = end - begin;
    token.kind = TokenKind::identifier;
    if (isRegisterName(name, length)) {
        token.cell = exprRegisters() + (name[3] - '0') * 10 + (name[4] - '0');
        return token;
    }
    if (double* cell = context_.findVariable(name, length)) {
        token.cell = cell;
        return token;
    }
    const ExprOp op = findBuiltin(name, length);
    if (op != ExprOp::cell) {
        token.kind = TokenKind::function;
        token.op = op;
        return token;
    }
    token.cell = context_.variable(name, length);
    return token;
}

Token Scanner::next() {
    while (pos_ < length_ && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    Token token;
    if (pos_ >= length_) return token;
    auto at = [&](std::size_t i) -> unsigned char { return i < length_ ? text_[i] : 0; };
    const std::size_t p = pos_;
    const unsigned char c = at(p);

    if (isAlpha(c) || c == '_') {
        std::size_t q = p;
        while (isNameChar(at(q))) ++q;
        pos_ = q;
        return identifier(p, q);
    }
    if (isSymbol(c)) {
        token.kind = TokenKind::symbol;
        token.symbol = char(c);
        token.length = 1;
        pos_ = p + 1;
        return token;
    }

    // Candidate lengths of the number patterns, in pattern order.
    std::size_t hex = p;
    while (isHexDigit(at(hex))) ++hex;
    const std::size_t hexLength = (hex > p && (at(hex) | 0x20) == 'h') ? hex - p + 1 : 0;
    std::size_t digits = p;
    while (isDigit(at(digits))) ++digits;
    const std::size_t decimalLength = digits - p;
    const std::size_t suffixedLength =
        (decimalLength > 0 && (at(digits) | 0x20) == 'd') ? decimalLength + 1 : 0;
    std::size_t realLength = 0;
    std::size_t mantissaEnd = 0;
    if (at(digits) == '.') {
        std::size_t q = digits + 1;
        while (isDigit(at(q))) ++q;
        mantissaEnd = q;
        if ((at(q) | 0x20) == 'e') {
            ++q;
            while (isDigit(at(q))) ++q;
        }
        realLength = q - p;
    }
    const std::size_t lengths[] = {hexLength, decimalLength, suffixedLength, realLength};
    int best = -1;
    std::size_t bestLength = 0;
    for (int i = 0; i < 4; ++i) {
        if (lengths[i] > bestLength) {
            best = i;
            bestLength = lengths[i];
        }
    }
    if (best < 0) {
        // No pattern accepts this character: a zero value, nothing consumed.
        token.kind = TokenKind::value;
        return token;
    }
    token.kind = TokenKind::value;
    token.length = bestLength;
    pos_ = p + bestLength;
    if (best == 0) {
        std::uint32_t value = 0;
        for (std::size_t q = p; q + 1 < p + bestLength; ++q) {
            const unsigned char h = at(q);
            value = value * 16 + std::uint32_t(isDigit(h) ? h - '0' : lower(h) - 'a' + 10);
        }
        token.value = double(std::int32_t(value));
    } else if (best == 1 || best == 2) {
        long long value = 0;
        for (std::size_t q = p; q < digits; ++q) {
            value = value * 10 + (at(q) - '0');
            if (value > 2147483647) value = 2147483647;
        }
        token.value = double(value);
    } else {
        // from_chars takes the exponent only with digits; "1.5e" is 1.5, "." is 0.
        double value = 0.0;
        std::size_t end = p + bestLength;
        if (end == mantissaEnd + 1) end = mantissaEnd;
        if (end == mantissaEnd && shortDecimal(text_ + p, end - p, value)) {
            // done
        } else if (end > p + 1 || isDigit(at(p))) {
            const std::from_chars_result result = std::from_chars(text_ + p, text_ + end, value);
            if (result.ec == std::errc::result_out_of_range) {
                // As atof: overflow gives infinity, underflow 0.
                value = overflows(text_ + p, end - p) ? HUGE_VAL : 0.0;
            }
        }
        token.value = value;
    }
    return token;
}

}  // namespace vortelle

// The scanner: number literal forms by longest match, identifier resolution
// and what it does with characters no pattern accepts.
#include "expr/scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "expr/expr_context.h"

namespace vortelle {
namespace {

// Token kinds and values as a compact string: v<value> i<name> f<builtin> s<char>.
std::string scan(ExprContext& context, const char* text) {
    Scanner scanner(context, text, std::strlen(text));
    std::string out;
    for (int i = 0; i < 8; ++i) {
        const Token token = scanner.next();
        if (token.kind == TokenKind::end) break;
        if (!out.empty()) out += ' ';
        char part[64];
        switch (token.kind) {
            case TokenKind::value:
                std::snprintf(part, sizeof part, "v%.17g/%zu", token.value, token.length);
                break;
            case TokenKind::identifier:
                std::snprintf(part, sizeof part, "i%zu", token.length);
                break;
            case TokenKind::function:
                std::snprintf(part, sizeof part, "f%s", exprOpInfo(token.op).name);
                break;
            default:
                std::snprintf(part, sizeof part, "s%c", token.symbol);
                break;
        }
        out += part;
    }
    return out;
}

TEST(Scanner, NumberLiteralsByLongestMatch) {
    struct Case {
        const char* text;
        const char* tokens;
    };
    const Case cases[] = {
        {"42", "v42/2"},
        {"0FFh", "v255/4"},
        {"0ffH", "v255/4"},
        {"0FFFFFFFFh", "v-1/10"},
        {"1FFFFFFFFh", "v-1/10"},  // bits above 32 are lost
        {"0Dh", "v13/3"},
        {"0D", "v0/2"},
        {"10d", "v10/3"},
        {"99999999999", "v2147483647/11"},
        {"1.5e3", "v1500/5"},
        {"1.e5", "v100000/4"},
        {".5", "v0.5/2"},
        {"0.3", "v0.29999999999999999/3"},  // correctly rounded, not 3 * 0.1
        {"9.87654321098765", "v9.8765432109876503/16"},
        {"123456789012.345", "v123456789012.345/16"},
        {"0.1234567890123456", "v0.12345678901234559/18"},
        {"000000000000000.5", "v0.5/17"},
        {"3.", "v3/2"},
        {".", "v0/1"},
        {"1.5e", "v1.5/4"},
        {"1.5e-3", "v1.5/4 s- v3/1"},
        // Beyond the double range: infinity as atof gives, wherever the digits are.
        {"1.e309", "vinf/6"},
        {".5e309", "vinf/6"},
        {"0.1e310", "vinf/7"},
        {"0.000e999", "v0/9"},
        {"1e5", "v1/1 i2"},
        {"1e5h", "v485/4"},
        {"FFh", "i3"},
        {"abh", "i3"},
        {"_x1 y_2", "i3 i3"},
        {"a+b", "i1 s+ i1"},
        {"(1,2);", "s( v1/1 s, v2/1 s) s;"},
        {" \t 7 ", "v7/1"},
    };
    for (const Case& c : cases) {
        ExprContext context;
        EXPECT_EQ(scan(context, c.text), c.tokens) << "text: " << c.text;
    }

    // Below the double range: 0, also with an exponent that brings it closer.
    const std::string tiny = "0." + std::string(400, '0') + "1e50";
    ExprContext context;
    EXPECT_EQ(scan(context, tiny.c_str()), "v0/" + std::to_string(tiny.size()));
}

TEST(Scanner, UnknownCharacterYieldsZeroWithoutConsumingIt) {
    ExprContext context;
    EXPECT_EQ(scan(context, "#"), "v0/0 v0/0 v0/0 v0/0 v0/0 v0/0 v0/0 v0/0");
    EXPECT_EQ(scan(context, "1 ? 2").substr(0, 14), "v1/1 v0/0 v0/0");
}

TEST(Scanner, ResolvesRegistersVariablesAliasesAndBuiltins) {
    ExprContext context;
    EXPECT_EQ(scan(context, "sin SIN if bnot assign equal below above"),
              "fsin fsin f_if f_not f_set f_equal f_below f_above");
    EXPECT_EQ(scan(context, "int _mem memcpy while exec3 megabuf GMEGABUF"),
              "ffloor f_mem fmemcpy fwhile fexec3 f_mem f_gmem");
    EXPECT_EQ(context.variableCount(), 0u);

    Scanner registers(context, "reg05 REG99", 11);
    EXPECT_EQ(registers.next().cell, exprRegisters() + 5);
    EXPECT_EQ(registers.next().cell, exprRegisters() + 99);
    EXPECT_EQ(context.variableCount(), 0u);

    // reg5 and reg100 are ordinary names; an unknown name is created at once.
    EXPECT_EQ(scan(context, "reg5 reg100 sinx"), "i4 i6 i4");
    ASSERT_EQ(context.variableCount(), 3u);
    EXPECT_EQ(context.variableName(0), "reg5");
    EXPECT_EQ(context.variableName(2), "sinx");

    // A variable hides the function of the same name.
    double* sin = context.registerVariable("Sin");
    Scanner hidden(context, "sin", 3);
    const Token token = hidden.next();
    EXPECT_EQ(token.kind, TokenKind::identifier);
    EXPECT_EQ(token.cell, sin);
}

}  // namespace
}  // namespace vortelle

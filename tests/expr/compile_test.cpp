// Compiling: what fails, the error text and its line numbers, the limits,
// and text that must never crash or hang the compiler.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "expr/tree.h"
#include "expr_test_support.h"

namespace vortelle {
namespace {

// A null result alone does not mean failure. Text without any statement also yields no code, and
// only the empty error text tells the two apart.
TEST(Compile, EmptyProgramsGiveNoCodeAndNoError) {
    for (const char* text : {"", ";", ";;  ;", " \n\t ", "/* only */ // comments", "; /* */ ;"}) {
        ExprContext context;
        EXPECT_FALSE(context.compile(text)) << "'" << text << "'";
        EXPECT_EQ(context.errorText(), "") << "'" << text << "'";
    }
    ExprContext context;
    // A null pointer is accepted and treated like empty text.
    EXPECT_FALSE(context.compile(nullptr));
    EXPECT_EQ(context.errorText(), "");
}

TEST(Compile, SyntaxErrorsFail) {
    // Each entry is a complete program. Among them are wrong argument counts such as sin(1,2) and
    // loop(1), missing operands, unbalanced brackets, and 1e5, because numbers have no exponent
    // form here.
    const char* failing[] = {
        "2 3",    "sin 1", "sin(1,2)", "a,b",    ":",          "x = 1e5", "(",         ")",
        "sin()",  "x = ",  "a b = 1",  "f(1)",   "x = #",      "loop(1)", "_if(1, 2)", "x = (1",
        "x = 1)", "* 2",   "x = 1 +",  "a[1,2]", "exec3(1,2)", "x = ?",   "= 3",       "1 ,",
    };
    for (const char* text : failing) {
        ExprContext context;
        EXPECT_FALSE(context.compile(text)) << "'" << text << "' compiled";
        // rfind with position 0 can match only at the very start, so this checks the prefix
        // without searching the rest of the text.
        EXPECT_EQ(context.errorText().rfind("Around line ", 0), 0u) << text;
    }
}

// Beside the engine's text, tools learn what is wrong: the unexpected token
// or character, the unknown function, the count of arguments.
TEST(Compile, ErrorProblemSaysWhatIsWrong) {
    struct Case {
        const char* text;
        const char* problem;
    };
    const Case cases[] = {
        {"x = 2 3", "unexpected '3'"},
        {"y = 1; x = sinn(2)", "unknown function 'sinn'"},
        {"x = sin(1, 2)", "sin takes 1 argument"},
        {"x = atan2(1)", "atan2 takes 2 arguments"},
        {"x = sin 2", "sin needs '(' before '2'"},
        {"x = 2 #", "unexpected character '#'"},
        {"x = (2", "missing ')'"},
        {"* 2", "unexpected '*'"},
    };
    for (const Case& c : cases) {
        ExprContext context;
        EXPECT_FALSE(context.compile(c.text)) << c.text;
        EXPECT_EQ(context.errorProblem(), c.problem) << c.text;
        EXPECT_EQ(context.errorText().rfind("Around line ", 0), 0u) << c.text;
    }
}

TEST(Compile, ErrorTextNamesTheLineAndItsFirstCharacters) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"2 3", "Around line 0 '2 3'"},
        {"x = 1; y = 2 3", "Around line 0 'x = 1; y = 2 3'"},
        {"abcdefghij = klmnopqrstuvwxyz 1", "Around line 0 'abcdefghij = klmnopq'"},
        {"2 3\nx = 1", "Around line 1 '2 3'"},
        {"x = 1;\ny = 2;\nz = 2 3", "Around line 3 'z = 2 3'"},
        {"x = 1;\r\n2 3;\r\ny = 1", "Around line 2 '2 3;'"},
        {"x = 1;\n\n2 3;\ny = 1", "Around line 3 '2 3;'"},
        // line breaks inside a rewritten operand still count for later lines
        {"x = (1 +\n2);\nz = 2 3", "Around line 3 'z = 2 3'"},
        {"/* a\nb */ x = 1;\nq = sin 1", "Around line 3 'q = sin 1'"},
        // ... also where the pass drops the blanks that held them
        {"x = c ?\n a : b;\ngmem[\n];\nq = 2 3", "Around line 5 'q = 2 3'"},
        {"x = 1;\ngmem[0] = 3;\nbuf[\n0] = 1; y = 2 3", "Around line 4 '0] = 1; y = 2 3'"},
    };
    for (const Case& c : cases) {
        ExprContext context;
        EXPECT_FALSE(context.compile(c.text));
        EXPECT_EQ(context.errorText(), c.error) << "text: " << c.text;
    }
}

// The statements before and after the bad one are valid, yet no partial program is returned.
TEST(Compile, AFailingStatementFailsTheWholeProgram) {
    ExprContext context;
    EXPECT_FALSE(context.compile("x = 1; y = 2; 2 3; z = 3"));
    EXPECT_FALSE(context.errorText().empty());
    // The next compile clears the error.
    EXPECT_TRUE(context.compile("x = 1"));
    EXPECT_EQ(context.errorText(), "");
}

TEST(Compile, StatementLimits) {
    // A sum of n terms has n - 1 additions, and each addition is one node. So 2029 terms reach the
    // limit of 2,028 exactly and 2030 terms exceed it by one.
    auto sum = [](int terms) {
        std::string text = "1";
        for (int i = 1; i < terms; ++i) text += "+1";
        return text;
    };
    ExprContext context;
    EXPECT_TRUE(context.compile(sum(2029).c_str()));   // 2,028 nodes
    EXPECT_FALSE(context.compile(sum(2030).c_str()));  // 2,029 nodes
    EXPECT_FALSE(context.errorText().empty());
    // The limit is per statement.
    EXPECT_TRUE(context.compile((sum(2029) + ";" + sum(2029)).c_str()));

    // Brackets around a single constant add depth but no operations, so this tests a limit
    // separate from the node count. The two calls only bracket it: 4000 levels must work and 6000
    // must fail.
    auto nested = [](int depth) {
        return std::string(std::size_t(depth), '(') + "1" + std::string(std::size_t(depth), ')');
    };
    EXPECT_TRUE(context.compile(nested(4000).c_str()));
    EXPECT_FALSE(context.compile(nested(6000).c_str()));
}

TEST(Compile, ScratchAreaHoldsTheLargestStatementPlus64) {
    ExprContext context;
    std::unique_ptr<ExprCode> code = context.compile("x = 1 + 2 * 3; y = sin(x)");
    ASSERT_TRUE(code);
    // The tree belongs to the code object, so this reference is valid only while code is alive.
    const ExprTree& tree = code->tree();
    ASSERT_EQ(tree.statements.size(), 2u);
    // Assignments and functions count, constants and variables do not: the first statement has +,
    // * and =, the second sin and =. The scratch area is sized for the larger one, 3 + 64 = 67
    // cells, not for their sum.
    EXPECT_EQ(tree.statements[0].operationCount, 3);
    EXPECT_EQ(tree.statements[1].operationCount, 2);
    EXPECT_EQ(tree.scratch.size, 3u + 64u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tree.scratch.cells.get()) % 32, 0u);
    EXPECT_NE(dumpExprTree(tree).find("sin"), std::string::npos);
}

// Deterministic garbage: compiling must end with code or an error, and the
// code must run.
TEST(Compile, HostileTextNeverCrashesOrHangs) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // Unsigned overflow wraps by definition, so the sequence is the same on every platform.
        // Only the top eight bits are used, as the low bits of such a generator repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    const char alphabet[] = "ab1.;,()[]=+-*/%^!?:<>&|$'xX _\n\t#";
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int length = int(next() % 200) + 1;
        for (int i = 0; i < length; ++i) {
            // Odd rounds draw any byte from 1 to 255; zero is left out because it would end the C
            // string early. Even rounds use the alphabet, whose characters form valid fragments
            // far more often; the - 1 skips its terminating zero.
            text += round % 2 ? char(next() % 255 + 1) : alphabet[next() % (sizeof alphabet - 1)];
        }
        ExprContext context;
        std::unique_ptr<ExprCode> code = context.compile(text.c_str());
        if (code) {
            code->run();
        } else {
            // Failing is as acceptable as compiling, but the message must stay within 255
            // characters even for arbitrary bytes.
            EXPECT_LE(context.errorText().size(), 255u);
        }
    }

    // Very long runs of one token or pair strain recursion depth and any step that rescans or
    // rewrites the text, where quadratic work would show as a hang.
    const std::string big[] = {
        std::string(1 << 20, '('),
        std::string(1 << 20, ')'),
        std::string(1 << 20, '='),
        std::string(1 << 20, '?'),
        std::string(1 << 20, '!'),
        std::string(1 << 20, '['),
        [] {
            std::string s;
            for (int i = 0; i < 200000; ++i) s += ")=";
            return s;
        }(),
        [] {
            std::string s;
            for (int i = 0; i < 100000; ++i) s += "a<";
            return s;
        }(),
        "/* never closed",
        "x = 1; /* never closed",
        std::string(100, 'q') + " = 1",
        std::string(100000, '9') + ".5",
    };
    for (const std::string& text : big) {
        ExprContext context;
        // Nothing is asserted about the outcome. The test passes when compile and, where there is
        // code, run both return.
        std::unique_ptr<ExprCode> code = context.compile(text.c_str());
        if (code) code->run();
    }
}

}  // namespace
}  // namespace vortelle

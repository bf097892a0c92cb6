// The rewriting pass: operators become calls, and how far each reaches for
// its operands decides grouping and precedence.
#include "expr/rewrite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vortelle {
namespace {

// Only the text is kept; tests that need the line table or the `tooDeep` flag call rewriteExpr
// themselves.
std::string rewrite(const char* source) { return rewriteExpr(source, std::strlen(source)).text; }

// Removing spaces alone is enough, because the pass has already turned tabs and line breaks into
// blanks.
std::string withoutBlanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

struct RewriteCase {
    const char* source;
    const char* rewritten;  // compared with blanks removed
};

// Several groupings differ from C and are pinned here on purpose of keeping programs' meaning: `a
// || b && c` becomes `_and(_or(a,b),c)`, `a < b == c` becomes `_below(a,_equal(b,c))`, and in `a +
// b = c` the assignment takes only `b`.
TEST(Rewrite, OperatorsBecomeCallsGroupedByTheirOperandClasses) {
    // Inside parentheses `;` becomes `%`, the sequence operator the parser sees, but it disappears
    // before a sign: `(a; -b)` turns into the subtraction `(a-b)`. At the top level it stays a
    // statement separator. Unknown constants such as `$q` pass through unchanged.
    const RewriteCase cases[] = {
        // every row of the operator table
        {"x += 1", "_addop(x,1)"},
        {"x -= 1", "_subop(x,1)"},
        {"x %= 2", "_modop(x,2)"},
        {"x |= 2", "_orop(x,2)"},
        {"x &= 2", "_andop(x,2)"},
        {"x /= 2", "_divop(x,2)"},
        {"x *= 2", "_mulop(x,2)"},
        {"x ^= 2", "_powop(x,2)"},
        {"a == b", "_equal(a,b)"},
        {"a <= b", "_beleq(a,b)"},
        {"a >= b", "_aboeq(a,b)"},
        {"a < b", "_below(a,b)"},
        {"a > b", "_above(a,b)"},
        {"a != b", "_noteq(a,b)"},
        {"a || b", "_or(a,b)"},
        {"a && b", "_and(a,b)"},
        {"a = b", "_set(a,b)"},
        {"a % b", "_mod(a,b)"},
        {"a ^ b", "pow(a,b)"},
        {"!a", "_not(a)"},
        {"c ? a : b", "_if(c,a,b)"},
        // single & | and the arithmetic operators stay for the parser
        {"a | b & c + d - e * f / g", "a|b&c+d-e*f/g"},
        // grouping that programs rely on
        {"a = b == c", "_set(a,_equal(b,c))"},
        {"a == b ? c : d", "_if(_equal(a,b),c,d)"},
        {"a + b = c", "a+_set(b,c)"},
        {"a % b % c", "_mod(_mod(a,b),c)"},
        {"a^b^c", "pow(pow(a,b),c)"},
        {"a = b = c + 1", "_set(a,_set(b,c+1))"},
        {"x = c ? 1 : 2", "_set(x,_if(c,1,2))"},
        {"a + b < c * d", "_below(a+b,c*d)"},
        {"a < b && c < d", "_and(_below(a,b),_below(c,d))"},
        {"a < b < c", "_below(a,_below(b,c))"},
        {"a < b == c", "_below(a,_equal(b,c))"},
        {"a || b && c", "_and(_or(a,b),c)"},
        {"!a && b", "_and(_not(a),b)"},
        {"!x^2", "pow(_not(x),2)"},
        {"-x^2", "-pow(x,2)"},
        {"x^-2", "pow(x,-2)"},
        {"x^sin(y)*2", "pow(x,sin(y))*2"},
        {"a ? b : c ? d : e", "_if(a,b,_if(c,d,e))"},
        {"a ? b ? c : d : e", "_if(a,_if(b,c,d),e)"},
        {"c ? a", "_if(c,a,0)"},
        {"c ? : b", "_if(c,0,b)"},
        {"f(a, b = 1, c)", "f(a,_set(b,1),c)"},
        {"(x = 1) + y", "(_set(x,1))+y"},
        // `;` inside parentheses
        {"loop(3, a += 1; b += 2)", "loop(3,_addop(a,1)%_addop(b,2))"},
        {"(a; -b)", "(a-b)"},
        {"(a; )", "(a)"},
        {"(a; $PI)", "(a%3.141592653589793)"},
        {"(a; /* c */ b)", "(a%b)"},
        {"a; b", "a;b"},
        // indexing
        {"buf[i+1]", "_mem((buf)+(i+1))"},
        {"buf[0]", "_mem(buf)"},
        {"buf[]", "_mem(buf)"},
        {"x[0] = 5", "_set(_mem(x),5)"},
        {"x[i] = 5", "_set(_mem((x)+(i)),5)"},
        {"y = x[i]", "_set(y,_mem((x)+(i)))"},
        {"gmem[i]", "_gmem(i)"},
        {"GMem[3] = 1", "_set(_gmem(3),1)"},
        {"gmem[]", "_gmem(0)"},
        {"gmemx[1]", "_mem((gmemx)+(1))"},
        {"a[b[1]]", "_mem((a)+(_mem((b)+(1))))"},
        // constants
        {"$PI*2", "3.141592653589793*2"},
        {"$pi", "3.141592653589793"},
        {"$x1F", "31"},
        {"$X0x10", "16"},
        {"$xFFFFFFFFFF", "4294967295"},
        {"$'A'", "65"},
        {"$e", "2.71828183"},
        {"$pHi", "1.61803399"},
        {"$q", "$q"},
        {"$x", "$x"},
        // comments and white space
        {"a /* x = 1 */ + b // c = 2", "a+b"},
        {"a\t+\nb", "a+b"},
        {"/* unterminated a = 1", ""},
        {"a // to the end", "a"},
    };
    for (const RewriteCase& c : cases) {
        EXPECT_EQ(withoutBlanks(rewrite(c.source)), c.rewritten) << "source: " << c.source;
    }
}

// The texts are compared exactly here. The left operand keeps the blank before its operator, hence
// `x ,`, while the blanks in front of the branches of `?:` are dropped. A tab or a line break
// comes out as one blank.
TEST(Rewrite, KeepsBlanksOfTheOperands) {
    EXPECT_EQ(rewrite("x += 1"), "_addop(x , 1)");
    EXPECT_EQ(rewrite("a\tb\n"), "a b ");
    EXPECT_EQ(rewrite("c ?  a :  b"), "_if(c ,a ,b)");
}

// A `source` offset is that of the first character after the break: the newlines stand at 8, 12
// and 17, so 9, 13 and 18 are expected. The third one lies inside a comment and is recorded all
// the same.
TEST(Rewrite, RecordsLineBreaksAsWholeTextOffsets) {
    const char* source = "a = (1 +\n2);\n/* x\n */ b = 3";
    const RewriteResult result = rewriteExpr(source, std::strlen(source));
    // This has to be an ASSERT, since the lines below index three entries.
    ASSERT_EQ(result.lines.size(), 3u);
    // The first break lies inside the right operand of `=`; its pair still
    // points into the whole rewritten text.
    EXPECT_EQ(result.lines[0].source, 9u);
    // The `rewritten` offset points at the blank that took the place of the newline.
    EXPECT_EQ(result.text[result.lines[0].rewritten], ' ');
    EXPECT_EQ(result.text.substr(0, result.lines[0].rewritten), "_set(a , (1 +");
    EXPECT_EQ(result.lines[1].source, 13u);
    EXPECT_EQ(result.lines[2].source, 18u);
    // Equality is allowed because the comment between the two breaks leaves little or no text
    // behind.
    EXPECT_LE(result.lines[1].rewritten, result.lines[2].rewritten);
}

// Assignment nests to the right, so each `a=` adds one level: `a=a=1` becomes `_set(a,_set(a,1))`,
// two levels deep. Such a chain reaches any wanted depth with very little text.
TEST(Rewrite, BoundsNestingAndWorkOnHostileText) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "a=";
    EXPECT_TRUE(rewriteExpr(deep.data(), deep.size()).tooDeep);

    // As deep as a statement of the most nodes can nest, and one level more.
    for (const int depth : {kMaxRewriteDepth, kMaxRewriteDepth + 1}) {
        std::string chain;
        for (int i = 0; i < depth; ++i) chain += "a=";
        chain += "1";
        // This pins the limit from both sides: a chain of exactly kMaxRewriteDepth levels is
        // accepted, and one more level sets the flag.
        EXPECT_EQ(rewriteExpr(chain.data(), chain.size()).tooDeep, depth > kMaxRewriteDepth);
    }

    // Every operator here scans back over the whole text; the pass must end.
    std::string tangled;
    for (int i = 0; i < 200000; ++i) tangled += ")=";
    const RewriteResult result = rewriteExpr(tangled.data(), tangled.size());
    // Either result will do, a refusal or some text. What matters is that the call returns, and
    // that empty output never comes without the flag.
    EXPECT_TRUE(result.tooDeep || !result.text.empty());
}

}  // namespace
}  // namespace vortelle

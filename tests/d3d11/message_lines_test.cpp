// The platform compiler's messages keep the line they point at, in the platform's own
// form (which no compiler here writes) and in Wine's.
#include <gtest/gtest.h>

#include <string>

#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle::shader_compiler {
namespace {

TEST(PlatformMessages, EachLineKeepsTheSourceLineItPointsAt) {
    const struct {
        const char* log;
        int line;
        const char* text;
    } cases[] = {
        {"memory(12,5-9): error X3004: undeclared identifier 'x'", 12,
         "error X3004: undeclared identifier 'x'"},
        {"C:\\a (b)\\memory(4,1): warning X3206: implicit truncation", 4,
         "warning X3206: implicit truncation"},
        {"(7): error X3000: syntax error", 7, "error X3000: syntax error"},
        {"<anonymous>:3:8: E5005: Function \"foo\" is not defined.", 3,
         "E5005: Function \"foo\" is not defined."},
        {"C:\\shaders\\x.fx:21:2: W5300: Implicit truncation.", 21, "W5300: Implicit truncation."},
        {"compilation failed; no code produced", 0, "compilation failed; no code produced"},
    };
    for (const auto& c : cases) {
        const std::vector<Message> messages = parseMessages(c.log);
        ASSERT_EQ(messages.size(), 1u) << c.log;
        EXPECT_EQ(messages[0].line, c.line) << c.log;
        EXPECT_EQ(messages[0].text, c.text) << c.log;
    }
    EXPECT_EQ(parseMessages("a(1,1): error X1: one\r\n\r\nb(2,1): error X2: two\n").size(), 2u);
}

}  // namespace
}  // namespace vortelle::shader_compiler

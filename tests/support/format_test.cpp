// printf-style formatting: whole texts of any length, appended after what is
// there.
#include "support/format.h"

#include <gtest/gtest.h>

#include <string>

namespace vortelle {
namespace {

TEST(Format, KeepsWholeTextsAndAppends) {
    EXPECT_EQ(formatString("%d-%s %.2f", 7, "x", 0.5), "7-x 0.50");
    EXPECT_EQ(formatString("%s", ""), "");

    // Longer than the stack buffer, twice, after existing text.
    const std::string long1(700, 'a');
    const std::string long2(1500, 'b');
    std::string text = "head;";
    appendFormat(text, "%s|%d", long1.c_str(), 42);
    appendFormat(text, "%s", long2.c_str());
    EXPECT_EQ(text, "head;" + long1 + "|42" + long2);
    EXPECT_EQ(formatString("%s", long2.c_str()), long2);
}

}  // namespace
}  // namespace vortelle

// Reading the engine shader files: comment stripping of the include text, line
// separators and length limits of the shader files, and which files a missing
// include stops.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gpu/shader_sources.h"

namespace vortelle {
namespace {

namespace fs = std::filesystem;

// Checks the readers that turn shader files on disk into the texts the engine uses. Each fixture
// test writes small files into the data subfolder of its own temporary folder, reads them back and
// compares the exact bytes. Single-file readers are covered first, then the reader that takes a
// root folder and fills all the texts. Two tests skip the fixture: one strips strings in memory,
// the other reads the files in the source tree.
class ShaderSourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id plus test name keeps test processes running side by side out of each other's
        // folder.
        folder = fs::temp_directory_path() /
                 ("vortelle_shader_sources_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "data");
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string write(const std::string& name, const std::string& bytes) {
        fs::path p = folder / "data" / name;
        // Binary mode keeps CR and LF exactly as given. The temporary stream closes at the end of
        // this statement, so the bytes are written before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    fs::path folder;
};

TEST(StripComments, RemovesLineAndBlockCommentsAndKeepsLineBreaks) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Whichever marker opens first wins, quotes give no protection, and an unclosed block runs to
    // the end of the text. A line comment leaves its line break, while breaks inside a block go
    // with it.
    const Case cases[] = {
        {"/* a // b */ word", " word"},
        {"x; // note\r\ny;", "x; \r\ny;"},
        {"x; // note\ny; // last", "x; \ny; "},
        {"a /* one\ntwo */ b", "a  b"},
        {"a /* never closed\n b", "a "},
        {"a // not /* a block\nb */ c", "a \nb */ c"},
        {"s = \"http://x\";", "s = \"http:"},
        {"a / b * c", "a / b * c"},
        {"/**/x/***/y", "xy"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        stripComments(text);
        EXPECT_EQ(text, c.out) << "input: " << c.in;
    }
}

TEST_F(ShaderSourcesTest, IncludeTextIsStrippedAndEndsWithASpace) {
    std::string text;
    ASSERT_TRUE(readIncludeText(write("include.fx", "/* a // b */ word"), text));
    EXPECT_EQ(text, " word ");
    // Line breaks stay as they are in the file.
    ASSERT_TRUE(readIncludeText(write("include.fx", "a\r\nb // c\nd"), text));
    EXPECT_EQ(text, "a\r\nb \nd ");
}

TEST_F(ShaderSourcesTest, IncludeTextIsCutAt32760Bytes) {
    std::string text;
    ASSERT_TRUE(readIncludeText(write("include.fx", std::string(40000, 'x')), text));
    // The closing space comes on top of the limit, so 40000 bytes in give 32761 out.
    EXPECT_EQ(text, std::string(kIncludeTextLimit, 'x') + " ");
}

TEST_F(ShaderSourcesTest, ShaderLinesAreSeparatedBy0x01) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Literals are split after \x01 because a hex escape would swallow a following b or c as
    // another digit. Only CR followed by LF merges into one separator; LF followed by CR gives
    // two.
    const Case cases[] = {
        {"a\r\nb",
         "a\x01"
         "b "},
        {"a\nb\rc",
         "a\x01"
         "b\x01"
         "c "},
        {"a\r\n\r\nb\n",
         "a\x01\x01"
         "b\x01 "},
        {"a\n\rb",
         "a\x01\x01"
         "b "},
        {"a\r", "a\x01 "},
        {"", " "},
    };
    for (const Case& c : cases) {
        std::string text;
        ASSERT_TRUE(readShaderText(write("warp_ps.fx", c.in), text));
        EXPECT_EQ(text, c.out) << "input: " << ::testing::PrintToString(std::string(c.in));
    }
}

TEST_F(ShaderSourcesTest, ShaderFileIsCutAt32764StoredBytes) {
    std::string text;
    ASSERT_TRUE(readShaderText(write("warp_ps.fx", std::string(40000, 'y')), text));
    EXPECT_EQ(text, std::string(kShaderTextLimit, 'y') + " ");

    // A CR LF pair is one stored byte, so the cut counts separators once.
    std::string lines;
    while (lines.size() < 50000) lines += "ab\r\n";
    // 12500 lines of four bytes shrink to 37500 stored bytes, still above the limit, so the cut
    // must happen.
    ASSERT_TRUE(readShaderText(write("warp_ps.fx", lines), text));
    ASSERT_EQ(text.size(), kShaderTextLimit + 1);
    EXPECT_EQ(text.substr(0, 6),
              "ab\x01"
              "ab\x01");
    EXPECT_EQ(text.back(), ' ');
}

TEST_F(ShaderSourcesTest, MissingFilesLeaveEmptyTexts) {
    std::string text = "old";
    EXPECT_FALSE(readShaderText((folder / "data" / "none.fx").string(), text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(readIncludeText((folder / "data" / "none.fx").string(), text));
    EXPECT_EQ(text, "");
}

TEST_F(ShaderSourcesTest, MissingIncludeStopsTheOtherFiles) {
    write("warp_vs.fx", "vs");
    EngineShaderTexts texts;
    // A leftover value shows that a failed read also clears texts from an earlier one.
    texts.compPs = "stale";
    EXPECT_FALSE(readEngineShaderTexts(folder.string() + "/", texts));
    EXPECT_EQ(texts.warpVs, "");
    EXPECT_EQ(texts.compPs, "");

    // With the include present, every other file is optional.
    write("include.fx", "float4 _c0;");
    EXPECT_TRUE(readEngineShaderTexts(folder.string() + "/", texts));
    EXPECT_EQ(texts.include, "float4 _c0; ");
    EXPECT_EQ(texts.warpVs, "vs ");
    // A missing file stays fully empty, whereas an existing empty file reads as a single space.
    EXPECT_EQ(texts.blur2Ps, "");
}

TEST(EngineShaderFiles, AllEightAreShippedAndFitTheirLimits) {
    EngineShaderTexts texts;
    ASSERT_TRUE(readEngineShaderTexts(std::string(VORTELLE_SOURCE_DIR) + "/", texts));
    // Success above only vouches for the include, so a missing shader file shows up here as an
    // empty text. A file that was cut would have the limit plus one space and fail the upper
    // bound.
    for (const std::string* t : {&texts.warpVs, &texts.warpPs, &texts.compVs, &texts.compPs,
                                 &texts.blurVs, &texts.blur1Ps, &texts.blur2Ps}) {
        EXPECT_GT(t->size(), 10u);
        EXPECT_LE(t->size(), kShaderTextLimit);
    }
    EXPECT_EQ(texts.include.find("//"), std::string::npos);
    EXPECT_EQ(texts.include.find("/*"), std::string::npos);
}

}  // namespace
}  // namespace vortelle

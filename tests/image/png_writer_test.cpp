// PNG output: the float-to-byte conversion of rendered frames, a written file
// read back texel for texel, and the failures that must not look like success.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/image/png_writer.h"

namespace vortelle::image {
namespace {

// Checks the two steps that turn a rendered frame into a PNG: rgb8FromRgba32f makes bytes from
// float channels, and writePng stores them. The conversion is tested on edge values placed in red,
// while fixed green and blue would show swapped channels and an alpha of 0.25 would show up if it
// were multiplied in. The file tests share the PngFile fixture, which supplies a path and removes
// the file after each test. They read the output back through decodeImageFile and also look at the
// raw bytes.
TEST(PngWriter, FloatChannelsAreClampedAndRoundedAndAlphaDropped) {
    struct Case {
        float value;
        uint8_t byte;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{0.0f, 0},      {-0.5f, 0},    {nan, 0},     {-inf, 0},
                          {inf, 255},     {1.0f, 255},   {7.0f, 255},  {0.5f, 128},
                          {0.498f, 127},  {0.0019f, 0},  {0.0021f, 1}, {249.0f / 255.0f, 249},
                          {0.9981f, 255}, {0.9979f, 254}};
    for (const Case& c : cases) {
        const std::vector<float> rgba = {c.value, 0.0f, 1.0f, 0.25f};
        const std::vector<uint8_t> rgb = rgb8FromRgba32f(rgba);
        ASSERT_EQ(rgb.size(), 3u);
        EXPECT_EQ(rgb[0], c.byte) << c.value;
        EXPECT_EQ(rgb[1], 0);
        EXPECT_EQ(rgb[2], 255);
    }
}

class PngFile : public ::testing::Test {
  protected:
    // Runs even after a failed assertion. The result of remove is ignored because a test may leave
    // no file.
    void TearDown() override { std::remove(path_.c_str()); }
    // The process id keeps test processes that run at the same time from using the same file.
    std::string path_ =
        ::testing::TempDir() + "vortelle-png-" + std::to_string(::getpid()) + ".png";
};

TEST_F(PngFile, WrittenTexelsReadBackUnchangedAndTheBytesRepeat) {
    constexpr int w = 5, h = 3;
    std::vector<uint8_t> rgb(w * h * 3);
    // 37 is odd, so the 45 bytes all differ although they wrap at 256: byte 7 is 270 - 256 = 14. A
    // shifted or swapped texel cannot go unnoticed.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + 11);
    ASSERT_TRUE(writePng(path_, w, h, rgb));

    ImageData decoded;
    ASSERT_EQ(decodeImageFile(path_, decoded), ImageResult::ok);
    ASSERT_EQ(decoded.width, uint32_t(w));
    ASSERT_EQ(decoded.height, uint32_t(h));
    for (int i = 0; i < w * h; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(decoded.pixels[i * 4 + c], rgb[i * 3 + c]) << i;
        EXPECT_EQ(decoded.pixels[i * 4 + 3], 255);
    }

    // An 8-bit RGB file: bit depth 8 and colour type 2 in the header.
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    // The signature, chunk length, chunk type, width and height take 8 + 4 + 4 + 4 + 4 = 24 bytes,
    // so bit depth is byte 24 and colour type byte 25.
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[24], 8);
    EXPECT_EQ(bytes[25], 2);

    // Writing the same texels again must give the same bytes, so the file may hold nothing that
    // changes between runs, such as a time.
    ASSERT_TRUE(writePng(path_, w, h, rgb));
    file = std::fopen(path_.c_str(), "rb");
    std::vector<uint8_t> again(4096);
    again.resize(std::fread(again.data(), 1, again.size(), file));
    std::fclose(file);
    EXPECT_EQ(again, bytes);
}

TEST_F(PngFile, FailuresAreReported) {
    const std::vector<uint8_t> rgb(4 * 4 * 3, 9);
    EXPECT_FALSE(writePng(path_, 4, 5, rgb));  // fewer texels than the size needs
    EXPECT_FALSE(writePng(path_, 0, 4, {}));
    EXPECT_FALSE(writePng(path_ + ".missing/frame.png", 4, 4, rgb));
    // A full disk: every write fails.
    if (::access("/dev/full", W_OK) == 0) {
        // This device opens normally and fails on writing, so an error that shows up as late as
        // the flush or close has to be reported as well.
        EXPECT_FALSE(writePng("/dev/full", 4, 4, rgb));
    }
}

}  // namespace
}  // namespace vortelle::image

// The two-buffer read-back: copies come out oldest first and whole even after the texture
// was drawn over, a float texture reads as rounded, clamped bytes or as exact floats, and
// misuse fails without touching what is pending.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/gfx/gfx.h"

namespace vortelle::gfx {
namespace {

// Unequal sides, so that a mix-up of width and height cannot go unnoticed.
constexpr int kWidth = 6;
constexpr int kHeight = 4;

class PixelReading : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the device
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(device.valid()) << device.error(); }

    Texture target(Format format) {
        return device.makeTexture(
            {.width = kWidth, .height = kHeight, .format = format, .renderTarget = true});
    }
    // Leaves the texture bound as the render target.
    void clear(const Texture& texture, float r, float g, float b, float a) {
        const float rgba[4] = {r, g, b, a};
        device.context().setRenderTarget(&texture);
        device.context().clearRenderTarget(rgba);
    }

    // Belongs to the fixture, so it outlives the textures and readers that are locals of the test
    // bodies.
    Device device;
};

// Three pictures pass through two buffers. The first two are queued and a third copy is refused;
// handing out the first frees its buffer for the white picture, which then queues behind the
// second. The reads must therefore give first, second, white.
TEST_F(PixelReading, CopiesComeOutOldestFirstAndSurviveLaterDrawing) {
    Texture output = target(Format::rgba32f);
    PixelReader reader = device.makePixelReader({.width = kWidth, .height = kHeight});
    ASSERT_TRUE(reader.valid()) << device.error();
    // 6 x 4 texels of four bytes: 96.
    EXPECT_EQ(reader.frameBytes(), size_t(kWidth * kHeight * 4));
    Context& ctx = device.context();

    // A float picture read as bytes: clamped to 0..1 and rounded.
    clear(output, 0.5f, 1.5f, -1.0f, 1.0f);
    ASSERT_TRUE(ctx.beginRead(reader, output));
    clear(output, 0.0f, 0.25f, 1.0f, 0.0f);
    ASSERT_TRUE(ctx.beginRead(reader, output));
    EXPECT_EQ(reader.pending(), 2);
    // Both buffers are taken, so a third copy must wait for a hand-out.
    EXPECT_FALSE(ctx.beginRead(reader, output));
    // Overwrites the texture while both copies are pending; a reader that looked at the texture
    // only in finishRead would return white for both.
    clear(output, 1.0f, 1.0f, 1.0f, 1.0f);

    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ctx.finishRead(reader, pixels));
    ASSERT_EQ(pixels.size(), reader.frameBytes());
    for (int texel = 0; texel < kWidth * kHeight; ++texel) {
        // 0.5 x 255 is 127.5, rounded up to 128; 1.5 is clamped to 1 and gives 255, and -1 is
        // clamped to 0.
        ASSERT_EQ(pixels[texel * 4 + 0], 128) << texel;
        ASSERT_EQ(pixels[texel * 4 + 1], 255) << texel;
        ASSERT_EQ(pixels[texel * 4 + 2], 0) << texel;
        ASSERT_EQ(pixels[texel * 4 + 3], 255) << texel;
    }
    // Starts the white copy while the second is still pending, so the next finishRead must still
    // return the second: 0.25 x 255 is 63.75, which rounds to 64.
    ASSERT_TRUE(ctx.beginRead(reader, output));
    ASSERT_TRUE(ctx.finishRead(reader, pixels));
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 64);
    EXPECT_EQ(pixels[2], 255);
    EXPECT_EQ(pixels[3], 0);
    ASSERT_TRUE(ctx.finishRead(reader, pixels));
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(reader.pending(), 0);
    // With nothing pending the call fails instead of handing out the last picture again.
    EXPECT_FALSE(ctx.finishRead(reader, pixels));
    EXPECT_EQ(ctx.takeError(), 0u);
}

// A reader that takes a float texture and a byte texture in turn: copies of both kinds
// pending at once each come out as what was copied, in the reader's format.
TEST_F(PixelReading, CopiesOfBothFormatsInTurnComeOutAsCopied) {
    Texture floats = target(Format::rgba32f);
    Texture bytes = target(Format::rgba8);
    PixelReader reader = device.makePixelReader({.width = kWidth, .height = kHeight});
    ASSERT_TRUE(reader.valid()) << device.error();
    Context& ctx = device.context();
    std::vector<uint8_t> pixels;
    const struct {
        const Texture* texture;
        float red;
        uint8_t want;
    } copies[] = {{&floats, 2.0f, 255}, {&bytes, 0.0f, 0},   {&bytes, 0.5f, 128},
                  {&floats, 0.25f, 64}, {&floats, -1.0f, 0}, {&bytes, 1.0f, 255}};
    // Two pending at a time, so each buffer sees the format change.
    for (size_t i = 0; i < std::size(copies); ++i) {
        clear(*copies[i].texture, copies[i].red, 0, 0, 1);
        ASSERT_TRUE(ctx.beginRead(reader, *copies[i].texture)) << i;
        if (i == 0) continue;
        ASSERT_TRUE(ctx.finishRead(reader, pixels)) << i;
        EXPECT_EQ(pixels[0], copies[i - 1].want) << "copy " << i - 1;
        EXPECT_EQ(pixels.back(), 255) << "copy " << i - 1;
    }
    ASSERT_TRUE(ctx.finishRead(reader, pixels));
    EXPECT_EQ(pixels[0], copies[std::size(copies) - 1].want);
    EXPECT_EQ(ctx.takeError(), 0u);
}

TEST_F(PixelReading, RowsComeTopDownAndFloatsExactly) {
    // The top row red, the rest blue, uploaded as memory rows top-down.
    std::vector<float> texels(size_t(kWidth) * kHeight * 4, 0.0f);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            float* t = &texels[(size_t(y) * kWidth + x) * 4];
            // 0.8125 and 3.5 are exact in binary, so the whole picture can be compared with == and
            // no tolerance.
            t[0] = y == 0 ? 0.8125f : 0.0f;
            t[2] = y == 0 ? 0.0f : 3.5f;  // above 1 stays as it is in floats
            t[3] = 1.0f;
        }
    }
    const SubresourceData data[] = {{.data = texels.data()}};
    Texture picture = device.makeTexture({.width = kWidth,
                                          .height = kHeight,
                                          .format = Format::rgba32f,
                                          .renderTarget = true,
                                          .initialData = data});
    PixelReader reader =
        device.makePixelReader({.width = kWidth, .height = kHeight, .format = Format::rgba32f});
    ASSERT_TRUE(reader.valid()) << device.error();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(device.context().beginRead(reader, picture));
    ASSERT_TRUE(device.context().finishRead(reader, bytes));
    // Float pictures also come out as raw bytes: 96 floats make 384 bytes, copied into a float
    // vector before comparing.
    ASSERT_EQ(bytes.size(), texels.size() * sizeof(float));
    std::vector<float> read(texels.size());
    std::memcpy(read.data(), bytes.data(), bytes.size());
    EXPECT_EQ(read, texels);
}

// The object count taken first is the baseline for the whole test: refused readers must add
// nothing to it, and releasing everything must bring it back.
TEST_F(PixelReading, MisuseFailsAndReleaseLeavesNoBuffers) {
    const int before = device.liveObjectCount();
    EXPECT_FALSE(device.makePixelReader({.width = 0, .height = kHeight}).valid());
    EXPECT_FALSE(device.makePixelReader({.width = kWidth, .height = kHeight, .format = Format::bc1})
                     .valid());
    PixelReader reader = device.makePixelReader({.width = kWidth, .height = kHeight});
    ASSERT_TRUE(reader.valid());
    // Each buffer of the reader counts as one live object, and the two refused readers above have
    // left none.
    EXPECT_EQ(device.liveObjectCount(), before + PixelReader::kBuffers);

    Context& ctx = device.context();
    Texture smaller = device.makeTexture({.width = 3, .height = 3, .renderTarget = true});
    Texture depth = device.makeTexture({.width = kWidth,
                                        .height = kHeight,
                                        .format = Format::depth24Stencil8,
                                        .renderTarget = true});
    // A copy needs a texture that fits the reader: 3 x 3 does not match 6 x 4, a depth format is
    // no colour picture, and an empty Texture has nothing to read.
    EXPECT_FALSE(ctx.beginRead(reader, smaller));
    EXPECT_FALSE(ctx.beginRead(reader, depth));
    EXPECT_FALSE(ctx.beginRead(reader, Texture{}));
    EXPECT_EQ(reader.pending(), 0);

    // A moved reader keeps its pending copy; the moved-from one has none.
    Texture output = target(Format::rgba8);
    clear(output, 0.0f, 1.0f, 0.0f, 1.0f);
    ASSERT_TRUE(ctx.beginRead(reader, output));
    PixelReader moved = std::move(reader);
    std::vector<uint8_t> pixels;
    // The move took the pending copy along, so the old reader fails here and the green picture
    // comes from the new one.
    EXPECT_FALSE(ctx.finishRead(reader, pixels));
    ASSERT_TRUE(ctx.finishRead(moved, pixels));
    EXPECT_EQ(pixels[1], 255);

    ASSERT_TRUE(ctx.beginRead(moved, output));  // released with a copy pending
    // Releasing must delete the buffers even though their copy was never handed out.
    moved.reset();
    smaller.reset();
    depth.reset();
    output.reset();
    // The resets above are explicit because the locals' destructors would run only after this
    // check.
    EXPECT_EQ(device.liveObjectCount(), before);
}

}  // namespace
}  // namespace vortelle::gfx

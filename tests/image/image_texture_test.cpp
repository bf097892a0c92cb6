// Image files into device textures, probed by drawing every texel: each file
// kind becomes a texture of its own size holding its texels, compressed files
// stay compressed, volumes become 3-D textures, and bad files make nothing.
#include <gtest/gtest.h>

#include "draw_probe.h"
#include "image_files.h"
#include "platform/image/image_loader.h"

namespace vortelle::image {
namespace {

using test::RgbaPicture;

// Turns image data into textures on the probe device and compares what drawing them gives back.
// The file test encodes known patterns with convert and loads them by path; the volume test builds
// DDS bytes in memory and passes them through decodeDds and makeImageTexture. Both end in
// expectProbe, which checks the size first, so that indexing stays in range, and then stops at the
// first channel outside the tolerance. The bad-file test checks the result codes and that no
// texture is left behind.
void expectProbe(const gfx::Texture& texture, const std::vector<uint8_t>& want, int tolerance) {
    std::vector<uint8_t> got = test::probeTexels(texture);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_NEAR(got[i], want[i], tolerance) << "texel " << i / 4 << " channel " << i % 4;
    }
}

TEST(ImageTexture, EveryFileKindBecomesATextureOfItsSize) {
    ASSERT_TRUE(test::probeDevice().valid()) << test::probeDevice().error();
    test::ScratchFolder folder;
    // 12 x 8 texels are 3 x 2 whole blocks of 4 x 4, so no compressed block mixes two colours.
    // Alpha runs from 0 in block 0 to 85 in block 5. The opaque twin serves the two cases that
    // store no alpha.
    RgbaPicture blocks = test::blockPattern(12, 8, true);
    RgbaPicture opaque = test::blockPattern(12, 8, false);
    struct Case {
        const char* file;
        const RgbaPicture* picture;
        const char* options;
        gfx::Format format;
        int bits;
    } cases[] = {
        {"a.png", &blocks, "", gfx::Format::rgba8, 32},
        {"a.tga", &blocks, "-orient topleft", gfx::Format::rgba8, 32},
        {"a.bmp", &blocks, "", gfx::Format::rgba8, 32},
        {"a.jpg", &opaque, "-quality 100", gfx::Format::rgba8, 32},
        {"a.dds", &blocks, "-define dds:compression=none", gfx::Format::rgba8, 32},
        {"b.dds", &opaque, "-alpha off -define dds:compression=dxt1", gfx::Format::bc1, 4},
        {"c.DDS", &blocks, "-define dds:compression=dxt5", gfx::Format::bc3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = folder.file(c.file);
        // The "dds:" prefix tells convert the format without relying on the file extension. The
        // loader still gets the plain path, so a name with an upper-case extension has to load
        // too.
        std::string out = std::string(c.file) == "c.DDS" ? "dds:" + path : path;
        ASSERT_TRUE(test::convertPicture(*c.picture, folder.path(), c.options, out));
        LoadedImage loaded;
        ASSERT_EQ(loadImage(test::probeDevice(), path, loaded), ImageResult::ok);
        ASSERT_TRUE(loaded.texture.valid());
        EXPECT_EQ(loaded.texture.width(), 12);
        EXPECT_EQ(loaded.texture.height(), 8);
        EXPECT_EQ(loaded.width, 12u);
        EXPECT_EQ(loaded.depth, 1u);
        EXPECT_EQ(loaded.texture.format(), c.format);
        // BC1 packs 16 texels into 8 bytes, which is 4 bits per texel; BC3 uses 16 bytes, which is
        // 8.
        EXPECT_EQ(loaded.bitsPerTexel, c.bits);
        if (std::string(c.file) == "a.jpg") {
            // Lossy: the texture must hold what the decoder made of the file.
            ImageData decoded;
            ASSERT_EQ(decodeImageFile(path, decoded), ImageResult::ok);
            expectProbe(loaded.texture, decoded.pixels, 1);
        } else {
            expectProbe(loaded.texture, c.picture->texels, 1);
        }
    }
}

TEST(ImageTexture, VolumesBecome3dTextures) {
    // 4 x 4 x 2 texels, uncompressed: slice 0 counts up, slice 1 down.
    std::vector<uint8_t> data(4 * 4 * 2 * 4);
    for (size_t i = 0; i < data.size(); i += 4) {
        // Slice 0 is the first 64 bytes and gets red values 0 to 60; slice 1 starts at 255 - 64 =
        // 191 and falls to 131. The ranges do not overlap, so swapped or repeated slices are
        // noticed.
        uint8_t v = uint8_t(i < 64 ? i : 255 - i);
        data[i] = v, data[i + 1] = uint8_t(255 - v), data[i + 2] = 7, data[i + 3] = 255;
    }
    std::vector<uint8_t> file =
        test::makeDds({.width = 4, .height = 4, .depth = 2, .volume = true}, data);
    ImageData image;
    ASSERT_EQ(decodeDds(file.data(), file.size(), image), ImageResult::ok);
    LoadedImage loaded;
    ASSERT_EQ(makeImageTexture(test::probeDevice(), image, loaded), ImageResult::ok);
    EXPECT_EQ(loaded.texture.type(), gfx::TextureType::texture3d);
    EXPECT_EQ(loaded.depth, 2u);
    EXPECT_EQ(loaded.texture.depth(), 2);
    expectProbe(loaded.texture, data, 1);

    // The same as BC1 blocks: red over blue.
    std::vector<uint8_t> blocks = {0x00, 0xf8, 0x00, 0x00, 0, 0, 0, 0,
                                   0x1f, 0x00, 0x00, 0x00, 0, 0, 0, 0};
    // One 8-byte block per slice: the first colour is 0xf800 (red) or 0x001f (blue), low byte
    // first, and the zero index bits pick it for all 16 texels. volume stays false here, so the
    // third dimension has to come from the DX10 header.
    file = test::makeDds({.width = 4, .height = 4, .depth = 2, .dxgiFormat = 71, .dimension = 4},
                         blocks);
    // image and loaded still hold the first volume, so this also needs both calls to replace old
    // contents.
    ASSERT_EQ(decodeDds(file.data(), file.size(), image), ImageResult::ok);
    ASSERT_EQ(makeImageTexture(test::probeDevice(), image, loaded), ImageResult::ok);
    std::vector<uint8_t> want;
    for (int i = 0; i < 32; ++i) {
        bool red = i < 16;
        want.insert(want.end(), {uint8_t(red ? 255 : 0), 0, uint8_t(red ? 0 : 255), 255});
    }
    expectProbe(loaded.texture, want, 1);
}

TEST(ImageTexture, BadFilesMakeNoTexture) {
    test::ScratchFolder folder;
    test::writeBytes(folder.file("empty.png"), {});
    // The magic and two more bytes, far short of the 128 bytes that the magic and header take.
    test::writeBytes(folder.file("short.dds"), {'D', 'D', 'S', ' ', 124, 0});
    LoadedImage loaded;
    EXPECT_EQ(loadImage(test::probeDevice(), folder.file("empty.png"), loaded),
              ImageResult::badFile);
    EXPECT_FALSE(loaded.texture.valid());
    EXPECT_EQ(loadImage(test::probeDevice(), folder.file("short.dds"), loaded),
              ImageResult::badFile);
    // This file was not written, and the result must tell that apart from a file with bad
    // contents.
    EXPECT_EQ(loadImage(test::probeDevice(), folder.file("none.jpg"), loaded),
              ImageResult::notFound);
    EXPECT_FALSE(loaded.texture.valid());
}

}  // namespace
}  // namespace vortelle::image

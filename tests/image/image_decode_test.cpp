// Decoding image files on the CPU: every format the loaders take, made by
// ImageMagick or assembled byte by byte, checked texel by texel; bad files of
// every kind fail with badFile, and lack of memory is told apart from them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/large_png.h"
#include "common/sanitizers.h"
#include "image_files.h"
#include "platform/image/image.h"

namespace vortelle::image {
namespace {

using test::DdsLayout;
using test::RgbaPicture;
using test::ScratchFolder;

// Checks image decoding by comparing CPU pixels with pictures whose texels are known beforehand.
// Tests either write a file and decode it by path, or hand assembled bytes straight to the DDS or
// common decoder. The decoders may leave block-compressed data as it is, so expectTexels first
// runs expandToRgba8 and then compares sizes and channels within a tolerance. Its ASSERTs leave
// just this helper, so a calling test carries on after a mismatch. Failure tests check the exact
// result code, and the last test forks children with capped memory to provoke the out-of-memory
// code.
void expectTexels(const ImageData& image, const RgbaPicture& want, int tolerance,
                  bool checkAlpha = true) {
    ASSERT_EQ(image.width, uint32_t(want.width));
    ASSERT_EQ(image.height, uint32_t(want.height));
    ImageData rgba;
    ASSERT_EQ(expandToRgba8(image, rgba), ImageResult::ok);
    ASSERT_EQ(rgba.pixels.size(), want.texels.size());
    for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
            const uint8_t* got = &rgba.pixels[size_t(y * want.width + x) * 4];
            for (int c = 0; c < (checkAlpha ? 4 : 3); ++c) {
                ASSERT_NEAR(got[c], want.at(x, y)[c], tolerance)
                    << "texel " << x << "," << y << " channel " << c;
            }
        }
    }
}

// Round trips through formats that lose nothing, so the tolerance is 0. In a 24-bit BMP a row of 7
// texels takes 21 bytes and is padded to 24; a reader that ignored this would shift each following
// row.
TEST(ImageDecode, LosslessFormatsKeepEveryTexel) {
    ScratchFolder folder;
    // 7 x 5: odd sizes make BMP rows carry padding.
    RgbaPicture picture = test::distinctPattern(7, 5);
    // The options control row order: the bottom-up case stores the picture flipped and marks its
    // origin as bottom left, so it matches only if the decoder follows that mark.
    struct Case {
        const char* file;
        const char* options;
    } cases[] = {{"p.png", ""},
                 {"p.tga", "-orient topleft"},
                 {"bottom-up.tga", "-flip -orient bottomleft"},
                 {"p.bmp", ""},
                 {"p24.bmp", "-alpha off"},
                 {"p.dib", ""},
                 {"bare.dib", ""},
                 {"rle.tga", "-compress RLE -orient topleft"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = folder.file(c.file);
        // The "bmp:" prefix makes ImageMagick write a full BMP under a .dib name. For bare.dib the
        // extension picks the DIB writer, which leaves out the BMP file header, so both kinds of
        // .dib are covered.
        if (std::string(c.file) == "p.dib") {
            ASSERT_TRUE(test::convertPicture(picture, folder.path(), c.options, "bmp:" + path));
        } else {
            ASSERT_TRUE(test::convertPicture(picture, folder.path(), c.options, path));
        }
        ImageData image;
        ASSERT_EQ(decodeImageFile(path, image), ImageResult::ok);
        EXPECT_EQ(image.format, PixelFormat::rgba8);
        EXPECT_FALSE(image.volume);
        expectTexels(image, picture, 0);
    }
}

// JPEG is lossy, so the picture is four flat 16 x 16 quadrants and just their centres are
// compared, away from the edges where colours bleed.
TEST(ImageDecode, JpegKeepsFlatAreas) {
    ScratchFolder folder;
    RgbaPicture picture{32, 32, std::vector<uint8_t>(32 * 32 * 4)};
    const uint8_t quad[4][3] = {{200, 30, 40}, {20, 180, 60}, {30, 40, 220}, {240, 240, 240}};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Quadrant number, row first: texel (20, 5) gives 0 * 2 + 1 = 1, and (5, 20) gives 1 *
            // 2 + 0 = 2.
            const uint8_t* c = quad[(y / 16) * 2 + x / 16];
            uint8_t* t = &picture.texels[size_t(y * 32 + x) * 4];
            t[0] = c[0], t[1] = c[1], t[2] = c[2], t[3] = 255;
        }
    }
    std::string path = folder.file("p.jpg");
    ASSERT_TRUE(test::convertPicture(picture, folder.path(), "-quality 95", path));
    ImageData image;
    ASSERT_EQ(decodeImageFile(path, image), ImageResult::ok);
    ASSERT_EQ(image.width, 32u);
    ASSERT_EQ(image.height, 32u);
    for (int q = 0; q < 4; ++q) {
        // The centre of quadrant q, the inverse of the numbering above: q = 3 gives (24, 24).
        int cx = (q % 2) * 16 + 8, cy = (q / 2) * 16 + 8;
        const uint8_t* got = &image.pixels[size_t(cy * 32 + cx) * 4];
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], quad[q][c], 8) << "quadrant " << q;
        // JPEG has no alpha channel, so the decoder must fill it in as opaque.
        EXPECT_EQ(got[3], 255);
    }
}

// Checks that DXT data stays in its block format while uncompressed data, 24-bit included, comes
// out as rgba8. The comparison is exact, so blockPattern must keep to colours and alphas that
// survive block compression unchanged; 16 x 8 texels make 4 x 2 blocks.
TEST(ImageDecode, DdsFromImageMagickInEachFormat) {
    ScratchFolder folder;
    struct Case {
        const char* name;
        const char* options;
        PixelFormat format;
        bool alpha;
    } cases[] = {
        {"none.dds", "-define dds:compression=none", PixelFormat::rgba8, true},
        {"none24.dds", "-alpha off -define dds:compression=none", PixelFormat::rgba8, false},
        {"dxt1.dds", "-alpha off -define dds:compression=dxt1", PixelFormat::bc1, false},
        {"dxt5.dds", "-define dds:compression=dxt5", PixelFormat::bc3, true},
        {"nomips.dds", "-define dds:compression=dxt5 -define dds:mipmaps=0", PixelFormat::bc3,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases written with "-alpha off" need an opaque pattern, since their lost alpha is
        // expected back as 255.
        RgbaPicture picture = test::blockPattern(16, 8, c.alpha);
        std::string path = folder.file(c.name);
        ASSERT_TRUE(test::convertPicture(picture, folder.path(), c.options, path));
        ImageData image;
        ASSERT_EQ(decodeImageFile(path, image), ImageResult::ok);
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.depth, 1u);
        expectTexels(image, picture, 0);
    }
}

// Covers channel orders and header variants one at a time. The masks apply to a little-endian
// texel, so in bgr24 the red mask 0xff0000 selects the third byte: 1, 2, 3 becomes 3, 2, 1 with
// alpha 255. Luminance is copied to all three colours, and without the alpha flag the fourth byte
// is dropped, so 9, 8, 7, 6 becomes 9, 8, 7, 255.
TEST(ImageDecode, HandMadeDdsLayouts) {
    // 2 x 2 texels (4 x 2 x 2 for the volume), each texel's bytes spelled out.
    struct Case {
        const char* name;
        // Fields a case does not name keep the DdsLayout defaults, so changing those defaults
        // changes what these cases test.
        DdsLayout layout;
        std::vector<uint8_t> data;
        std::vector<uint8_t> want;  // RGBA
        uint32_t depth;
    } cases[] = {
        {"bgr24",
         {.width = 2,
          .height = 1,
          .pfFlags = 0x40,
          .bitCount = 24,
          .masks = {0xff0000, 0xff00, 0xff, 0}},
         {1, 2, 3, 4, 5, 6},
         {3, 2, 1, 255, 6, 5, 4, 255},
         1},
        {"bgra32",
         {.width = 1, .height = 2, .masks = {0xff0000, 0xff00, 0xff, 0xff000000}},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {3, 2, 1, 4, 7, 6, 5, 8},
         1},
        {"rgbx32 without alpha flag",
         {.width = 1, .height = 1, .pfFlags = 0x40},
         {9, 8, 7, 6},
         {9, 8, 7, 255},
         1},
        {"luminance8",
         {.width = 2, .height = 1, .pfFlags = 0x20000, .bitCount = 8, .masks = {0xff, 0, 0, 0}},
         {10, 200},
         {10, 10, 10, 255, 200, 200, 200, 255},
         1},
        {"rgb565",
         {.width = 1,
          .height = 1,
          .pfFlags = 0x40,
          .bitCount = 16,
          .masks = {0xf800, 0x07e0, 0x001f, 0}},
         {0x1f, 0xf8},  // 0xf81f: red 31, green 0, blue 31
         {255, 0, 255, 255},
         1},
        {"dx10 rgba8", {.width = 1, .height = 1, .dxgiFormat = 28}, {1, 2, 3, 4}, {1, 2, 3, 4}, 1},
        {"dx10 bgra8", {.width = 1, .height = 1, .dxgiFormat = 87}, {1, 2, 3, 4}, {3, 2, 1, 4}, 1},
        {"volume rgba 1x1x3",
         {.width = 1, .height = 1, .depth = 3, .volume = true},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         3},
        {"dx10 volume 1x1x2",
         {.width = 1, .height = 1, .depth = 2, .dxgiFormat = 28, .dimension = 4},
         {1, 2, 3, 4, 5, 6, 7, 8},
         {1, 2, 3, 4, 5, 6, 7, 8},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = test::makeDds(c.layout, c.data);
        ImageData image;
        ASSERT_EQ(decodeDds(file.data(), file.size(), image), ImageResult::ok);
        EXPECT_EQ(image.format, PixelFormat::rgba8);
        EXPECT_EQ(image.depth, c.depth);
        // A volume can be declared in two ways, by the legacy header or by dimension 4 in the DX10
        // header; both must set the flag.
        EXPECT_EQ(image.volume, c.layout.volume || c.layout.dimension == 4);
        EXPECT_EQ(image.pixels, c.want);
    }
}

// The block modes ImageMagick's encoder does not produce.
TEST(ImageDecode, BlockModesDecodeAsTheFormatsDefine) {
    // BC2: alpha nibbles 0..15 in texel order, then red/blue with every index 1 (blue).
    std::vector<uint8_t> bc2 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                0x00, 0xf8, 0x1f, 0x00, 0x55, 0x55, 0x55, 0x55};
    // BC1 with colour0 <= colour1: index 2 is the average, index 3 transparent black.
    // Texels 0..3 use indices 0..3, the rest 0.
    std::vector<uint8_t> bc1 = {0x1f, 0x00, 0x00, 0xf8, 0xe4, 0x00, 0x00, 0x00};
    // BC3 with alpha0 <= alpha1: index 6 is 0 and 7 is 255; texels 0..7 use 0..7.
    // Alpha endpoints 50 and 100; the colour is white.
    std::vector<uint8_t> bc3 = {50,   100,  0x88, 0xc6, 0xfa, 0x00, 0x00, 0x00,
                                0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00};
    // How the expected values arise: a BC2 alpha nibble n expands to n * 17, giving 0, 17, 34, 51.
    // The BC1 index byte 0xe4 is read from its low bits up as 0, 1, 2, 3, and the average of 255
    // and 0 is truncated to 127. In BC3 index 2 is (4 * 50 + 100) / 5 = 60, and the next three
    // rise by 10 to 90.
    struct Case {
        const char* name;
        uint32_t dxgi;
        std::vector<uint8_t> block;
        // Leading texels of the block's first rows, compared one by one; texels after them are not
        // checked.
        std::vector<std::array<int, 4>> firstTexels;
    } cases[] = {
        {"bc2", 74, bc2, {{0, 0, 255, 0}, {0, 0, 255, 17}, {0, 0, 255, 34}, {0, 0, 255, 51}}},
        {"bc1 three colours",
         71,
         bc1,
         {{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}},
        {"bc3 six alphas",
         77,
         bc3,
         {{255, 255, 255, 50},
          {255, 255, 255, 100},
          {255, 255, 255, 60},
          {255, 255, 255, 70},
          {255, 255, 255, 80},
          {255, 255, 255, 90},
          {255, 255, 255, 0},
          {255, 255, 255, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file =
            test::makeDds({.width = 4, .height = 4, .dxgiFormat = c.dxgi}, c.block);
        ImageData image, rgba;
        ASSERT_EQ(decodeDds(file.data(), file.size(), image), ImageResult::ok);
        // decodeDds may hand back the blocks still compressed, so the modes themselves are worked
        // out in this step.
        ASSERT_EQ(expandToRgba8(image, rgba), ImageResult::ok);
        for (size_t i = 0; i < c.firstTexels.size(); ++i) {
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(rgba.pixels[i * 4 + size_t(ch)], c.firstTexels[i][size_t(ch)])
                    << "texel " << i << " channel " << ch;
        }
    }
}

TEST(ImageDecode, CompressedVolumeKeepsItsBlocks) {
    // Two BC1 slices of one block each: red and blue, every index 0.
    std::vector<uint8_t> data = {0x00, 0xf8, 0x00, 0x00, 0, 0, 0, 0,
                                 0x1f, 0x00, 0x00, 0x00, 0, 0, 0, 0};
    std::vector<uint8_t> file = test::makeDds(
        {.width = 4, .height = 4, .depth = 2, .dxgiFormat = 71, .dimension = 4}, data);
    ImageData image;
    ASSERT_EQ(decodeDds(file.data(), file.size(), image), ImageResult::ok);
    EXPECT_EQ(image.format, PixelFormat::bc1);
    EXPECT_TRUE(image.volume);
    // The blocks must come through byte for byte, 8 bytes per slice, with slice 0 first.
    EXPECT_EQ(image.pixels, data);
    ImageData rgba;
    ASSERT_EQ(expandToRgba8(image, rgba), ImageResult::ok);
    // Expanded slices also follow each other: one slice is 16 texels of 4 bytes, so slice 1 starts
    // at byte 64 and its blue is byte 66.
    EXPECT_EQ(rgba.pixels[0], 255);           // slice 0 red
    EXPECT_EQ(rgba.pixels[16 * 4 + 2], 255);  // slice 1 blue
    EXPECT_EQ(rgba.pixels[16 * 4 + 0], 0);
}

// Every kind of broken file gives badFile, never a crash or a picture.
TEST(ImageDecode, BrokenFilesAreBadFiles) {
    ScratchFolder folder;
    RgbaPicture picture = test::blockPattern(16, 16, true);
    std::vector<std::string> made;
    // ImageMagick tags raw input bottom-up in TGA unless told otherwise.
    for (const char* name : {"v.png", "v.jpg", "v.tga", "v.bmp"}) {
        ASSERT_TRUE(
            test::convertPicture(picture, folder.path(), "-orient topleft", folder.file(name)));
        made.push_back(name);
    }
    // The DDS files are named after their compression, so a failure trace shows which one was cut.
    for (const char* c : {"none", "dxt1", "dxt5"}) {
        std::string name = std::string("v-") + c + ".dds";
        ASSERT_TRUE(test::convertPicture(picture, folder.path(),
                                         std::string("-define dds:compression=") + c,
                                         folder.file(name)));
        made.push_back(name);
    }
    for (const std::string& name : made) {
        std::vector<uint8_t> bytes = test::readBytes(folder.file(name));
        // Keeps the cuts meaningful: with more than 40 bytes, size - 30 cannot wrap around and
        // half the file is longer than the 20-byte cut.
        ASSERT_GT(bytes.size(), 40u);
        // The last cut keeps all but 30 bytes: past any trailer, into the picture.
        for (size_t cut : {size_t(0), size_t(20), bytes.size() / 2, bytes.size() - 30}) {
            SCOPED_TRACE(name + " cut to " + std::to_string(cut));
            std::string path = folder.file("cut-" + name);
            // The shortened copy keeps the original extension at the end of its name, so it takes
            // the same decoder as the whole file.
            test::writeBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
            ImageData image;
            EXPECT_EQ(decodeImageFile(path, image), ImageResult::badFile);
            // A failed decode must not leave part of a picture in the output.
            EXPECT_TRUE(image.pixels.empty());
        }
    }

    std::vector<uint8_t> garbage(4096);
    // A fixed sequence, so each run sees the same bytes. It starts with 0, which matches neither
    // the PNG nor the DDS signature, and 4096 bytes are enough that the files are not refused
    // merely for being short.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 7919 >> 3);
    for (const char* name : {"garbage.png", "garbage.dds"}) {
        test::writeBytes(folder.file(name), garbage);
        ImageData image;
        EXPECT_EQ(decodeImageFile(folder.file(name), image), ImageResult::badFile) << name;
    }
}

// Headers that promise far more than the file holds must be refused as bad files, not reported as
// a lack of memory.
TEST(ImageDecode, HugeClaimsAreBadFiles) {
    ScratchFolder folder;
    // A PNG whose header claims 100000 x 100000 texels.
    std::string png = folder.file("v.png");
    ASSERT_TRUE(test::convertPicture(test::blockPattern(8, 8, false), folder.path(), "", png));
    std::vector<uint8_t> bytes = test::readBytes(png);
    // 100000 is 0x000186a0, big-endian as PNG stores it. Width and height sit at bytes 16 and 20,
    // after the 8-byte signature and the chunk's length and type.
    const uint8_t big[4] = {0x00, 0x01, 0x86, 0xa0};
    std::memcpy(&bytes[16], big, 4);
    std::memcpy(&bytes[20], big, 4);
    test::writeBytes(folder.file("huge.png"), bytes);
    ImageData image;
    EXPECT_EQ(decodeImageFile(folder.file("huge.png"), image), ImageResult::badFile);

    // Sizes chosen to catch arithmetic slips. With 0xffffffff on both sides, width * height * 4
    // wraps to 4 in 32 bits and would seem to fit; 2048 cubed times 4 wraps to 0. A 4 x 4 texture
    // has three mip levels (4, 2, 1), so 9 are impossible. The declared three need 64 + 16 + 4 =
    // 84 bytes. The last case leaves the default 32-bit masks on a 16-bit texel.
    struct Case {
        const char* name;
        DdsLayout layout;
    } cases[] = {
        {"16384 square with 64 bytes", {.width = 16384, .height = 16384}},
        {"beyond the side limit", {.width = 65536, .height = 1}},
        {"4G wide", {.width = 0xffffffffu, .height = 0xffffffffu}},
        {"volume 2048 cubed", {.width = 2048, .height = 2048, .depth = 2048, .volume = true}},
        {"zero width", {.width = 0, .height = 4}},
        {"more mips than sides", {.width = 4, .height = 4, .mipCount = 9}},
        {"declared mips missing", {.width = 4, .height = 4, .mipCount = 3}},
        {"bc1 claiming 8192 square", {.width = 8192, .height = 8192, .dxgiFormat = 71}},
        {"dx10 empty array", {.width = 1, .height = 1, .dxgiFormat = 28, .arraySize = 0}},
        {"mask wider than the texel", {.width = 1, .height = 1, .bitCount = 16}},
    };
    for (const Case& c : cases) {
        // Each case gets 64 bytes, exactly the top level of a 4 x 4 RGBA8 texture, so for the mip
        // cases it is the level count that makes the file bad.
        std::vector<uint8_t> file = test::makeDds(c.layout, std::vector<uint8_t>(64, 0x55));
        EXPECT_EQ(decodeDds(file.data(), file.size(), image), ImageResult::badFile) << c.name;
    }
}

// A picture over the texture limits is refused from its header: the 16384 x
// 16384 PNG would take a gigabyte decoded, and the DDS cases only claim their size.
TEST(ImageDecode, PicturesOverTheLimitsAreRefusedFromTheHeader) {
    ScratchFolder folder;
    struct PngCase {
        uint32_t width, height;
        ImageResult want;
    } pngs[] = {
        {300, 200, ImageResult::ok},           {4096, 1, ImageResult::ok},
        {4097, 1, ImageResult::tooLarge},      {1, 4097, ImageResult::tooLarge},
        {16384, 16384, ImageResult::tooLarge},
    };
    for (const PngCase& c : pngs) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::string path = folder.file("black.png");
        testing::writeBlackPng(path, c.width, c.height);
        ImageData image;
        EXPECT_EQ(decodeImageFile(path, image), c.want);
        EXPECT_EQ(image.width, c.want == ImageResult::ok ? c.width : 0u);
    }

    // Small limits show the arithmetic on files of a few bytes.
    const ImageLimits small{.maxSide = 8, .maxDecodedBytes = 4 * 8 * 4};
    struct DdsCase {
        const char* name;
        DdsLayout layout;
        ImageResult want;
    } cases[] = {
        {"8 x 4 at the size limit", {.width = 8, .height = 4}, ImageResult::ok},
        {"9 wide", {.width = 9, .height = 1}, ImageResult::tooLarge},
        {"8 x 8 over the size limit", {.width = 8, .height = 8}, ImageResult::tooLarge},
        {"bc1 8 x 8 counts as expanded",
         {.width = 8, .height = 8, .dxgiFormat = 71},
         ImageResult::tooLarge},
        {"volume 4 x 4 x 2 at the limit",
         {.width = 4, .height = 4, .depth = 2, .volume = true},
         ImageResult::ok},
        {"volume 4 x 4 x 3",
         {.width = 4, .height = 4, .depth = 3, .volume = true},
         ImageResult::tooLarge},
    };
    for (const DdsCase& c : cases) {
        std::vector<uint8_t> file = test::makeDds(c.layout, std::vector<uint8_t>(1024, 0x55));
        ImageData image;
        EXPECT_EQ(decodeDds(file.data(), file.size(), image, small), c.want) << c.name;
    }
    EXPECT_TRUE(withinLimits(4096, 4096, 1, kTextureLimits));
    EXPECT_FALSE(withinLimits(4096, 4096, 2, kTextureLimits));
    EXPECT_STREQ(imageResultText(ImageResult::tooLarge),
                 "image over the texture limit of 4096 texels a side and 64 MiB decoded");
}

// A well-formed file of a kind the loaders do not take gives unsupported, so callers can tell it
// from damage. Both files carry their full data, six 4-byte faces and one 16-byte block, so a size
// check cannot be what refuses them.
TEST(ImageDecode, UnsupportedDdsKindsAreToldApart) {
    DdsLayout cube{.width = 1, .height = 1};
    std::vector<uint8_t> file = test::makeDds(cube, std::vector<uint8_t>(4 * 6, 0));
    // The second capabilities word is at offset 108 of the header, which follows the 4-byte magic.
    // It is little-endian, so these two bytes make 0x200.
    file[4 + 108] = 0x00;
    file[4 + 109] = 0x02;  // cube map
    ImageData image;
    EXPECT_EQ(decodeDds(file.data(), file.size(), image), ImageResult::unsupported);
    DdsLayout ati2{.width = 4, .height = 4, .pfFlags = 0x4, .fourCc = 0x32495441};
    file = test::makeDds(ati2, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(decodeDds(file.data(), file.size(), image), ImageResult::unsupported);
}

TEST(ImageDecode, MissingFilesAndExtensions) {
    ScratchFolder folder;
    ImageData image;
    EXPECT_EQ(decodeImageFile(folder.file("absent.png"), image), ImageResult::notFound);
    // A folder can exist and still not be a file to read; it counts as not found.
    EXPECT_EQ(decodeImageFile(folder.path(), image), ImageResult::notFound);
    // The explicit length keeps the zero byte inside the name. Passed on as a C string, the path
    // would end there and could open a file called "a".
    EXPECT_EQ(decodeImageFile(std::string("a\0b.png", 7), image), ImageResult::notFound);
    // The extension is matched without regard to case, and just the last one of the final path
    // component counts, so a folder named "folder.dds" does not make its files DDS.
    EXPECT_TRUE(hasDdsExtension("x/y/noise.DDS"));
    EXPECT_TRUE(hasDdsExtension("a.png.dds"));
    EXPECT_FALSE(hasDdsExtension("noise.png"));
    EXPECT_FALSE(hasDdsExtension("noise"));
    EXPECT_FALSE(hasDdsExtension("folder.dds/noise"));
    // A DDS file named .png goes to the common decoder, which does not know it.
    std::vector<uint8_t> dds = test::makeDds({.width = 1, .height = 1}, {1, 2, 3, 4});
    test::writeBytes(folder.file("dds.png"), dds);
    EXPECT_EQ(decodeImageFile(folder.file("dds.png"), image), ImageResult::badFile);
}

// Runs f in a child process whose address space is capped a little above what
// it uses now, and exits with the result code it returns.
template <typename F>
[[noreturn]] void runWithLittleMemory(F f) {
    // The first number in statm is the total size of the address space in pages, the same quantity
    // RLIMIT_AS limits.
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    rlimit limit{};
    // The cap is current use, at 4096 bytes a page, plus 24 MiB: room for small allocations, but
    // not for a 64 MiB picture.
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * 4096 + (24u << 20);
    setrlimit(RLIMIT_AS, &limit);
    // _Exit ends the child at once, without destructors or exit handlers, which could need memory
    // or clean up what the parent still uses. The result code becomes the exit status the parent
    // compares.
    std::_Exit(int(f()));
}

// Each decode runs in its own child, so the limit never touches the test process and one case
// cannot affect the other.
TEST(ImageDecodeDeathTest, LackOfMemoryIsNotABadFile) {
#ifdef VORTELLE_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than the cap leaves";
#endif
    // The fast style forks without running the test program afresh, so the children start with the
    // prepared byte vectors already in memory.
    GTEST_FLAG_SET(death_test_style, "fast");
    ScratchFolder folder;
    // 4096 x 4096 texels need 64 MiB decoded; the files themselves are small.
    std::string png = folder.file("big.png");
    ASSERT_EQ(std::system(("convert -size 4096x4096 xc:orange " + png).c_str()), 0);
    std::vector<uint8_t> pngBytes = test::readBytes(png);
    // This 64 MiB copy exists before the fork and is therefore part of the measured use; the
    // decoded picture would need as much again, beyond the 24 MiB allowed.
    std::vector<uint8_t> dds =
        test::makeDds({.width = 4096, .height = 4096}, std::vector<uint8_t>(4096u * 4096u * 4u, 7));
    // Decoding from memory keeps file reading out of the child, so the failing allocation is the
    // decoder's own.
    EXPECT_EXIT(runWithLittleMemory([&] {
                    ImageData image;
                    return decodeCommon(pngBytes.data(), pngBytes.size(), image);
                }),
                ::testing::ExitedWithCode(int(ImageResult::outOfMemory)), "");
    EXPECT_EXIT(runWithLittleMemory([&] {
                    ImageData image;
                    return decodeDds(dds.data(), dds.size(), image);
                }),
                ::testing::ExitedWithCode(int(ImageResult::outOfMemory)), "");
    // The same files decode with memory to spare.
    ImageData image;
    // Success here, in the uncapped parent, shows that the failures above came from the limit and
    // not from the files.
    EXPECT_EQ(decodeCommon(pngBytes.data(), pngBytes.size(), image), ImageResult::ok);
    EXPECT_EQ(decodeDds(dds.data(), dds.size(), image), ImageResult::ok);
}

}  // namespace
}  // namespace vortelle::image

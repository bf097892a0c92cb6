// Expansion of BC1, BC2 and BC3 blocks into RGBA8 texels, used where a device
// cannot sample S3TC data and by tests that check what a file holds.
#include <new>

#include "platform/image/image.h"

namespace vortelle::image {

namespace {

// Decodes 4 by 4 texel blocks into plain RGBA bytes. expandToRgba8() walks the blocks of each
// depth slice in order, has decodeColour() fill 16 texels from the colour part, then for BC2 and
// BC3 lets an alpha decoder overwrite the fourth channel. That order matters, because
// decodeColour() writes all four channels.
struct Rgba {
    uint8_t c[4];
};

// The top bits are repeated in the low ones so that full scale reaches 255: red 31 gives 248 | 7 =
// 255, red 16 gives 128 | 4 = 132.
Rgba from565(uint16_t v) {
    uint8_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return {{uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), 255}};
}

// Weighted mean, rounded down: 255 and 0 with weights 2 and 1 give 170.
Rgba mix(const Rgba& a, const Rgba& b, int wa, int wb) {
    Rgba out;
    for (int i = 0; i < 3; ++i) out.c[i] = uint8_t((a.c[i] * wa + b.c[i] * wb) / (wa + wb));
    out.c[3] = 255;
    return out;
}

// Colour part of a block; BC2 and BC3 always use the four-colour mode.
void decodeColour(const uint8_t* block, bool allowTransparent, Rgba texels[16]) {
    uint16_t c0 = uint16_t(block[0] | block[1] << 8);
    uint16_t c1 = uint16_t(block[2] | block[3] << 8);
    Rgba palette[4] = {from565(c0), from565(c1), {}, {}};
    // In BC1 the order of the two endpoints selects the mode: c0 not above c1, equality included,
    // means three colours and a transparent black.
    if (c0 > c1 || !allowTransparent) {
        palette[2] = mix(palette[0], palette[1], 2, 1);
        palette[3] = mix(palette[0], palette[1], 1, 2);
    } else {
        palette[2] = mix(palette[0], palette[1], 1, 1);
        palette[3] = {{0, 0, 0, 0}};
    }
    uint32_t bits = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                    uint32_t(block[7]) << 24;
    for (int i = 0; i < 16; ++i) texels[i] = palette[(bits >> (2 * i)) & 3];
}

void decodeExplicitAlpha(const uint8_t* block, Rgba texels[16]) {
    for (int i = 0; i < 16; ++i) {
        // The low half of each byte comes first, so texel 5 is the high half of byte 2.
        // Multiplying by 17 maps 0..15 onto 0..255, for example 10 to 170.
        uint8_t nibble = (block[i / 2] >> (4 * (i & 1))) & 15;
        texels[i].c[3] = uint8_t(nibble * 17);
    }
}

void decodeInterpolatedAlpha(const uint8_t* block, Rgba texels[16]) {
    uint8_t a0 = block[0], a1 = block[1];
    uint8_t palette[8] = {a0, a1};
    if (a0 > a1) {
        // Six steps between the endpoints: 210 and 0 give 180, 150, 120, 90, 60, 30.
        for (int i = 1; i < 7; ++i) palette[i + 1] = uint8_t(((7 - i) * a0 + i * a1) / 7);
    } else {
        for (int i = 1; i < 5; ++i) palette[i + 1] = uint8_t(((5 - i) * a0 + i * a1) / 5);
        palette[6] = 0;
        palette[7] = 255;
    }
    uint64_t bits = 0;
    // Indices are 3 bits wide and cross byte borders, as texel 5 does with bits 15 to 17, so all
    // 48 bits are gathered first.
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) texels[i].c[3] = palette[(bits >> (3 * i)) & 7];
}

}  // namespace

ImageResult expandToRgba8(const ImageData& in, ImageData& out) {
    if (in.format == PixelFormat::rgba8) {
        try {
            out = in;
        } catch (const std::bad_alloc&) {
            return ImageResult::outOfMemory;
        }
        return ImageResult::ok;
    }
    const uint32_t blockBytes = in.format == PixelFormat::bc1 ? 8 : 16;
    // Rounded up, so a width of 5 takes 2 blocks.
    const uint32_t bw = (in.width + 3) / 4, bh = (in.height + 3) / 4;
    // The loop below advances src without checking, so short input is refused here.
    if (in.pixels.size() < levelBytes(in.format, in.width, in.height, in.depth))
        return ImageResult::badFile;
    // Built apart from out, which therefore keeps its old contents when a block-compressed input
    // fails.
    ImageData result;
    result.width = in.width;
    result.height = in.height;
    result.depth = in.depth;
    result.volume = in.volume;
    try {
        result.pixels.resize(levelBytes(PixelFormat::rgba8, in.width, in.height, in.depth));
    } catch (const std::bad_alloc&) {
        return ImageResult::outOfMemory;
    }
    const uint8_t* src = in.pixels.data();
    for (uint32_t z = 0; z < in.depth; ++z) {
        for (uint32_t by = 0; by < bh; ++by) {
            for (uint32_t bx = 0; bx < bw; ++bx, src += blockBytes) {
                Rgba texels[16];
                const uint8_t* colour = in.format == PixelFormat::bc1 ? src : src + 8;
                decodeColour(colour, in.format == PixelFormat::bc1, texels);
                if (in.format == PixelFormat::bc2) decodeExplicitAlpha(src, texels);
                if (in.format == PixelFormat::bc3) decodeInterpolatedAlpha(src, texels);
                for (uint32_t i = 0; i < 16; ++i) {
                    uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // Edge blocks reach past the picture: at width 5 the second block covers x 4
                    // to 7 and only x 4 is kept.
                    if (x >= in.width || y >= in.height) continue;
                    size_t at = ((size_t(z) * in.height + y) * in.width + x) * 4;
                    for (int c = 0; c < 4; ++c) result.pixels[at + c] = texels[i].c[c];
                }
            }
        }
    }
    out = std::move(result);
    return ImageResult::ok;
}

}  // namespace vortelle::image

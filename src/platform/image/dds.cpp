// Our own DDS reader: uncompressed RGB(A) in any channel order described by
// bit masks, BC1 to BC3 (DXT1 to DXT5 four-character codes or a DX10 header),
// 2-D pictures and 3-D volumes. Only the top level is kept; the mip chain the
// header declares must still be present, as the platform loader demanded.
// Every size is computed in 64 bits and checked against the bytes that are
// actually there before anything is allocated.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/image/image.h"

namespace vortelle::image {

namespace {

// The constant is the four ASCII bytes D, D, S and space with the first in the lowest byte, which
// is how readU32 assembles the start of the file.
constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr size_t kHeaderBytes = 124;
constexpr size_t kDx10Bytes = 20;

constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCc = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;
constexpr uint32_t kCaps2Cubemap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

// The first character goes into the lowest byte, matching readU32, so a code read from the header
// compares directly: DXT1 becomes 0x31545844.
constexpr uint32_t fourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Assembling the value byte by byte gives the file's little-endian meaning on any host and needs
// no alignment of p.
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The pixel-format block of the header.
struct DdsPixelFormat {
    uint32_t flags = 0;
    uint32_t fourCc = 0;
    uint32_t bitCount = 0;
    uint32_t masks[4] = {};  // r, g, b, a
};

// What parseHeader learns and decodeDds acts on. The format is that of the decoded result, so it
// stays rgba8 for uncompressed files whatever their bit count; pf then tells how the stored texels
// look. With compressed set, pf plays no part in sizes or decoding.
struct DdsLayout {
    uint32_t width = 0, height = 0, depth = 1;
    uint32_t mipCount = 1;
    bool volume = false;
    bool compressed = false;
    PixelFormat format = PixelFormat::rgba8;
    DdsPixelFormat pf;  // for uncompressed data: how to unpack a texel
};

// One channel of an uncompressed texel, described by its mask.
struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t max = 0;  // mask >> shift
};

// Counts the zero bits below the mask to get the shift; the 16-bit green mask 0x7e0 gives shift 5
// and max 63. A zero mask must return early with max 0, because the loop would find no set bit to
// stop at and shift past the width of the type.
Channel channelOf(uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0) return c;
    while (((mask >> c.shift) & 1u) == 0) ++c.shift;
    c.max = mask >> c.shift;
    return c;
}

// Scales a channel of any width to 0..255 with rounding, by adding half the divisor first. A 5-bit
// value of 16 gives (16 * 255 + 15) / 31 = 132, and 31 gives 255. The product is 64-bit because a
// 32-bit wide channel would overflow otherwise. A channel without a mask yields the caller's
// default.
uint8_t unpack(const Channel& c, uint32_t texel, uint8_t absent) {
    if (c.max == 0) return absent;
    uint64_t v = (texel & c.mask) >> c.shift;
    return uint8_t((v * 255 + c.max / 2) / c.max);
}

// Counts the halvings of the largest side down to 1, plus the top level: a side of 8 gives 4
// levels, 16384 gives 15.
uint32_t maxMipLevels(uint32_t w, uint32_t h, uint32_t d) {
    uint32_t side = std::max({w, h, d});
    uint32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

// Translates a DX10 format number into the same layout the older headers lead to. Uncompressed
// formats replace the whole of pf with equivalent masks, so unpackUncompressed needs no special
// case. The sRGB variants share a case with the plain ones, so the distinction is not passed on.
ImageResult formatFromDxgi(uint32_t dxgi, DdsLayout& layout) {
    switch (dxgi) {
        case 28:  // R8G8B8A8_UNORM
        case 29:  // R8G8B8A8_UNORM_SRGB
            layout.pf = {kPfRgb | kPfAlphaPixels, 0, 32, {0xff, 0xff00, 0xff0000, 0xff000000}};
            return ImageResult::ok;
        case 87:  // B8G8R8A8_UNORM
        case 91:  // B8G8R8A8_UNORM_SRGB
            // Blue is the lowest byte here: stored bytes 10 20 30 ff (hex) form the texel
            // 0xff302010, and the mask 0xff0000 picks red as 0x30.
            layout.pf = {kPfRgb | kPfAlphaPixels, 0, 32, {0xff0000, 0xff00, 0xff, 0xff000000}};
            return ImageResult::ok;
        case 88:  // B8G8R8X8_UNORM
        case 93:  // B8G8R8X8_UNORM_SRGB
            // The fourth byte is padding. Its mask of 0 makes unpack return the default, so the
            // texels come out opaque.
            layout.pf = {kPfRgb, 0, 32, {0xff0000, 0xff00, 0xff, 0}};
            return ImageResult::ok;
        case 71:
        case 72:
            layout.compressed = true;
            layout.format = PixelFormat::bc1;
            return ImageResult::ok;
        case 74:
        case 75:
            layout.compressed = true;
            layout.format = PixelFormat::bc2;
            return ImageResult::ok;
        case 77:
        case 78:
            layout.compressed = true;
            layout.format = PixelFormat::bc3;
            return ImageResult::ok;
        default:
            return ImageResult::unsupported;
    }
}

// Fills layout and sets dataOffset to the first byte of pixel data. On ok, dataOffset is no larger
// than size, the sides are nonzero and within the limits, and the mip count fits the sides;
// decodeDds relies on this for its subtraction and its loop. On other results layout may be half
// filled.
ImageResult parseHeader(const uint8_t* data, size_t size, DdsLayout& layout, size_t& dataOffset) {
    if (size < 4 + kHeaderBytes || readU32(data) != kMagic) return ImageResult::badFile;
    const uint8_t* h = data + 4;
    if (readU32(h) != kHeaderBytes) return ImageResult::badFile;
    uint32_t flags = readU32(h + 4);
    layout.height = readU32(h + 8);
    layout.width = readU32(h + 12);
    uint32_t depth = readU32(h + 20);
    uint32_t mips = readU32(h + 24);
    const uint8_t* pf = h + 72;
    if (readU32(pf) != 32) return ImageResult::badFile;
    layout.pf.flags = readU32(pf + 4);
    layout.pf.fourCc = readU32(pf + 8);
    layout.pf.bitCount = readU32(pf + 12);
    for (int i = 0; i < 4; ++i) layout.pf.masks[i] = readU32(pf + 16 + 4 * i);
    uint32_t caps2 = readU32(h + 108);
    dataOffset = 4 + kHeaderBytes;

    if (caps2 & kCaps2Cubemap) return ImageResult::unsupported;
    // Both the volume capability and the depth flag are needed; without them the depth field is
    // ignored and the picture is 2-D.
    layout.volume = (caps2 & kCaps2Volume) != 0 && (flags & kFlagDepth) != 0;
    layout.depth = layout.volume ? depth : 1;
    // A count of 0, or one whose flag is missing, means the top level alone.
    layout.mipCount = (flags & kFlagMipCount) && mips > 0 ? mips : 1;

    if (layout.pf.flags & kPfFourCc) {
        uint32_t code = layout.pf.fourCc;
        if (code == fourCc('D', 'X', '1', '0')) {
            // Checked before the extra header is read; it also keeps size - offset in decodeDds
            // from wrapping around.
            if (size < dataOffset + kDx10Bytes) return ImageResult::badFile;
            const uint8_t* x = data + dataOffset;
            dataOffset += kDx10Bytes;
            uint32_t dimension = readU32(x + 4);
            uint32_t misc = readU32(x + 8);
            uint32_t arraySize = readU32(x + 12);
            if (misc & 0x4) return ImageResult::unsupported;  // cube map
            if (arraySize != 1)
                return arraySize == 0 ? ImageResult::badFile : ImageResult::unsupported;
            // The DX10 dimension overrides what the capability bits said, and the depth field is
            // then taken without its flag. A depth of 0 is caught by the side checks below.
            if (dimension == 4) {
                layout.volume = true;
                layout.depth = depth;
            } else if (dimension == 3) {
                layout.volume = false;
                layout.depth = 1;
            } else {
                return ImageResult::unsupported;
            }
            ImageResult r = formatFromDxgi(readU32(x), layout);
            if (r != ImageResult::ok) return r;
        } else if (code == fourCc('D', 'X', 'T', '1')) {
            layout.compressed = true;
            layout.format = PixelFormat::bc1;
        } else if (code == fourCc('D', 'X', 'T', '2') || code == fourCc('D', 'X', 'T', '3')) {
            layout.compressed = true;
            layout.format = PixelFormat::bc2;
        } else if (code == fourCc('D', 'X', 'T', '4') || code == fourCc('D', 'X', 'T', '5')) {
            layout.compressed = true;
            layout.format = PixelFormat::bc3;
        } else {
            return ImageResult::unsupported;
        }
    } else if (layout.pf.flags & (kPfRgb | kPfLuminance | kPfAlpha)) {
        uint32_t bits = layout.pf.bitCount;
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return ImageResult::unsupported;
        // A file that does not declare alpha may still carry a mask for it. Clearing it before the
        // range check means such a leftover neither fails the file nor makes texels transparent.
        if (!(layout.pf.flags & (kPfAlphaPixels | kPfAlpha))) layout.pf.masks[3] = 0;
        uint64_t limit = bits == 32 ? 0xffffffffull : (1ull << bits) - 1;
        for (uint32_t m : layout.pf.masks) {
            // A mask may not name bits outside the texel: with 16 bits the limit is 0xffff, so
            // 0xff0000 is refused.
            if (m > limit) return ImageResult::badFile;
        }
    } else {
        return ImageResult::unsupported;
    }

    uint32_t sideLimit = layout.volume ? kMaxVolumeSide : kMaxImageSide;
    if (layout.width == 0 || layout.height == 0 || layout.depth == 0) return ImageResult::badFile;
    // These limits also keep the later sums small: the largest volume, 2048 cubed at 4 bytes per
    // texel, is 2^35 bytes, which 64 bits hold easily.
    if (layout.width > sideLimit || layout.height > sideLimit || layout.depth > kMaxVolumeSide)
        return ImageResult::badFile;
    if (layout.mipCount > maxMipLevels(layout.width, layout.height, layout.depth))
        return ImageResult::badFile;
    return ImageResult::ok;
}

// Size of a level as the file stores it, not as it is decoded; rows are tightly packed. Width is
// widened first so that the whole product is computed in 64 bits.
uint64_t storedLevelBytes(const DdsLayout& l, uint32_t w, uint32_t h, uint32_t d) {
    if (l.compressed) return levelBytes(l.format, w, h, d);
    return uint64_t(w) * (l.pf.bitCount / 8) * h * d;
}

// Converts the top level to RGBA8. The caller must have sized out.pixels to 4 bytes per texel and
// checked that src holds the whole level, since nothing is checked here.
void unpackUncompressed(const DdsLayout& l, const uint8_t* src, ImageData& out) {
    Channel ch[4];
    for (int i = 0; i < 4; ++i) ch[i] = channelOf(l.pf.masks[i]);
    const bool luminance = (l.pf.flags & kPfLuminance) != 0;
    const bool alphaOnly = (l.pf.flags & kPfAlpha) && !(l.pf.flags & (kPfRgb | kPfLuminance));
    const uint32_t bytes = l.pf.bitCount / 8;
    // An alpha-only file without a mask uses the whole texel as alpha, so 8 bits give 0xff. The
    // 32-bit case is separate because shifting a 32-bit value by 32 is undefined.
    if (alphaOnly && ch[3].max == 0)
        ch[3] = channelOf(bytes == 4 ? 0xffffffffu : (1u << l.pf.bitCount) - 1);
    const uint64_t count = uint64_t(l.width) * l.height * l.depth;
    uint8_t* dst = out.pixels.data();
    for (uint64_t i = 0; i < count; ++i, src += bytes, dst += 4) {
        uint32_t texel = 0;
        for (uint32_t b = 0; b < bytes; ++b) texel |= uint32_t(src[b]) << (8 * b);
        if (alphaOnly) {
            dst[0] = dst[1] = dst[2] = 0;
            dst[3] = unpack(ch[3], texel, 255);
            continue;
        }
        uint8_t r = unpack(ch[0], texel, 0);
        dst[0] = r;
        // Luminance files describe their grey value in the red mask, so it is copied to green and
        // blue.
        dst[1] = luminance ? r : unpack(ch[1], texel, 0);
        dst[2] = luminance ? r : unpack(ch[2], texel, 0);
        dst[3] = unpack(ch[3], texel, 255);
    }
}

}  // namespace

gfx::Format deviceFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::rgba8:
            return gfx::Format::rgba8;
        case PixelFormat::bc1:
            return gfx::Format::bc1;
        case PixelFormat::bc2:
            return gfx::Format::bc2;
        case PixelFormat::bc3:
            return gfx::Format::bc3;
    }
    return gfx::Format::rgba8;
}

uint32_t bitsPerTexel(PixelFormat format) {
    return uint32_t(gfx::bitsPerTexel(deviceFormat(format)));
}

uint64_t levelBytes(PixelFormat format, uint32_t width, uint32_t height, uint32_t depth) {
    return gfx::levelBytes(deviceFormat(format), width, height, depth);
}

ImageResult decodeDds(const uint8_t* data, size_t size, ImageData& out, const ImageLimits& limits) {
    out = ImageData{};
    if (data == nullptr) return ImageResult::badFile;
    DdsLayout layout;
    size_t offset = 0;
    ImageResult r = parseHeader(data, size, layout, offset);
    if (r != ImageResult::ok) return r;

    // The whole declared chain must be there, each level halving every side.
    uint64_t needed = 0;
    uint32_t w = layout.width, h = layout.height, d = layout.depth;
    for (uint32_t level = 0; level < layout.mipCount; ++level) {
        needed += storedLevelBytes(layout, w, h, d);
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
        if (layout.volume) d = std::max(d / 2, 1u);
    }
    if (needed > size - offset) return ImageResult::badFile;
    if (!withinLimits(layout.width, layout.height, layout.depth, limits))
        return ImageResult::tooLarge;

    const uint8_t* src = data + offset;
    try {
        out.width = layout.width;
        out.height = layout.height;
        out.depth = layout.depth;
        out.volume = layout.volume;
        out.format = layout.format;
        if (layout.compressed) {
            uint64_t bytes = levelBytes(layout.format, layout.width, layout.height, layout.depth);
            out.pixels.assign(src, src + bytes);
        } else {
            out.pixels.resize(
                levelBytes(PixelFormat::rgba8, layout.width, layout.height, layout.depth));
            unpackUncompressed(layout, src, out);
        }
    } catch (const std::bad_alloc&) {
        out = ImageData{};
        return ImageResult::outOfMemory;
    }
    return ImageResult::ok;
}

}  // namespace vortelle::image

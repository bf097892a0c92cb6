// The one place where the device layer's values become GL's: the format table
// (GL formats, bits per texel, block sizes), blend factors and operations,
// comparisons, topologies, sampler filters and address modes. The API keeps the
// Direct3D 11 numbers; nothing outside this file spells the GL names for them.
#include <algorithm>

#include "platform/gfx/gfx_internal.h"

namespace vortelle::gfx {

namespace {

// The size is held twice because bytesPerTexel cannot express the block formats: bc1 takes 4 bits
// per texel, half a byte.
struct FormatInfo {
    Format format;
    detail::GlFormat gl;
    int bitsPerTexel;  // as the platform's format tables give them
};

// In the order of Format; bytesPerTexel 0 and blockBytes > 0 mark the 4 x 4 block formats.
constexpr FormatInfo kFormats[] = {
    {Format::rgba8, {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0}, 32},
    {Format::bgra8, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0}, 32},
    {Format::rgba32f, {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 0}, 128},
    {Format::bc1, {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, 8}, 4},
    {Format::bc2, {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16}, 8},
    {Format::bc3, {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16}, 8},
    {Format::depth24Stencil8,
     {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 0},
     32},
};

// Runs at compile time through the static_assert below, so a row that is misplaced or inconsistent
// stops the build instead of giving wrong sizes.
constexpr bool tableFollowsTheEnum() {
    for (size_t i = 0; i < std::size(kFormats); ++i) {
        // The lookup uses the enum value as the array index, so Format must count up from 0 in row
        // order.
        if (static_cast<size_t>(kFormats[i].format) != i) return false;
        const detail::GlFormat& gl = kFormats[i].gl;
        // Exactly one of the two sizes is nonzero; isCompressed() and levelBytes() tell the two
        // kinds apart by blockBytes alone.
        if ((gl.bytesPerTexel == 0) == (gl.blockBytes == 0)) return false;
        if (gl.bytesPerTexel != 0 && gl.bytesPerTexel * 8 != kFormats[i].bitsPerTexel) return false;
        // A block covers 16 texels: for bc1, 8 bytes are 64 bits, which equals 4 bits times 16.
        if (gl.blockBytes != 0 && gl.blockBytes * 8 != kFormats[i].bitsPerTexel * 16) return false;
    }
    return true;
}
static_assert(tableFollowsTheEnum(), "kFormats is indexed by Format and agrees with itself");

const FormatInfo& formatInfo(Format format) {
    const size_t index = static_cast<size_t>(format);
    // A value outside the table gets row 0, rgba8, so the reference returned is valid for every
    // input.
    return kFormats[index < std::size(kFormats) ? index : 0];
}

}  // namespace

int bitsPerTexel(Format format) { return formatInfo(format).bitsPerTexel; }

bool isCompressed(Format format) { return formatInfo(format).gl.blockBytes != 0; }

// Tightly packed size of one mip level, without row padding. A zero width or height gives 0 bytes
// for plain formats but still counts as one block for block formats; a zero depth gives 0 for
// both.
uint64_t levelBytes(Format format, uint32_t width, uint32_t height, uint32_t depth) {
    const detail::GlFormat& gl = formatInfo(format).gl;
    // Widening the first factor makes the whole product 64-bit.
    if (gl.blockBytes == 0) return uint64_t(width) * height * depth * uint64_t(gl.bytesPerTexel);
    // Partly covered blocks are stored whole, so each side rounds up: a 5 x 5 bc1 level has 2 x 2
    // blocks, 32 bytes, and a 1 x 1 level still takes 8.
    const uint64_t blocks =
        uint64_t((std::max(width, 1u) + 3) / 4) * ((std::max(height, 1u) + 3) / 4);
    return blocks * uint64_t(gl.blockBytes) * depth;
}

namespace detail {

// For block formats the pixel format and type are 0; their data goes to GL by internal format and
// byte size.
GlFormat glFormat(Format format) { return formatInfo(format).gl; }

GLenum glBlend(Blend b) {
    switch (b) {
        case Blend::zero:
            return GL_ZERO;
        case Blend::one:
            return GL_ONE;
        case Blend::srcColor:
            return GL_SRC_COLOR;
        case Blend::invSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case Blend::srcAlpha:
            return GL_SRC_ALPHA;
        case Blend::invSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case Blend::destAlpha:
            return GL_DST_ALPHA;
        case Blend::invDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case Blend::destColor:
            return GL_DST_COLOR;
        case Blend::invDestColor:
            return GL_ONE_MINUS_DST_COLOR;
        case Blend::srcAlphaSat:
            return GL_SRC_ALPHA_SATURATE;
        // The constant is the one set with glBlendColor; used as an alpha factor,
        // GL_CONSTANT_COLOR reads its alpha.
        case Blend::blendFactor:
            return GL_CONSTANT_COLOR;
        case Blend::invBlendFactor:
            return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

// GL_MIN and GL_MAX ignore the blend factors. Values outside the enum blend as add.
GLenum glBlendOp(BlendOp op) {
    switch (op) {
        case BlendOp::add:
            return GL_FUNC_ADD;
        case BlendOp::subtract:
            return GL_FUNC_SUBTRACT;
        case BlendOp::revSubtract:
            return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOp::min:
            return GL_MIN;
        case BlendOp::max:
            return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum glCompare(Compare c) {
    switch (c) {
        case Compare::never:
            return GL_NEVER;
        case Compare::less:
            return GL_LESS;
        case Compare::equal:
            return GL_EQUAL;
        case Compare::lessEqual:
            return GL_LEQUAL;
        case Compare::greater:
            return GL_GREATER;
        case Compare::notEqual:
            return GL_NOTEQUAL;
        case Compare::greaterEqual:
            return GL_GEQUAL;
        case Compare::always:
            return GL_ALWAYS;
    }
    // Reached only by a value outside the enum.
    return GL_LEQUAL;
}

GLenum glTopology(Primitive p) {
    switch (p) {
        case Primitive::pointList:
            return GL_POINTS;
        case Primitive::lineList:
            return GL_LINES;
        case Primitive::lineStrip:
            return GL_LINE_STRIP;
        case Primitive::triangleList:
            return GL_TRIANGLES;
        case Primitive::triangleStrip:
            return GL_TRIANGLE_STRIP;
    }
    return GL_TRIANGLES;
}

// Tests the one bit, so filters that combine it with other flags count as anisotropic too.
bool isAnisotropic(Filter filter) { return (static_cast<uint32_t>(filter) & 0x40) != 0; }

// Direct3D 11 filter bits: 0x10 linear minification, 0x04 linear magnification,
// 0x01 linear between mip levels; anisotropic filtering implies all three.
GLenum glMinFilter(Filter filter) {
    const uint32_t f = static_cast<uint32_t>(filter);
    const bool minLinear = isAnisotropic(filter) || (f & 0x10);
    const bool mipLinear = isAnisotropic(filter) || (f & 0x01);
    // Each result is a mipmap filter, so a texture needs every level up to its maximum level to be
    // complete. Example: 0x14 sets 0x10 but not 0x01, giving GL_LINEAR_MIPMAP_NEAREST.
    return minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                     : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
}

GLenum glMagFilter(Filter filter) {
    // Magnification reads no mip levels, so the 0x01 bit plays no part here.
    const bool magLinear = isAnisotropic(filter) || (static_cast<uint32_t>(filter) & 0x04);
    return magLinear ? GL_LINEAR : GL_NEAREST;
}

GLenum glAddress(Address address) {
    switch (address) {
        case Address::wrap:
            return GL_REPEAT;
        case Address::mirror:
            return GL_MIRRORED_REPEAT;
        case Address::clamp:
            return GL_CLAMP_TO_EDGE;
        case Address::border:
            return GL_CLAMP_TO_BORDER;
        case Address::mirrorOnce:
            // GL_MIRROR_CLAMP_TO_EDGE is core from GL 4.4, and the version query needs a current
            // context. The substitute matches for coordinates from -1 to 1; beyond that it keeps
            // mirroring, so 1.25 samples at 0.75 instead of the edge.
            return epoxy_gl_version() >= 44 ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
    }
    return GL_REPEAT;
}

}  // namespace detail
}  // namespace vortelle::gfx

// Image files on the CPU side: the decoded picture of one file (its top level,
// rows top-down, slices in order) and the result codes every loader shares.
// Decoding is kept apart from the device so that bad files are tested and
// fuzzed without a GL context; image_loader.h turns the result into a texture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"

namespace vortelle::image {

// The texel layouts a decoded file can have. Block-compressed data stays
// compressed so that the device samples it as the file stores it.
enum class PixelFormat : uint8_t { rgba8, bc1, bc2, bc3 };

// What a load reports. outOfMemory is kept apart from badFile because the
// texture cache answers it by evicting a texture and trying again.
enum class ImageResult : uint8_t {
    ok,
    notFound,      // the file cannot be opened
    badFile,       // corrupt, truncated, empty or claiming an impossible size
    unsupported,   // a valid file of a kind this reader does not decode
    outOfMemory,   // the memory for the pixels or the texture is not there
    deviceFailed,  // the device refused the texture for another reason
    tooLarge       // a valid file whose picture is over the limits below, refused unread
};

const char* imageResultText(ImageResult result);

struct ImageData {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;   // slices of a volume; 1 for a 2-D picture
    bool volume = false;  // a 3-D texture, even when depth is 1
    PixelFormat format = PixelFormat::rgba8;
    std::vector<uint8_t> pixels;  // tightly packed rows, or 4x4 blocks in block rows
};

// Largest sides a file may claim at all; larger claims are treated as corrupt.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr uint32_t kMaxVolumeSide = 2048;

// What a file may decode to. A preset names its textures, and presets come from
// anywhere: a small file can claim a picture of gigabytes (a 16384 x 16384 PNG of
// one colour is under a megabyte), so the claim is read from the header and
// refused before any texel is decoded. The texture limits are four times the
// largest side and sixteen times the size of any texture a preset here uses, and
// still let four such textures sit in memory beside the frame images.
struct ImageLimits {
    uint32_t maxSide = 4096;                 // texels, each side of a picture or a volume
    uint64_t maxDecodedBytes = 64ull << 20;  // the picture as RGBA8, all slices
};
inline constexpr ImageLimits kTextureLimits{};
// Files above this size are not read at all: no accepted picture comes close
// (a raw 64 MiB picture with its mip chain is about 86 MiB).
inline constexpr size_t kMaxImageFileBytes = size_t{128} << 20;

// The device format a decoded image is uploaded as; the sizes below are the
// device layer's for it.
gfx::Format deviceFormat(PixelFormat format);
// Bits per texel of a format, the figure the texture cache budgets with.
uint32_t bitsPerTexel(PixelFormat format);
// Bytes of one level of w x h (x d) texels in this format.
uint64_t levelBytes(PixelFormat format, uint32_t width, uint32_t height, uint32_t depth);

// True when a picture of these sides (depth 1 for 2-D) is within the limits.
bool withinLimits(uint32_t width, uint32_t height, uint32_t depth, const ImageLimits& limits);

// Decodes a DDS file held in memory. Pictures over the limits give tooLarge.
ImageResult decodeDds(const uint8_t* data, size_t size, ImageData& out,
                      const ImageLimits& limits = kTextureLimits);
// Decodes jpg, png, tga or bmp/dib held in memory (the kind is found from the bytes).
// Pictures over the limits give tooLarge.
ImageResult decodeCommon(const uint8_t* data, size_t size, ImageData& out,
                         const ImageLimits& limits = kTextureLimits);
// Reads a file and decodes it: "dds" extensions (compared in lower case) go to
// the DDS reader, every other name to the common decoder. A file larger than
// kMaxImageFileBytes gives tooLarge without being read.
ImageResult decodeImageFile(const std::string& path, ImageData& out,
                            const ImageLimits& limits = kTextureLimits);
// True when the text after the last '.' of path is "dds" in any case.
bool hasDdsExtension(const std::string& path);

// Expands block-compressed data into RGBA8, for devices without S3TC support
// and for checking decoded texels.
ImageResult expandToRgba8(const ImageData& in, ImageData& out);

}  // namespace vortelle::image

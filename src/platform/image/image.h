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
    notFound,     // the file cannot be opened
    badFile,      // corrupt, truncated, empty or claiming an impossible size
    unsupported,  // a valid file of a kind this reader does not decode
    outOfMemory,  // the memory for the pixels or the texture is not there
    deviceFailed  // the device refused the texture for another reason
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

// Largest sides accepted from a file; larger claims are treated as corrupt.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr uint32_t kMaxVolumeSide = 2048;
// Files above this size are not read at all (far beyond any texture budget).
inline constexpr size_t kMaxImageFileBytes = size_t{512} << 20;

// The device format a decoded image is uploaded as; the sizes below are the
// device layer's for it.
gfx::Format deviceFormat(PixelFormat format);
// Bits per texel of a format, the figure the texture cache budgets with.
uint32_t bitsPerTexel(PixelFormat format);
// Bytes of one level of w x h (x d) texels in this format.
uint64_t levelBytes(PixelFormat format, uint32_t width, uint32_t height, uint32_t depth);

// Decodes a DDS file held in memory.
ImageResult decodeDds(const uint8_t* data, size_t size, ImageData& out);
// Decodes jpg, png, tga or bmp/dib held in memory (the kind is found from the bytes).
ImageResult decodeCommon(const uint8_t* data, size_t size, ImageData& out);
// Reads a file and decodes it: "dds" extensions (compared in lower case) go to
// the DDS reader, every other name to the common decoder.
ImageResult decodeImageFile(const std::string& path, ImageData& out);
// True when the text after the last '.' of path is "dds" in any case.
bool hasDdsExtension(const std::string& path);

// Expands block-compressed data into RGBA8, for devices without S3TC support
// and for checking decoded texels.
ImageResult expandToRgba8(const ImageData& in, ImageData& out);

}  // namespace vortelle::image

// Image files into device textures: a decoded file (image.h) becomes a 2-D or
// 3-D texture of the file's size with one mip level. Block-compressed files
// stay compressed when the device takes S3TC data, and are expanded to RGBA8
// when it does not.
#pragma once

#include <string>

#include "platform/gfx/gfx.h"
#include "platform/image/image.h"

namespace vortelle::image {

struct LoadedImage {
    gfx::Texture texture;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;  // 1 for a 2-D texture
    bool volume = false;
    int bitsPerTexel = 0;  // of the texture's format, for the cache's budget
};

// Reads, decodes and uploads one file. On any result but ok, out.texture is invalid.
ImageResult loadImage(gfx::Device& device, const std::string& path, LoadedImage& out);
// Uploads decoded data.
ImageResult makeImageTexture(gfx::Device& device, const ImageData& image, LoadedImage& out);

}  // namespace vortelle::image

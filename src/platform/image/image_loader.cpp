// Uploading decoded images through the device layer; a texture the device
// cannot make for lack of memory is reported as such, so the cache can evict.
#include "platform/image/image_loader.h"

#include <new>

namespace vortelle::image {

namespace {

// Makes one texture with a single level from the image. It writes to out only once the texture is
// valid, so a failure leaves out as the caller prepared it.
ImageResult upload(gfx::Device& device, const ImageData& image, LoadedImage& out) {
    gfx::SubresourceData level{image.pixels.data(), 0, 0};
    gfx::TextureDesc desc{
        .type = image.volume ? gfx::TextureType::texture3d : gfx::TextureType::texture2d,
        .width = int(image.width),
        .height = int(image.height),
        .depth = image.volume ? int(image.depth) : 1,
        .mipLevels = 1,
        .format = deviceFormat(image.format),
        .initialData = {&level, 1},
    };
    gfx::Texture texture;
    try {
        texture = device.makeTexture(desc);
    } catch (const std::bad_alloc&) {
        return ImageResult::outOfMemory;
    }
    // An invalid texture has two meanings: lack of memory, which the cache can cure by evicting,
    // and a refusal, which makes makeImageTexture try expanded texels.
    if (!texture.valid())
        return device.outOfMemory() ? ImageResult::outOfMemory : ImageResult::deviceFailed;
    out.texture = std::move(texture);
    out.width = image.width;
    out.height = image.height;
    out.depth = image.volume ? image.depth : 1;
    out.volume = image.volume;
    out.bitsPerTexel = gfx::bitsPerTexel(desc.format);
    return ImageResult::ok;
}

}  // namespace

ImageResult makeImageTexture(gfx::Device& device, const ImageData& image, LoadedImage& out) {
    out = LoadedImage{};
    // The pixel buffer must cover the stated size, because upload hands the device a bare pointer
    // without a length.
    if (image.width == 0 || image.height == 0 || image.depth == 0 ||
        image.pixels.size() < levelBytes(image.format, image.width, image.height, image.depth))
        return ImageResult::badFile;
    ImageResult result = upload(device, image, out);
    // Only a refusal of compressed data is worth a second try. Lack of memory goes straight back,
    // since expanded texels need more room than the blocks.
    if (result != ImageResult::deviceFailed || image.format == PixelFormat::rgba8) return result;
    // A device without S3TC: sample the expanded texels instead.
    ImageData expanded;
    result = expandToRgba8(image, expanded);
    if (result != ImageResult::ok) return result;
    // The size and bits per texel in out now describe the RGBA8 texture, so the cache budgets for
    // what was really created.
    return upload(device, expanded, out);
}

ImageResult loadImage(gfx::Device& device, const std::string& path, LoadedImage& out) {
    out = LoadedImage{};
    ImageData image;
    ImageResult result = decodeImageFile(path, image);
    if (result != ImageResult::ok) return result;
    return makeImageTexture(device, image, out);
}

}  // namespace vortelle::image

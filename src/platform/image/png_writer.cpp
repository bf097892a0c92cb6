// PNG output through stb_image_write.
#include "platform/image/png_writer.h"

#include <cmath>
#include <cstdio>
#include <memory>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vortelle::image {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// stb reports each piece it has encoded; a failed write is remembered so
// that a full disk is not reported as success.
struct Sink {
    std::FILE* file = nullptr;
    bool failed = false;
};

// Callback for stb, which offers no way to report an error from here. After the first failure
// later pieces are dropped, and writePng reads the flag at the end.
void writeBytes(void* context, void* data, int size) {
    auto* sink = static_cast<Sink*>(context);
    if (sink->failed || size <= 0) return;
    if (std::fwrite(data, 1, static_cast<size_t>(size), sink->file) != static_cast<size_t>(size)) {
        sink->failed = true;
    }
}

void appendBytes(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    if (size > 0)
        bytes->insert(bytes->end(), static_cast<uint8_t*>(data),
                      static_cast<uint8_t*>(data) + size);
}

uint8_t toByte(float value) {
    // Written as a negation so that NaN, for which every comparison is false, returns 0 and does
    // not reach the conversion.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    // Rounds to nearest: 0.5 becomes 127.5 and then 128.
    return static_cast<uint8_t>(std::lround(value * 255.0f));
}

}  // namespace

std::vector<uint8_t> rgb8FromRgba32f(std::span<const float> rgba) {
    // Floats left over after the last whole group of four are ignored.
    const size_t texels = rgba.size() / 4;
    std::vector<uint8_t> rgb(texels * 3);
    for (size_t i = 0; i < texels; ++i) {
        for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = toByte(rgba[i * 4 + c]);
    }
    return rgb;
}

std::vector<uint8_t> encodePng(int width, int height, std::span<const uint8_t> rgb) {
    std::vector<uint8_t> bytes;
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
        return bytes;
    }
    if (stbi_write_png_to_func(appendBytes, &bytes, width, height, 3, rgb.data(), width * 3) == 0) {
        bytes.clear();
    }
    return bytes;
}

bool writePng(const std::string& path, int width, int height, std::span<const uint8_t> rgb) {
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
        // Refusing bad sizes before fopen leaves an existing file untouched, as opening with "wb"
        // empties it.
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    Sink sink{file.get()};
    const int encoded =
        stbi_write_png_to_func(writeBytes, &sink, width, height, 3, rgb.data(), width * 3);
    // Buffered bytes may reach the disk only at closing, so the result of fclose counts too.
    // release() hands the file over so that the smart pointer does not close it again.
    const bool closed = std::fclose(file.release()) == 0;
    return encoded != 0 && !sink.failed && closed;
}

}  // namespace vortelle::image

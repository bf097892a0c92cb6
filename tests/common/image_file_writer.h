// Picture files for tests, written in the process with stb's writers (png, jpg, tga, bmp)
// and block compressor (DDS BC1 and BC3): where ImageMagick's convert cannot run (the
// Windows tests under Wine), and where a test needs only a file of some size and colour.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_dxt.h>
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vortelle::test {

enum class DdsKind { none, uncompressed, bc1, bc3 };

namespace detail {

inline std::string lowerExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

inline void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A DDS file of one level: RGBA8 by bit masks, or BC1/BC3 blocks made by stb_dxt.
inline std::vector<uint8_t> ddsFile(int w, int h, const std::vector<uint8_t>& rgba, DdsKind kind) {
    std::vector<uint8_t> out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    put32(out, 4, 124);
    put32(out, 8, 0x1007);  // caps, height, width, pixel format
    put32(out, 12, uint32_t(h));
    put32(out, 16, uint32_t(w));
    put32(out, 76, 32);
    put32(out, 108, 0x1000);  // a texture
    if (kind == DdsKind::uncompressed) {
        put32(out, 80, 0x41);  // RGB with alpha
        put32(out, 88, 32);
        const uint32_t masks[4] = {0xff, 0xff00, 0xff0000, 0xff000000};
        for (int i = 0; i < 4; ++i) put32(out, 92 + 4 * size_t(i), masks[i]);
        out.insert(out.end(), rgba.begin(), rgba.end());
        return out;
    }
    const bool alpha = kind == DdsKind::bc3;
    put32(out, 80, 0x4);  // four-character code
    std::memcpy(out.data() + 84, alpha ? "DXT5" : "DXT1", 4);
    for (int by = 0; by < h; by += 4) {
        for (int bx = 0; bx < w; bx += 4) {
            uint8_t block[64];
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) {
                    const int sx = std::min(bx + x, w - 1), sy = std::min(by + y, h - 1);
                    std::memcpy(block + (y * 4 + x) * 4, &rgba[(size_t(sy) * w + sx) * 4], 4);
                }
            }
            uint8_t packed[16];
            stb_compress_dxt_block(packed, block, alpha ? 1 : 0, STB_DXT_HIGHQUAL);
            out.insert(out.end(), packed, packed + (alpha ? 16 : 8));
        }
    }
    return out;
}

}  // namespace detail

// Writes w x h RGBA texels (rows top-down) as the file kind its extension names: png,
// jpg/jpeg (quality 100), tga, bmp/dib, or dds as `dds` says. False when it cannot.
inline bool writeImageFile(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba,
                           DdsKind dds = DdsKind::uncompressed) {
    if (w <= 0 || h <= 0 || rgba.size() != size_t(w) * size_t(h) * 4) return false;
    const std::string ext = detail::lowerExtension(path);
    const char* file = path.c_str();
    if (ext == "png") return stbi_write_png(file, w, h, 4, rgba.data(), w * 4) != 0;
    if (ext == "jpg" || ext == "jpeg") return stbi_write_jpg(file, w, h, 4, rgba.data(), 100) != 0;
    if (ext == "tga") return stbi_write_tga(file, w, h, 4, rgba.data()) != 0;
    if (ext == "bmp" || ext == "dib") return stbi_write_bmp(file, w, h, 4, rgba.data()) != 0;
    if (ext == "dds" && dds != DdsKind::none) {
        const std::vector<uint8_t> bytes = detail::ddsFile(w, h, rgba, dds);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bool(out);
    }
    return false;
}

}  // namespace vortelle::test

// A valid PNG of any size that is small on disk: one black 8-bit grey picture,
// its rows deflated as long runs of zeros by hand (fixed Huffman codes, matches
// of 258 bytes at distance 1, 13 bits each), so a 16384 x 16384 picture takes
// about 1.7 MB and no compression library. The hostile-texture tests use it:
// what a decoder would make of it is the point, not what it stores.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vortelle::testing {

namespace large_png_detail {

inline uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0xffffffffu) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc;
}

struct BitWriter {
    std::vector<uint8_t> bytes;
    uint32_t buffer = 0;
    int count = 0;
    // Plain fields go least significant bit first.
    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) push((value >> i) & 1u);
    }
    // Huffman codes go most significant bit first.
    void code(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) push((value >> i) & 1u);
    }
    void push(uint32_t bit) {
        buffer |= bit << count;
        if (++count == 8) {
            bytes.push_back(uint8_t(buffer));
            buffer = 0;
            count = 0;
        }
    }
    void flush() {
        if (count > 0) bytes.push_back(uint8_t(buffer));
        buffer = 0;
        count = 0;
    }
};

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

inline void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(body.data(), body.size()) ^ 0xffffffffu);
}

}  // namespace large_png_detail

// The bytes of a width x height black grey PNG.
inline std::vector<uint8_t> blackPng(uint32_t width, uint32_t height) {
    using namespace large_png_detail;
    const uint64_t raw = uint64_t(height) * (uint64_t(width) + 1);  // a filter byte a row
    BitWriter deflate;
    deflate.bits(1, 1);     // the last block
    deflate.bits(1, 2);     // fixed Huffman codes
    deflate.code(0x30, 8);  // literal 0
    uint64_t left = raw - 1;
    for (; left >= 258; left -= 258) {
        deflate.code(0xc5, 8);  // length 258
        deflate.code(0, 5);     // distance 1
    }
    for (; left > 0; --left) deflate.code(0x30, 8);
    deflate.code(0, 7);  // end of block
    deflate.flush();

    std::vector<uint8_t> idat = {0x78, 0x01};
    idat.insert(idat.end(), deflate.bytes.begin(), deflate.bytes.end());
    put32(idat, uint32_t(raw % 65521) << 16 | 1u);  // Adler-32 of zeros

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, deflate, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png;
}

inline void writeBlackPng(const std::string& path, uint32_t width, uint32_t height) {
    const std::vector<uint8_t> png = blackPng(width, height);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

}  // namespace vortelle::testing

// Test files for the image loaders (see image_files.h).
#include "image_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include "common/image_file_writer.h"
#endif

namespace vortelle::test {

// Makes the picture data the image tests feed to the loaders. Two generators fill RGBA pictures
// whose texels follow from their position. convertPicture saves such a picture as a raw file
// through writeBytes and runs ImageMagick's convert on it, so the folder has to exist and its name
// has to end in '/'. makeDds needs no tool or disk: it fills a zeroed header through put32 and
// appends the caller's data unchecked.
RgbaPicture blockPattern(int width, int height, bool withAlpha) {
    static const uint8_t colours[][3] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},
                                         {255, 255, 0}, {255, 255, 255}, {0, 0, 0},
                                         {0, 255, 255}, {255, 0, 255}};
    RgbaPicture p{width, height, std::vector<uint8_t>(size_t(width * height) * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Blocks are numbered row by row, with a partial block at the right edge counted as a
            // whole one. At width 12 a row has 3 blocks, so texel (5, 4) is in block 1 * 3 + 1 =
            // 4: white, with alpha 68 when withAlpha is set.
            int block = (y / 4) * ((width + 3) / 4) + x / 4;
            const uint8_t* c = colours[block % 8];
            uint8_t* t = &p.texels[size_t(y * width + x) * 4];
            t[0] = c[0], t[1] = c[1], t[2] = c[2];
            t[3] = withAlpha ? uint8_t(17 * (block % 16)) : 255;
        }
    }
    return p;
}

RgbaPicture distinctPattern(int width, int height) {
    RgbaPicture p{width, height, std::vector<uint8_t>(size_t(width * height) * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* t = &p.texels[size_t(y * width + x) * 4];
            // Both products wrap at 256, but the factors are odd, so red differs between columns
            // and green between rows up to 256 x 256 texels.
            t[0] = uint8_t(x * 37 + 11), t[1] = uint8_t(y * 53 + 7);
            t[2] = uint8_t((x + y) * 29), t[3] = 255;
        }
    }
    return p;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

#ifdef _WIN32
// Wine cannot run ImageMagick: the file is written in the process instead, its kind taken
// from the output's extension and, for DDS, the block compression from the options.
bool convertPicture(const RgbaPicture& picture, const std::string&, const std::string& options,
                    const std::string& output) {
    const std::string path = output.rfind("dds:", 0) == 0 ? output.substr(4) : output;
    const DdsKind dds = options.find("dxt1") != std::string::npos   ? DdsKind::bc1
                        : options.find("dxt5") != std::string::npos ? DdsKind::bc3
                                                                    : DdsKind::uncompressed;
    const bool written = writeImageFile(path, picture.width, picture.height, picture.texels, dds);
    if (!written) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return written;
}
#else
bool convertPicture(const RgbaPicture& picture, const std::string& folder,
                    const std::string& options, const std::string& output) {
    std::string raw = folder + "source.rgba";
    writeBytes(raw, picture.texels);
    char size[64];
    std::snprintf(size, sizeof size, "%dx%d", picture.width, picture.height);
    std::string command = "convert -size " + std::string(size) + " -depth 8 rgba:" + raw + " " +
                          options + " " + output + " 2>&1";
    int status = std::system(command.c_str());
    if (status != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return status == 0;
}
#endif

namespace {

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    // Lowest byte first, as DDS stores its numbers: 0x1007 becomes 07 10 00 00.
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> makeDds(const DdsLayout& s, const std::vector<uint8_t>& data) {
    const bool dx10 = s.dxgiFormat != 0;
    std::vector<uint8_t> out(4 + 124 + (dx10 ? 20 : 0), 0);
    std::memcpy(out.data(), "DDS ", 4);
    uint32_t flags = 0x1007 | (s.mipCount ? 0x20000 : 0) | (s.volume ? 0x800000 : 0);
    put32(out, 4, 124);
    put32(out, 8, flags);
    put32(out, 12, s.height);
    put32(out, 16, s.width);
    put32(out, 24, s.depth);
    put32(out, 28, s.mipCount);
    put32(out, 76, 32);
    put32(out, 80, dx10 ? 0x4 : s.pfFlags);
    put32(out, 84, dx10 ? 0x30315844 : s.fourCc);  // "DX10"
    put32(out, 88, s.bitCount);
    for (int i = 0; i < 4; ++i) put32(out, 92 + 4 * size_t(i), s.masks[i]);
    put32(out, 108, 0x1000);
    put32(out, 112, s.volume ? 0x200000 : 0);
    if (dx10) {
        put32(out, 128, s.dxgiFormat);
        put32(out, 132, s.dimension);
        put32(out, 140, s.arraySize);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace vortelle::test

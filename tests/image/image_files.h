// Test files for the image loaders: a scratch folder, raw RGBA pictures turned
// into png/jpg/tga/bmp/dds by ImageMagick, and DDS files assembled byte by
// byte for the layouts ImageMagick does not write (volumes, DX10 headers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/temp_folder.h"

namespace vortelle::test {

// A folder under the system temp folder, removed with its contents at the end.
// The image tests' scratch folder: path() ends in '/', file(name) is inside it.
using ScratchFolder = vortelle::testing::TempFolder;

struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> texels;  // RGBA rows top-down
    const uint8_t* at(int x, int y) const { return &texels[size_t(y * width + x) * 4]; }
};

// Solid 4x4 blocks of colours that 5:6:5 stores exactly, so block compression
// keeps them; alpha is 255 unless withAlpha (then a multiple of 17 per block).
RgbaPicture blockPattern(int width, int height, bool withAlpha);
// A smooth-free pattern of distinct texels (for lossless formats).
RgbaPicture distinctPattern(int width, int height);

// Writes the picture as raw RGBA and runs convert with the given options and
// output file; false (and a message on stderr) when convert fails.
bool convertPicture(const RgbaPicture& picture, const std::string& folder,
                    const std::string& options, const std::string& output);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A DDS header (with a DX10 header when dxgiFormat != 0) followed by data.
struct DdsLayout {
    uint32_t width = 1, height = 1, depth = 0, mipCount = 0;
    uint32_t pfFlags = 0x41;  // RGB | alpha pixels
    uint32_t fourCc = 0;
    uint32_t bitCount = 32;
    uint32_t masks[4] = {0xff, 0xff00, 0xff0000, 0xff000000};
    bool volume = false;
    uint32_t dxgiFormat = 0;  // 0: no DX10 header
    uint32_t dimension = 3;   // DX10: 3 = 2-D, 4 = 3-D
    uint32_t arraySize = 1;
};
std::vector<uint8_t> makeDds(const DdsLayout& layout, const std::vector<uint8_t>& data);

}  // namespace vortelle::test

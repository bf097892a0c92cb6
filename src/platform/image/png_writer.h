// Writing pictures as PNG files: the offline renderer's frames and the
// images tests compare. Only 8-bit RGB is written; float pictures are
// converted first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vortelle::image {

// RGBA floats (rows top-down) to 8-bit RGB: each channel clamped to 0..1,
// scaled by 255 and rounded; alpha is dropped. NaN counts as 0.
std::vector<uint8_t> rgb8FromRgba32f(std::span<const float> rgba);

// The PNG file of width x height tightly packed RGB texels, rows top-down;
// empty when the size does not match. The same pixels always give the same
// bytes.
std::vector<uint8_t> encodePng(int width, int height, std::span<const uint8_t> rgb);

// Writes width x height tightly packed RGB texels, rows top-down, to path.
// False when the size does not match or the file cannot be written; the
// same pixels always give the same bytes.
bool writePng(const std::string& path, int width, int height, std::span<const uint8_t> rgb);

}  // namespace vortelle::image

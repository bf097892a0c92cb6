// Text for pictures the program makes (the names on a contact sheet), drawn
// with stb_truetype from a TrueType file of the system's fonts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vortelle::app {

// The font file to use: `requested` when given, else DejaVu Sans (Debian's
// fonts-dejavu-core) looked for under each fonts/ folder of $XDG_DATA_DIRS
// (by default /usr/local/share and /usr/share). Empty when there is none;
// `looked` then says where it was looked for.
std::string findFontFile(const std::string& requested, std::string& looked);

// An 8-bit RGB picture, rows top-down.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    RgbImage() = default;
    RgbImage(int w, int h, const std::uint8_t colour[3]);
    void fill(int x, int y, int w, int h, const std::uint8_t colour[3]);
};

class Font {
  public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // False, with the reason, when the file cannot be read or is no font.
    bool load(const std::string& path, std::string& error);

    // Width in pixels of UTF-8 text at a line height of `pixels`.
    int width(const std::string& text, float pixels) const;
    // `text` cut to at most `maxWidth` pixels, ending in an ellipsis when cut.
    std::string fitted(const std::string& text, float pixels, int maxWidth) const;
    // Draws UTF-8 text with its top-left at (x, y), blended over the
    // picture; what falls outside it is left out.
    void draw(RgbImage& image, int x, int y, const std::string& text, float pixels,
              const std::uint8_t colour[3]) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vortelle::app

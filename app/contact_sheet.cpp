// Drawing a contact sheet.
#include "contact_sheet.h"

#include <algorithm>
#include <cstdint>

namespace vortelle::app {

namespace {

// Computes a grid of equal cells and paints the tiles into it row by row. A cell is the picture,
// the label band below it and one margin to the right and below; a further margin runs along the
// sheet's left and top edges. Pictures are copied as rows of bytes, and other tiles go through
// placeholder(). The Font shortens and draws the text in both cases.
constexpr int kMargin = 8;
constexpr int kLabelHeight = 22;
constexpr float kLabelPixels = 14.0f;
constexpr std::uint8_t kGround[3] = {24, 24, 28};
constexpr std::uint8_t kLabel[3] = {225, 225, 225};
constexpr std::uint8_t kFailedLabel[3] = {255, 120, 110};
constexpr std::uint8_t kPlaceholder[3] = {70, 28, 28};
constexpr std::uint8_t kPlaceholderStripe[3] = {95, 38, 38};

void placeholder(RgbImage& sheet, int x, int y, int w, int h, const std::string& text,
                 const Font& font) {
    sheet.fill(x, y, w, h, kPlaceholder);
    // Diagonal stripes, so that it reads as "no picture" at a glance.
    for (int row = 0; row < h; ++row) {
        for (int column = 0; column < w; ++column) {
            // Pixels with the same row + column lie on one diagonal: sums 0 to 7 are striped, 8 to
            // 15 keep the ground, 16 to 23 are striped again.
            if ((row + column) / 8 % 2 == 0)
                sheet.fill(x + column, y + row, 1, 1, kPlaceholderStripe);
        }
    }
    const std::string shown = font.fitted(text, kLabelPixels, w - 8);
    const int textWidth = font.width(shown, kLabelPixels);
    font.draw(sheet, x + (w - textWidth) / 2, y + (h - kLabelHeight) / 2, shown, kLabelPixels,
              kLabel);
}

}  // namespace

RgbImage composeContactSheet(const std::vector<SheetTile>& tiles, const SheetLayout& layout,
                             const Font& font) {
    // No more columns than tiles, so that a short row leaves no empty space, and at least 1 so
    // that the divisions below hold with no tiles.
    const int columns = std::max(1, std::min<int>(layout.columns, static_cast<int>(tiles.size())));
    const int rows = (static_cast<int>(tiles.size()) + columns - 1) / columns;
    const int cellWidth = layout.tileWidth + kMargin;
    const int cellHeight = layout.tileHeight + kLabelHeight + kMargin;
    // Ten tiles of 256x144 in 4 columns have cells of 264x174 and 3 rows: 8 + 4 * 264 = 1064 wide
    // and 8 + 3 * 174 = 530 high.
    RgbImage sheet(kMargin + columns * cellWidth, kMargin + std::max(rows, 1) * cellHeight,
                   kGround);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const SheetTile& tile = tiles[i];
        const int x = kMargin + static_cast<int>(i) % columns * cellWidth;
        const int y = kMargin + static_cast<int>(i) / columns * cellHeight;
        // The row copy relies on the exact layout size, so a picture of another size is drawn as a
        // placeholder.
        const bool drawn = tile.picture.width == layout.tileWidth &&
                           tile.picture.height == layout.tileHeight && !tile.picture.rgb.empty();
        if (drawn) {
            const size_t rowBytes = static_cast<size_t>(layout.tileWidth) * 3;
            for (int row = 0; row < layout.tileHeight; ++row) {
                std::copy_n(&tile.picture.rgb[row * rowBytes], rowBytes,
                            &sheet.rgb[(static_cast<size_t>(y + row) * sheet.width + x) * 3]);
            }
        } else {
            placeholder(sheet, x, y, layout.tileWidth, layout.tileHeight, tile.placeholderText,
                        font);
        }
        const std::string label = font.fitted(tile.name, kLabelPixels, layout.tileWidth);
        font.draw(sheet, x, y + layout.tileHeight + 3, label, kLabelPixels,
                  drawn ? kLabel : kFailedLabel);
    }
    return sheet;
}

}  // namespace vortelle::app

// The layout of a contact sheet: tiles in rows of `columns`, each picture
// with its name in a band under it, on a dark ground. A tile without a
// picture is a placeholder that says why.
#pragma once

#include <string>
#include <vector>

#include "font.h"

namespace vortelle::app {

struct SheetTile {
    std::string name;
    // tileWidth x tileHeight; empty for a placeholder.
    RgbImage picture;
    // Written across a placeholder.
    std::string placeholderText;
};

struct SheetLayout {
    int tileWidth = 0;
    int tileHeight = 0;
    int columns = 1;
};

RgbImage composeContactSheet(const std::vector<SheetTile>& tiles, const SheetLayout& layout,
                             const Font& font);

}  // namespace vortelle::app

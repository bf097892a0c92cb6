// Font files and glyph drawing through stb_truetype.
#include "font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

// Static: the rest of the program sees none of stb_truetype's names.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "stb_truetype.h"
#pragma GCC diagnostic pop

namespace vortelle::app {

namespace {

// Finds a TrueType file, loads it and draws UTF-8 text into an RGB image. findFontFile() gives the
// path, and Font::load() has to succeed before the font measures or draws anything. width(),
// fitted() and draw() go through the text with the same decoder, kerning and advances, so a
// measured text takes up the same room when it is drawn. RgbImage holds three bytes per pixel, row
// after row from the top.
constexpr const char* kFontName = "DejaVuSans.ttf";
// Where Debian's fonts-dejavu-core puts it, tried before searching a folder.
constexpr const char* kDebianPlace = "truetype/dejavu/DejaVuSans.ttf";

// Decodes the next UTF-8 code point at `i`; a broken sequence gives U+FFFD
// for one byte, so every text can be drawn.
int nextCodepoint(const std::string& text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The high bits of the lead byte give the length of the sequence; 0 marks a byte that cannot
    // start one, such as a stray continuation byte.
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xe  ? 3
                 : (lead >> 3) == 0x1e ? 4
                                       : 0;
    if (length == 0 || i + static_cast<size_t>(length) > text.size()) {
        ++i;
        return 0xfffd;
    }
    // The mask keeps the payload bits of the lead byte: 0x1f for two bytes, 0x0f for three, 0x07
    // for four. The bytes C3 A9 give 3, then 3 << 6 | 0x29 = 0xE9, which is "é".
    int code = length == 1 ? lead : lead & (0x7f >> length);
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + static_cast<size_t>(k));
        if ((next & 0xc0) != 0x80) {
            // Moves on by one byte, not by the whole length, so that a valid character after the
            // broken lead byte is still read. As i always grows, the callers' loops come to an
            // end.
            ++i;
            return 0xfffd;
        }
        code = code << 6 | (next & 0x3f);
    }
    i += static_cast<size_t>(length);
    return code;
}

std::vector<std::string> fontFolders() {
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // The fallback list is the one the XDG base directory specification gives for an unset or
    // empty variable.
    std::string list = dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
    std::vector<std::string> folders;
    std::istringstream in(list);
    std::string dir;
    while (std::getline(in, dir, ':')) {
        if (!dir.empty()) folders.push_back((std::filesystem::path(dir) / "fonts").string());
    }
    return folders;
}

}  // namespace

std::string findFontFile(const std::string& requested, std::string& looked) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!requested.empty()) {
        // A font named by the user is the only one tried: if it is missing, the result is empty
        // and no other font takes its place. `looked` is for the error message.
        looked = requested;
        return fs::is_regular_file(requested, error) ? requested : std::string();
    }
    looked = std::string(kFontName) + " under";
    for (const std::string& folder : fontFolders()) {
        looked += " " + folder;
        const fs::path usual = fs::path(folder) / kDebianPlace;
        // The usual place is tested before the folder is walked, which saves a search through the
        // whole font tree.
        if (fs::is_regular_file(usual, error)) return usual.string();
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                            error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().filename() == kFontName && it->is_regular_file(error)) {
                return it->path().string();
            }
        }
        error.clear();
    }
    return {};
}

RgbImage::RgbImage(int w, int h, const std::uint8_t colour[3]) : width(w), height(h) {
    rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    fill(0, 0, w, h, colour);
}

void RgbImage::fill(int x, int y, int w, int h, const std::uint8_t colour[3]) {
    // Clipped to the image, so a rectangle partly or wholly outside it writes no pixel beyond the
    // buffer.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
    for (int row = y0; row < y1; ++row) {
        for (int column = x0; column < x1; ++column) {
            std::uint8_t* texel = &rgb[(static_cast<size_t>(row) * width + column) * 3];
            texel[0] = colour[0];
            texel[1] = colour[1];
            texel[2] = colour[2];
        }
    }
}

// stbtt_fontinfo keeps a pointer into `bytes`, so the two live together and `bytes` must not
// change while `info` is in use. Empty `bytes` means that no font is loaded.
struct Font::Impl {
    std::vector<unsigned char> bytes;
    stbtt_fontinfo info{};
};

Font::Font() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because the unique_ptr has to be able to delete it.
Font::~Font() = default;

bool Font::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the font file";
        return false;
    }
    impl_->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const int offset = stbtt_GetFontOffsetForIndex(impl_->bytes.data(), 0);
    if (impl_->bytes.empty() || offset < 0 ||
        stbtt_InitFont(&impl_->info, impl_->bytes.data(), offset) == 0) {
        error = "not a TrueType font";
        // Back to the state of no font, in which width() gives 0 and draw() does nothing.
        impl_->bytes.clear();
        return false;
    }
    return true;
}

int Font::width(const std::string& text, float pixels) const {
    if (impl_->bytes.empty()) return 0;
    const float scale = stbtt_ScaleForPixelHeight(&impl_->info, pixels);
    float x = 0.0f;
    int previous = 0;
    for (size_t i = 0; i < text.size();) {
        const int code = nextCodepoint(text, i);
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&impl_->info, code, &advance, &bearing);
        if (previous != 0) x += scale * stbtt_GetCodepointKernAdvance(&impl_->info, previous, code);
        x += scale * advance;
        previous = code;
    }
    // Rounded up, so that a text reported to fit does not exceed the limit by part of a pixel.
    return static_cast<int>(std::ceil(x));
}

std::string Font::fitted(const std::string& text, float pixels, int maxWidth) const {
    if (width(text, pixels) <= maxWidth) return text;
    const std::string ellipsis = "\xe2\x80\xa6";
    // Cut at code point boundaries until the rest and the ellipsis fit.
    std::string kept = text;
    while (!kept.empty()) {
        // Steps back over continuation bytes (binary 10xxxxxx) to the start of the last character,
        // so that no character is cut in half.
        size_t cut = kept.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xc0) == 0x80) --cut;
        kept.resize(cut);
        if (width(kept + ellipsis, pixels) <= maxWidth) break;
    }
    // When not even one character fits beside it, the ellipsis is returned alone, even if it is
    // wider than maxWidth.
    return kept + ellipsis;
}

void Font::draw(RgbImage& image, int x, int y, const std::string& text, float pixels,
                const std::uint8_t colour[3]) const {
    if (impl_->bytes.empty()) return;
    const stbtt_fontinfo& info = impl_->info;
    const float scale = stbtt_ScaleForPixelHeight(&info, pixels);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    // y is the top of the text line, while glyph boxes are measured from the baseline, so the
    // baseline lies one ascent lower.
    const int baseline = y + static_cast<int>(std::lround(ascent * scale));
    float pen = static_cast<float>(x);
    int previous = 0;
    std::vector<unsigned char> glyph;
    for (size_t i = 0; i < text.size();) {
        const int code = nextCodepoint(text, i);
        if (previous != 0) pen += scale * stbtt_GetCodepointKernAdvance(&info, previous, code);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBox(&info, code, scale, scale, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        // A space has an empty box: nothing is drawn, but the pen still moves on below.
        if (w > 0 && h > 0) {
            glyph.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
            stbtt_MakeCodepointBitmap(&info, glyph.data(), w, h, w, scale, scale, code);
            // The pen stays a float and is rounded for each glyph, so rounding errors do not add
            // up along the text.
            const int left = static_cast<int>(std::lround(pen)) + x0;
            const int top = baseline + y0;
            for (int row = 0; row < h; ++row) {
                const int py = top + row;
                if (py < 0 || py >= image.height) continue;
                for (int column = 0; column < w; ++column) {
                    const int px = left + column;
                    if (px < 0 || px >= image.width) continue;
                    const int coverage = glyph[static_cast<size_t>(row) * w + column];
                    std::uint8_t* texel =
                        &image.rgb[(static_cast<size_t>(py) * image.width + px) * 3];
                    for (int c = 0; c < 3; ++c) {
                        // Blends by coverage, with 127 added to round to the nearest value. Colour
                        // 225 over 24 at coverage 128 gives (28800 + 3048 + 127) / 255 = 125;
                        // coverage 0 leaves the pixel as it was and 255 gives the pure colour.
                        texel[c] = static_cast<std::uint8_t>(
                            (colour[c] * coverage + texel[c] * (255 - coverage) + 127) / 255);
                    }
                }
            }
        }
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, code, &advance, &bearing);
        pen += scale * advance;
        previous = code;
    }
}

}  // namespace vortelle::app

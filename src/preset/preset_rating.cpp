// Quick rating reader of preset heads.
#include "preset/preset_rating.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "preset/c_locale.h"

namespace vortelle {

namespace {

constexpr std::string_view kVersionKey = "VORTELLE_PRESET_VERSION";
constexpr int kMaxSearchLines = 10;
constexpr float kDefaultRating = 3.0f;

bool startsWith(std::string_view text, size_t at, std::string_view prefix) {
    return text.size() >= at && text.substr(at).starts_with(prefix);
}

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

// Position of the start of the line after the one containing `at`, or the
// text's size when there is none.
size_t nextLine(std::string_view text, size_t at) {
    while (at < text.size() && !isLineBreak(text[at])) {
        ++at;
    }
    while (at < text.size() && isLineBreak(text[at])) {
        ++at;
    }
    return at;
}

// "%d" on the rest of the text: leading white space (line breaks included) is
// skipped as the C library does.
std::optional<int> scanInt(std::string_view text, size_t at) {
    if (at >= text.size()) {
        return std::nullopt;
    }
    const std::string rest(text.substr(at));
    int value = 0;
    if (!parseIntC(rest.c_str(), value)) {
        return std::nullopt;
    }
    return value;
}

// "%f" in the C locale; a value that is no number (NaN included, which would
// poison the weighted choice) reads as 0.
float scanRating(std::string_view text, size_t at) {
    if (at >= text.size()) {
        return 0.0f;
    }
    const std::string rest(text.substr(at));
    float value = 0.0f;
    if (!parseFloatC(rest.c_str(), value) || std::isnan(value)) {
        return 0.0f;
    }
    return value;
}

float searchRating(std::string_view text, size_t line) {
    int looked = 0;
    while (line < text.size() && looked < kMaxSearchLines) {
        ++looked;
        if (!startsWith(text, line, "[preset00]")) {
            line = nextLine(text, line);
            continue;
        }
        line = nextLine(text, line);
        if (line >= text.size() || looked >= kMaxSearchLines) {
            break;
        }
        ++looked;
        if (startsWith(text, line, "fRating=")) {
            return scanRating(text, line + 8);
        }
        line = nextLine(text, line);
    }
    return kDefaultRating;
}

// Reads up to kRatingHeadRead characters, turning CR LF into LF as a text-mode
// read would. A NUL ends the text, as it ends the C string the head is held in.
std::string readHead(os::InputFile& file) {
    // Every character costs at most two bytes (CR LF), so this always suffices.
    char raw[2 * kRatingHeadRead + 2];
    const size_t have = file.read(raw, sizeof raw);
    std::string head;
    head.reserve(kRatingHeadRead);
    for (size_t i = 0; i < have && head.size() < static_cast<size_t>(kRatingHeadRead); ++i) {
        if (raw[i] == '\r' && i + 1 < have && raw[i + 1] == '\n') {
            continue;
        }
        head.push_back(raw[i]);
    }
    if (head.size() == static_cast<size_t>(kRatingHeadRead)) {
        head.pop_back();
    }
    const size_t nul = head.find('\0');
    if (nul != std::string::npos) {
        head.resize(nul);
    }
    return head;
}

}  // namespace

std::optional<float> ratePresetHead(std::string_view text, int shaderLevel) {
    float rating = kDefaultRating;
    if (text.starts_with(kVersionKey)) {
        const size_t second = nextLine(text, 0);
        if (second >= text.size()) {
            return kDefaultRating;
        }
        if (!startsWith(text, second, "PSVERSION")) {
            return kDefaultRating;
        }
        // PSVERSION_WARP and PSVERSION_COMP lines carry no number at this
        // place; such presets count as version 2.
        const int version = scanInt(text, second + 10).value_or(2);
        if (version > shaderLevel) {
            return std::nullopt;
        }
        rating = searchRating(text, nextLine(text, second));
    } else {
        rating = searchRating(text, 0);
    }
    return std::clamp(rating, 0.0f, 5.0f);
}

namespace {

// The file's opening never blocks, so that a FIFO that happens to carry the
// extension cannot stall the scan; anything but a regular file is left out.
std::optional<float> rateFile(os::InputFile file, int shaderLevel, bool listedAsRegular) {
    if (!file.isOpen() || !(listedAsRegular || file.isRegular())) {
        return std::nullopt;
    }
    return ratePresetHead(readHead(file), shaderLevel);
}

}  // namespace

std::optional<float> readPresetRating(const os::FolderListing& folder, const std::string& name,
                                      int shaderLevel, bool listedAsRegular) {
    return rateFile(folder.open(name), shaderLevel, listedAsRegular);
}

std::optional<float> readPresetRating(const std::string& path, int shaderLevel) {
    return rateFile(os::InputFile(path), shaderLevel, false);
}

}  // namespace vortelle

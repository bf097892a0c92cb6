// The output pattern of numbered PNG pictures, as `vortelle render -o` takes
// it: literal text around one printf integer conversion (flags, a width and
// a precision of at most two digits each, then d, i or u); "%%" is a literal
// percent sign. Checked when it is read, so that formatting a frame number
// through it can never read a second argument.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vortelle::app {

struct FramePattern {
    std::string before;
    std::string conversion;
    std::string after;

    std::string path(std::int64_t frame) const {
        char number[64];
        std::snprintf(number, sizeof number, conversion.c_str(), static_cast<int>(frame));
        return before + number + after;
    }
};

// Reads `text` as a pattern of PNG files (isPngName). False with the reason,
// a whole sentence that names the text, when it is none.
bool parseFramePattern(const std::string& text, FramePattern& pattern, std::string& why);

}  // namespace vortelle::app

// Reading a PNG frame pattern.
#include "frame_pattern.h"

#include <cstring>

#include "command_line.h"

namespace vortelle::app {

bool parseFramePattern(const std::string& text, FramePattern& pattern, std::string& why) {
    pattern = {};
    std::string* literal = &pattern.before;
    int conversions = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *literal += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *literal += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && std::strchr("-+ #0", text[j]) != nullptr) ++j;
        const auto digits = [&](size_t& k) {
            const size_t start = k;
            while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
            return k - start;
        };
        bool fits = digits(j) <= 2;
        if (j < text.size() && text[j] == '.') {
            ++j;
            fits = digits(j) <= 2 && fits;
        }
        if (j >= text.size() || std::strchr("diu", text[j]) == nullptr || !fits) {
            why = "the output pattern '" + text +
                  "' may only hold integer conversions such as %05d (and %% for a percent sign)";
            return false;
        }
        if (++conversions == 1) {
            pattern.conversion = text.substr(i, j + 1 - i);
            literal = &pattern.after;
        }
        i = j;
    }
    if (conversions != 1) {
        why = "the output pattern '" + text +
              "' must hold exactly one integer conversion for the frame number, e.g. %05d";
        return false;
    }
    if (!isPngName(text)) {
        why = "the output pattern '" + text + "' must end in .png";
        return false;
    }
    return true;
}

}  // namespace vortelle::app

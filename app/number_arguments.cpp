// Strict number parsing for the commands.
#include "number_arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vortelle::app {

// Turns command-line text into numbers and option pairs. The three parsers write their results
// only on success, so a caller's earlier value survives a refused argument. parseDimensions()
// splits at the first x and sends both halves through parseInteger(), which also refuses an empty
// half.
bool parseInteger(const char* text, std::int64_t low, std::int64_t high, std::int64_t& value) {
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool parseDecimal(const char* text, double low, double high, double& value) {
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    // strtod accepts "nan", which would pass both range comparisons because comparing with NaN is
    // false; isfinite stops it.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(parsed) || parsed < low ||
        parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseDimensions(const std::string& text, int low, int high, int& width, int& height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    std::int64_t w = 0, h = 0;
    if (!parseInteger(text.substr(0, x).c_str(), low, high, w) ||
        !parseInteger(text.substr(x + 1).c_str(), low, high, h)) {
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace vortelle::app

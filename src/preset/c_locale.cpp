// C-locale number conversions (platform/os/c_locale.h), so that no global
// locale is touched and other threads are not affected.
#include "preset/c_locale.h"

#include <climits>

#include "platform/os/c_locale.h"

namespace vortelle {

bool parseFloatC(const char* text, float& out) {
    char* end = nullptr;
    const float value = os::parseFloatC(text, &end);
    if (end == text) {
        return false;
    }
    out = value;
    return true;
}

bool parseIntC(const char* text, int& out) {
    char* end = nullptr;
    const long long value = os::parseIntegerC(text, &end);
    if (end == text) {
        return false;
    }
    if (value > INT_MAX) {
        out = INT_MAX;
    } else if (value < INT_MIN) {
        out = INT_MIN;
    } else {
        out = static_cast<int>(value);
    }
    return true;
}

}  // namespace vortelle

// C-locale number conversions through a process-wide "C" locale_t, so that no
// global locale is touched and other threads are not affected.
#include "preset/c_locale.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vortelle {
namespace {

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

bool parseFloatC(const char* text, float& out) {
    char* end = nullptr;
    const float value = strtof_l(text, &end, cLocale());
    if (end == text) {
        return false;
    }
    out = value;
    return true;
}

bool parseIntC(const char* text, int& out) {
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll_l(text, &end, 10, cLocale());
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

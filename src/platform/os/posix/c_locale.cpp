// Through a process-wide "C" locale_t: the _l conversions for reading, and
// the calling thread switched to it for the length of a print.
#include "platform/os/c_locale.h"

#include <locale.h>

#include <cstdio>
#include <cstdlib>

namespace vortelle::os {
namespace {

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

float parseFloatC(const char* text, char** end) { return strtof_l(text, end, cLocale()); }

long long parseIntegerC(const char* text, char** end) {
    return strtoll_l(text, end, 10, cLocale());
}

int formatC(char* buffer, std::size_t size, const char* format, std::va_list args) {
    const locale_t previous = uselocale(cLocale());
    const int length = std::vsnprintf(buffer, size, format, args);
    uselocale(previous);
    return length;
}

}  // namespace vortelle::os

// C-locale number conversions through a process-wide "C" locale_t, so that no
// global locale is touched and other threads are not affected.
#include "preset/c_locale.h"

#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace vortelle {
namespace {

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Switches the calling thread to the C locale for the lifetime of the object.
class ScopedCLocale {
  public:
    ScopedCLocale() : previous_(uselocale(cLocale())) {}
    ~ScopedCLocale() { uselocale(previous_); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

  private:
    locale_t previous_;
};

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

void appendFormatC(std::string& out, const char* format, ...) {
    char buffer[512];
    int length = 0;
    {
        ScopedCLocale scoped;
        va_list args;
        va_start(args, format);
        length = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
    }
    if (length <= 0) {
        return;
    }
    if (length >= static_cast<int>(sizeof buffer)) {
        length = static_cast<int>(sizeof buffer) - 1;
    }
    out.append(buffer, static_cast<size_t>(length));
}

}  // namespace vortelle

// The calling thread is given a locale of its own (_configthreadlocale) set
// to "C" for the length of each conversion, then put back as it was, so the
// locale a host has set, globally or on its own thread, is never changed.
// The conversions themselves are the mingw-w64 runtime's C99 ones, which
// take the decimal point from the thread's locale.
#include "platform/os/c_locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <locale.h>

namespace vortelle::os {
namespace {

class ScopedCLocale {
  public:
    ScopedCLocale() {
        // Already "C" (the usual case): nothing to switch.
        const char* current = std::setlocale(LC_ALL, nullptr);
        if (current != nullptr && std::strcmp(current, "C") == 0) {
            return;
        }
        switched_ = true;
        previousMode_ = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
        if (current != nullptr) {
            previous_ = current;
        }
        std::setlocale(LC_ALL, "C");
    }
    ~ScopedCLocale() {
        if (!switched_) {
            return;
        }
        if (!previous_.empty()) {
            std::setlocale(LC_ALL, previous_.c_str());
        }
        _configthreadlocale(previousMode_);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

  private:
    bool switched_ = false;
    int previousMode_ = 0;
    std::string previous_;
};

}  // namespace

float parseFloatC(const char* text, char** end) {
    const ScopedCLocale scoped;
    return std::strtof(text, end);
}

long long parseIntegerC(const char* text, char** end) {
    const ScopedCLocale scoped;
    return std::strtoll(text, end, 10);
}

int formatC(char* buffer, std::size_t size, const char* format, std::va_list args) {
    const ScopedCLocale scoped;
    return std::vsnprintf(buffer, size, format, args);
}

}  // namespace vortelle::os

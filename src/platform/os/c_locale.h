// Numbers read and printed in the C locale (platform/os: POSIX and Windows
// forms): preset files and tool output use a decimal point whatever locale
// the process, or a host around the engine, has set. Neither the global
// locale nor other threads are touched.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace vortelle::os {

// strtof and strtoll (base 10): white space skipped, *end after the number,
// or at text when no number starts it.
float parseFloatC(const char* text, char** end);
long long parseIntegerC(const char* text, char** end);
// vsnprintf in the C locale: the C99 return value (the whole length).
int formatC(char* buffer, std::size_t size, const char* format, std::va_list args);

}  // namespace vortelle::os

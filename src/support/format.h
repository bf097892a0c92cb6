// printf-style formatting into a std::string, for error texts, messages,
// debugging dumps and generated shader text. (The compiler here has no
// std::format yet.) Numbers are written in the C locale whatever the process
// locale is: generated shader text must read the same on every machine, and
// messages then do too.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

// mingw-w64 names the C99 printf that its runtime formats with (%zu, %lld)
// in __MINGW_PRINTF_FORMAT (from <cstdio>); plain "printf" there means the older one.
#if defined(__MINGW_PRINTF_FORMAT)
#define VORTELLE_PRINTF_FORMAT(text, firstValue) \
    __attribute__((format(__MINGW_PRINTF_FORMAT, text, firstValue)))
#else
#define VORTELLE_PRINTF_FORMAT(text, firstValue) __attribute__((format(printf, text, firstValue)))
#endif

namespace vortelle {

// Formats like snprintf and returns the whole text, however long it is.
std::string formatString(const char* fmt, ...) VORTELLE_PRINTF_FORMAT(1, 2);

// The same, appended to out.
void appendFormat(std::string& out, const char* fmt, ...) VORTELLE_PRINTF_FORMAT(2, 3);
void appendFormatV(std::string& out, const char* fmt, va_list args);

}  // namespace vortelle

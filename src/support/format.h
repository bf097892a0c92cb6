// printf-style formatting into a std::string, for error texts, messages,
// debugging dumps and generated shader text. (The compiler here has no
// std::format yet.) Numbers are written in the C locale whatever the process
// locale is: generated shader text must read the same on every machine, and
// messages then do too.
#pragma once

#include <cstdarg>
#include <string>

namespace vortelle {

// Formats like snprintf and returns the whole text, however long it is.
std::string formatString(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The same, appended to out.
void appendFormat(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendFormatV(std::string& out, const char* fmt, va_list args);

}  // namespace vortelle

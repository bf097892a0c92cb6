// printf-style formatting into a std::string, for error texts and messages.
// (The compiler here has no std::format yet.)
#pragma once

#include <string>

namespace vortelle {

// Formats like snprintf and returns the whole text, however long it is.
std::string formatString(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vortelle

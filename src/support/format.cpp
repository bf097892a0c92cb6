// printf-style formatting into a std::string, in the C locale
// (platform/os/c_locale.h), so that no global locale is touched and other
// threads are not affected.
#include "support/format.h"

#include "platform/os/c_locale.h"

namespace vortelle {

void appendFormatV(std::string& out, const char* fmt, va_list args) {
    char buffer[512];
    va_list again;
    va_copy(again, args);
    const int length = os::formatC(buffer, sizeof buffer, fmt, args);
    if (length > 0 && static_cast<size_t>(length) < sizeof buffer) {
        out.append(buffer, static_cast<size_t>(length));
    } else if (length > 0) {
        const size_t start = out.size();
        out.resize(start + static_cast<size_t>(length));
        // vsnprintf writes the terminator one past the text, into the
        // string's own terminator slot.
        os::formatC(out.data() + start, static_cast<size_t>(length) + 1, fmt, again);
    }
    va_end(again);
}

void appendFormat(std::string& out, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    appendFormatV(out, fmt, args);
    va_end(args);
}

std::string formatString(const char* fmt, ...) {
    std::string text;
    va_list args;
    va_start(args, fmt);
    appendFormatV(text, fmt, args);
    va_end(args);
    return text;
}

}  // namespace vortelle

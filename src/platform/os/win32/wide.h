// UTF-8 inside the engine, UTF-16 at every Windows call.
#pragma once

#include <string>
#include <string_view>

namespace vortelle::os {

// Invalid UTF-8 becomes U+FFFD, as MultiByteToWideChar makes it.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

}  // namespace vortelle::os

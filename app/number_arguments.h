// Numbers on the command line, read strictly: the whole argument must be the
// number, within its range, so that a typo is an error and not a default.
#pragma once

#include <cstdint>
#include <string>

namespace vortelle::app {

// Whole numbers in [low, high], nothing after them.
bool parseInteger(const char* text, std::int64_t low, std::int64_t high, std::int64_t& value);
// Finite decimals in [low, high], nothing after them.
bool parseDecimal(const char* text, double low, double high, double& value);
// "WxH" (or "WXH") with both sides whole numbers in [low, high].
bool parseDimensions(const std::string& text, int low, int high, int& width, int& height);

}  // namespace vortelle::app

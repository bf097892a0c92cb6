// Number parsing in the C locale whatever the process locale is: preset files
// are written with a decimal point. (Printing in the C locale is
// support/format.h.)
#pragma once

#include <string>

namespace vortelle {

// Like sscanf(text, "%f"): leading white space skipped, trailing text ignored.
// Returns false (out untouched) when no number starts the text.
bool parseFloatC(const char* text, float& out);

// Like sscanf(text, "%d"); values beyond the int range are clamped.
bool parseIntC(const char* text, int& out);

}  // namespace vortelle

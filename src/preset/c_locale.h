// Number parsing and printing in the C locale whatever the process locale is:
// preset files are written with a decimal point, and generated shader text must
// read the same on every machine.
#pragma once

#include <string>

namespace vortelle {

// Like sscanf(text, "%f"): leading white space skipped, trailing text ignored.
// Returns false (out untouched) when no number starts the text.
bool parseFloatC(const char* text, float& out);

// Like sscanf(text, "%d"); values beyond the int range are clamped.
bool parseIntC(const char* text, int& out);

// snprintf in the C locale, appended to out.
void appendFormatC(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vortelle

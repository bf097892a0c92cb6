// The engine's own shader texts, read once per bring-up from the data folder: the
// include text that goes in front of every compiled shader, and seven shader files
// (three vertex shaders, two fallback bodies that double as the generator templates,
// two blur shaders).
//
// Shader files are stored the way preset shader texts are: lines separated by the
// byte 0x01, so the same assembly serves both. The include text keeps its line
// breaks and loses its comments, since it is pasted in front of every shader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/line_separator.h"

namespace vortelle {

// Limits of what is kept from a file, chosen so each text fits a 32 KiB buffer with
// the appended space and a terminator.
inline constexpr size_t kIncludeTextLimit = 32760;
inline constexpr size_t kShaderTextLimit = 32764;

struct EngineShaderTexts {
    std::string include;
    std::string warpVs;
    std::string warpPs;  // fallback warp body, also the warp template
    std::string compVs;
    std::string compPs;  // fallback composite body, also the composite template
    std::string blurVs;
    std::string blur1Ps;
    std::string blur2Ps;
};

// Removes // comments up to the next CR or LF and /* */ comments inclusive, in
// place. Line breaks stay; quotes are not recognised; an unclosed block comment
// runs to the end.
void stripComments(std::string& text);

// Reads the include text (at most kIncludeTextLimit bytes, a space appended,
// comments stripped). False when the file cannot be opened; text is then empty.
bool readIncludeText(const std::string& path, std::string& text);

// Reads a shader file (at most kShaderTextLimit stored bytes; CR LF, CR and LF each
// become one 0x01; a space appended). A file that cannot be opened leaves text empty
// and returns false.
bool readShaderText(const std::string& path, std::string& text);

// Reads the eight files from dataFolder + "data/". False only when the include
// file cannot be opened, in which case the other files are not read.
bool readEngineShaderTexts(std::string_view dataFolder, EngineShaderTexts& texts);

}  // namespace vortelle

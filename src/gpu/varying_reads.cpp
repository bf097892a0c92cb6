/*
 * Edits the GLSL as plain text. It locates the target 0 output line and the last closing brace,
 * builds the missing declarations and a guarded block of reads, and only then splices both in, so
 * an early return leaves the string untouched.
 */
#include "gpu/varying_reads.h"

#include <string_view>

namespace vortelle {

namespace {

constexpr std::string_view kVaryings[] = {"v_COLOR0", "v_TEXCOORD0", "v_TEXCOORD1"};
constexpr std::string_view kOutput = "layout(location = 0) out vec4 o_target0;";
constexpr std::string_view kNeverSet = "vortelle_never_set";

}  // namespace

bool readEveryPassVarying(std::string& glsl) {
    const size_t output = glsl.find(kOutput);
    const size_t close = glsl.rfind('}');
    if (output == std::string::npos || close == std::string::npos || close < output) {
        return false;
    }
    std::string declarations = "uniform float " + std::string(kNeverSet) + ";\n";
    std::string reads = "    if (" + std::string(kNeverSet) + " != 0.0)\n    {\n";
    for (std::string_view name : kVaryings) {
        const std::string declaration = "in vec4 " + std::string(name) + ";";
        if (glsl.find(declaration) == std::string::npos) declarations += declaration + "\n";
        reads += "        o_target0 += " + std::string(name) + ";\n";
    }
    reads += "    }\n";
    // The closing brace is main's: the compiler writes main last.
    glsl.insert(close, reads);
    glsl.insert(output, declarations);
    return true;
}

}  // namespace vortelle

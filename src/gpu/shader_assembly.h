// The source assembly of engine and preset shaders: the include text, the macro
// block and body wrapping of preset pixel shaders, the profile a preset shader
// version asks for, and the way back from a compiler's line to the author's.
// Nothing here needs a device or a compiler.
//
// A preset's warp or composite shader is only a body:
//     shader_body { ret = tex2D(sampler_main, uv).xyz; }
// The wrapping makes it a function PS with the inputs of its pass, starting with
// `float3 ret = 0;` and ending by writing ret out with the vertex alpha.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle {

// Which wrapping a pixel shader gets.
enum class ShaderKind : int { warp = 0, composite = 1, none = 2 };

// The profile for a preset shader version: 2 -> ps_4_0_level_9_1, 3 or 4 ->
// ps_4_0_level_9_3, 5 -> ps_4_0, anything else -> ps_0_0 (which the compiler
// rejects, so the fallback is used).
const char* presetShaderProfile(int version);

// Where each line of an assembled source comes from. The include text and the macro
// block go in front of the shader text, and the wrapping adds lines inside it, so a
// compiler's line number means nothing to the author until it is taken back through
// this map to the line of the text given (a preset's shader text, or an engine file).
struct ShaderLineMap {
    enum class Part : uint8_t { include, macros, text };
    struct Origin {
        Part part = Part::text;
        int line = 0;  // 1-based, within its part
    };
    std::vector<Origin> lines;  // by assembled line - 1

    // The origin of a 1-based assembled line (lines past either end count as the
    // nearest one).
    Origin origin(int assembledLine) const;
};

// Builds the complete source. The shader text has its lines separated by 0x01,
// which become CR LF. False when a wrapped body lacks "shader_body", the "{" after
// it or the "}" after that; out is then unspecified. Lines the wrapping inserts
// belong to the line of the text they are inserted in.
bool assembleShaderSource(std::string_view include, std::string_view text, std::string_view entry,
                          std::string_view profile, ShaderKind kind, std::string& out,
                          ShaderLineMap* lines = nullptr);

// The compiler's messages, one a line, in the lines of the text that was assembled:
// "line N: MESSAGE" (N within the shader text), "include line N: MESSAGE", or the
// message alone when it names no line.
std::string describeShaderMessages(const std::vector<shader_compiler::Message>& messages,
                                   const ShaderLineMap& lines);

}  // namespace vortelle

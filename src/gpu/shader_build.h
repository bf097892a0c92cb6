// Turning a shader text into a compiled shader: the source assembly (include text,
// the macro block and body wrapping of preset pixel shaders), the profile a preset
// shader version asks for, and the compile through the shader compiler with the
// reflection made into a ConstantTable.
//
// A preset's warp or composite shader is only a body:
//     shader_body { ret = tex2D(sampler_main, uv).xyz; }
// The wrapping makes it a function PS with the inputs of its pass, starting with
// `float3 ret = 0;` and ending by writing ret out with the vertex alpha.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/constant_table.h"
#include "platform/gfx/gfx.h"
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

// A compiled shader: the device object of its stage and its constants.
struct CompiledShaderObject {
    std::shared_ptr<gfx::VertexShader> vertexShader;  // set for a "v" profile
    std::shared_ptr<gfx::PixelShader> pixelShader;    // set for a "p" profile
    std::shared_ptr<ConstantTable> table;
};

// Assembles, compiles (retrying a failed ps_4_0_level_9_1 compile once as
// ps_4_0_level_9_3), builds the constant table and the shader object. False on any
// failure; errors (when given) then receives the compiler's message with its lines
// those of text (describeShaderMessages), or a short note for failures before or
// after the compiler.
bool compileShader(gfx::Device& device, std::string_view include, std::string_view text,
                   std::string_view entry, std::string_view profile, ShaderKind kind,
                   CompiledShaderObject& out, std::string* errors = nullptr);

// The half of compileShader that needs no device: assembly and the compiler, with the
// same retry and messages. On a driver with setupPerVaryingSet, a wrapped preset pixel
// shader's GLSL then reads every varying of its pass (readEveryPassVarying). It may run
// on any thread.
bool compileShaderCode(std::string_view include, std::string_view text, std::string_view entry,
                       std::string_view profile, ShaderKind kind, const gfx::DriverTraits& driver,
                       shader_compiler::CompiledShader& out, std::string* errors = nullptr);

}  // namespace vortelle

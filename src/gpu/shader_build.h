// Turning a shader text into a compiled shader: the source assembly
// (shader_assembly.h), the compile through the shader compiler with the reflection
// made into a ConstantTable, and the device's shader object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/constant_table.h"
#include "gpu/shader_assembly.h"
#include "platform/gfx/gfx.h"
#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle {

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

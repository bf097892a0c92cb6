// The shader compiler layer: HLSL text in the dialect the engine and presets use (DX9-style
// samplers and tex2D/tex3D calls accepted) becomes GLSL 330 that the device layer builds,
// plus a reflection record shaped like the platform reflection the engine reads: constant
// buffers with their variables, and the bound textures, samplers and constant buffers.
//
//     shader_compiler::CompiledShader cs = shader_compiler::compile(
//         {.source = text, .entry = "PS", .profile = "ps_4_0_level_9_3"});
//     if (!cs.ok) report(cs.errors);
//     gfx::PixelShader ps = device.makePixelShader(cs.code);
//
// Two forms sit behind this interface, chosen at build time. On Windows the platform's own
// compiler (d3d/d3d_compiler.cpp: D3DCompile with backwards compatibility, D3DReflect)
// makes DXBC in code.bytecode and the platform's reflection as it stands: register()
// honoured, HLSL packing, the input signature in code.attributes, messages in its own
// format with the same lines. The rest of this note is the GL form.
//
// Pipeline: glslang (HLSL front end, DX9-compatible mode) -> SPIR-V -> SPIRV-Cross GLSL 330
// with combined image samplers. Things a caller can rely on:
// - Stage outputs and inputs are named by HLSL semantic, so a vertex shader and a pixel
//   shader link by semantic (COLOR, TEXCOORD0, TEXCOORD1 ...) whatever the order of their
//   declarations and whichever inputs the pixel shader leaves unused.
// - Vertex shaders flip clip-space y and map depth 0..1 to GL's range (see gfx.h).
// - Textures and samplers get bind points 0, 1, ... in declaration order among those the
//   shader uses; register() is not honoured (glslang cannot tell register(t0) from none),
//   so callers bind by the reflected points. A DX9-style `sampler s` / `sampler2D s` yields
//   a texture and a sampler of the same name at the same bind point; unused ones are not
//   reported, as on the platform.
// - Constant buffers become std140 uniform blocks (or flattened vec4 arrays where HLSL
//   packing cannot be expressed in std140; the device layer hides the difference). Loose
//   globals form the buffer "$Globals"; buffers get slots 0, 1, ... in declaration order.
//   Offsets and sizes in the reflection are those of the GL side, which is what a writer
//   of the mapped buffer must follow.
// - Matrices: the reflection gives for each matrix its HLSL rows and columns, the byte
//   distance between its stored vectors (matrixStride, 16) and whether the stored vectors
//   are HLSL rows (rowMajor) or columns. Element (r, c) of the HLSL matrix, as `mul` and
//   m[r][c] see it, lives at
//       offset + (rowMajor ? r * matrixStride + c * 4 : c * matrixStride + r * 4)
//   and size covers every stored vector including padding (a float4x3 is 4 rows of 16
//   bytes = 64 bytes when rowMajor). A writer puts each element through this rule, and
//   whatever the layout `mul` then sees the matrix it meant.
// - DX9-style samplers (`sampler`, `sampler2D`, `sampler3D`) take the dimension of the
//   calls that read them: tex3D, tex3Dlod, tex3Dbias make a volume (in the GLSL and in
//   the reflection), the tex2D family a 2-D texture; one read both ways fails. More
//   samplers or textures than the device layer has slots (16) fail, naming the count.
// - Directives and macros are handled before glslang by preprocessSource
//   (preprocess.h), within a budget of 1 MiB of expanded text; a text whose macros
//   expand past it fails, naming the limit and the line. A compiler for another
//   platform calls the same function first, so that its own preprocessor has nothing
//   to expand either.
// - On failure ok is false, errors holds the compiler's message and messages the same
//   split into lines, each with the line of the source it points at. Input that is
//   garbage, huge (over 256 KiB, well above the largest text the engine assembles),
//   nested too deeply, with statements or else-chains long enough to exhaust the stack
//   or blow up the generated code, or with a postfix ++/-- on something that is not a
//   writable variable (glslang crashes on those), fails this way; nothing throws.
//
// compile() may be called from any thread; the process-wide glslang set-up happens once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/gfx.h"

namespace vortelle::shader_compiler {

// Numeric values follow the platform reflection (D3D_SHADER_VARIABLE_CLASS / _TYPE).
enum class VariableClass : uint32_t {
    scalar = 0,
    vector = 1,
    matrixRows = 2,
    matrixColumns = 3,
    object = 4,
    structure = 5,
};

enum class VariableType : uint32_t {
    voidType = 0,
    boolType = 1,
    intType = 2,
    floatType = 3,
    uintType = 19,
    other = 0xffff,
};

struct Variable {
    std::string name = {};
    uint32_t offset = 0;  // bytes from the start of the buffer
    uint32_t size = 0;    // bytes, including matrix and array padding
    VariableClass varClass = VariableClass::scalar;
    VariableType type = VariableType::floatType;
    uint32_t rows = 1;      // HLSL rows (1 for scalars and vectors)
    uint32_t columns = 1;   // HLSL columns (vector width)
    uint32_t elements = 0;  // array length, 0 when not an array
    uint32_t arrayStride = 0;
    uint32_t matrixStride = 0;  // matrices only
    bool rowMajor = false;      // matrices only; see the rule above
    bool used = false;          // the shader reads it
};

struct ConstantBuffer {
    std::string name;                      // "$Globals" for loose globals, else the cbuffer's name
    uint32_t size = 0;                     // bytes, a multiple of 16
    uint32_t slot = 0;                     // constant-buffer slot of the stage
    std::vector<Variable> variables = {};  // declaration order
};

// Values follow D3D_SHADER_INPUT_TYPE and D3D_SRV_DIMENSION.
enum class ResourceKind : uint32_t { constantBuffer = 0, texture = 2, sampler = 3 };
enum class ResourceDimension : uint32_t {
    unknown = 0,
    texture1d = 2,
    texture2d = 4,
    texture3d = 8,
    textureCube = 9,
};

struct BoundResource {
    std::string name = {};
    ResourceKind kind = ResourceKind::texture;
    uint32_t bindPoint = 0;
    uint32_t bindCount = 1;
    ResourceDimension dimension = ResourceDimension::unknown;  // textures only
};

struct Reflection {
    std::vector<ConstantBuffer> constantBuffers = {};
    std::vector<BoundResource> resources = {};  // textures, samplers, constant buffers

    // First variable of that name over all buffers, or null.
    const Variable* findVariable(std::string_view name) const;
    const BoundResource* findResource(std::string_view name, ResourceKind kind) const;
};

struct CompileDesc {
    std::string_view source = {};
    std::string_view entry = "main";
    // "ps_4_0_level_9_1", "ps_4_0_level_9_3", "ps_4_0", "vs_4_0_level_9_1", "vs_4_0"
    // (and the other level_9_x spellings); anything else fails.
    std::string_view profile = {};
};

// One line of the compiler's message.
struct Message {
    int line = 0;  // line of CompileDesc::source it points at (1-based), 0 for none
    std::string text = {};
};

struct CompiledShader {
    bool ok = false;
    std::string errors = {};  // the compiler's message when !ok (warnings may appear when ok)
    std::vector<Message> messages = {};  // errors line by line, when !ok
    gfx::ShaderCode code = {};           // stage and GLSL for the device layer
    Reflection reflection = {};
};

CompiledShader compile(const CompileDesc& desc);

// How many compiles the calling thread has run in this process, so tests can tell
// which thread compiles (the engine keeps preset shader compiles off its render thread).
int compilesOnThisThread();

// A compiler log ("ERROR: 0:12: text", "(12): text", ...) as messages.
std::vector<Message> parseMessages(std::string_view log);

// The stage a profile names, or false for a profile the compiler does not accept.
bool parseProfile(std::string_view profile, gfx::ShaderStage* stage);

}  // namespace vortelle::shader_compiler

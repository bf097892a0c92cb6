// The compiler layer on Windows: the platform's own HLSL compiler and reflection
// (D3DCompile, D3DReflect from d3dcompiler_47.dll, loaded on first use), with the
// reflection put into the records the GL form fills. See shader_compiler.h.
//
// The platform compiler takes the engine's HLSL dialect itself (DX9-style samplers and
// tex2D/tex3D with the backwards-compatibility flag) and honours register() and HLSL
// packing, so the glslang form's sampler typing and GLSL patching have no part here.
// What still applies is what bounds the work outside input can cause: the source size
// limit and the preprocessing budget (preprocess.h), so that the platform compiler reads
// a text with nothing left to expand, and the loop trip cap of resource_limits.h, put
// into that text (for code that keeps a loop) since the platform's code reaches the
// driver unpatched. The array
// limit there is the GL driver's; the platform compiler keeps arrays to 65,536
// elements itself.
#include "platform/shader_compiler/shader_compiler.h"

#include <windows.h>

#include <d3d11shader.h>
#include <d3dcompiler.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/shader_compiler/compile_steps.h"
#include "platform/shader_compiler/d3d/dxbc_loops.h"
#include "platform/shader_compiler/resource_limits.h"
#include "support/format.h"

namespace vortelle::shader_compiler {

namespace {

// D3DCOMPILE_ENABLE_BACKWARDS_COMPATIBILITY: DX9-style samplers and tex2D in shader
// model 4 profiles. No other flag: the default optimisation, column-major matrices.
constexpr UINT kCompileFlags = 0x1000;

using CompileFunction = HRESULT(WINAPI*)(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO*,
                                         ID3DInclude*, LPCSTR, LPCSTR, UINT, UINT, ID3DBlob**,
                                         ID3DBlob**);
using ReflectFunction = HRESULT(WINAPI*)(LPCVOID, SIZE_T, REFIID, void**);

struct PlatformCompiler {
    CompileFunction compile = nullptr;
    ReflectFunction reflect = nullptr;
    std::string problem;  // why there is none
};

// The library stays loaded for the life of the process: compiled code and reflection
// objects made by it may be alive in any thread at exit.
const PlatformCompiler& platformCompiler() {
    static const PlatformCompiler compiler = [] {
        PlatformCompiler c;
        HMODULE library = LoadLibraryW(L"d3dcompiler_47.dll");
        if (library == nullptr) {
            c.problem = formatString(
                "the HLSL compiler d3dcompiler_47.dll cannot be loaded "
                "(Windows error %lu)",
                static_cast<unsigned long>(GetLastError()));
            return c;
        }
        c.compile = reinterpret_cast<CompileFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "D3DCompile")));
        c.reflect = reinterpret_cast<ReflectFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "D3DReflect")));
        if (c.compile == nullptr || c.reflect == nullptr) {
            c.problem = "d3dcompiler_47.dll has no D3DCompile or D3DReflect";
            c.compile = nullptr;
            c.reflect = nullptr;
        }
        return c;
    }();
    return compiler;
}

struct Release {
    void operator()(IUnknown* object) const {
        if (object) object->Release();
    }
};
template <typename T>
using Com = std::unique_ptr<T, Release>;

struct Failure {
    std::string message;
};

std::string blobText(ID3DBlob* blob) {
    if (blob == nullptr) return {};
    std::string text(static_cast<const char*>(blob->GetBufferPointer()), blob->GetBufferSize());
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

VariableType variableType(D3D_SHADER_VARIABLE_TYPE type) {
    switch (type) {
        case D3D_SVT_BOOL:
            return VariableType::boolType;
        case D3D_SVT_INT:
            return VariableType::intType;
        case D3D_SVT_FLOAT:
            return VariableType::floatType;
        case D3D_SVT_UINT:
            return VariableType::uintType;
        case D3D_SVT_VOID:
            return VariableType::voidType;
        default:
            return VariableType::other;
    }
}

ResourceDimension dimensionOf(D3D_SRV_DIMENSION dimension) {
    switch (dimension) {
        case D3D_SRV_DIMENSION_TEXTURE1D:
            return ResourceDimension::texture1d;
        case D3D_SRV_DIMENSION_TEXTURE2D:
            return ResourceDimension::texture2d;
        case D3D_SRV_DIMENSION_TEXTURE3D:
            return ResourceDimension::texture3d;
        case D3D_SRV_DIMENSION_TEXTURECUBE:
            return ResourceDimension::textureCube;
        default:
            return ResourceDimension::unknown;
    }
}

Variable describeVariable(ID3D11ShaderReflectionVariable* variable) {
    D3D11_SHADER_VARIABLE_DESC desc{};
    D3D11_SHADER_TYPE_DESC type{};
    ID3D11ShaderReflectionType* typeInfo = variable->GetType();
    if (FAILED(variable->GetDesc(&desc)) || typeInfo == nullptr || FAILED(typeInfo->GetDesc(&type)))
        throw Failure{"the reflection of a constant cannot be read"};
    Variable v;
    v.name = desc.Name ? desc.Name : "";
    v.offset = desc.StartOffset;
    v.size = desc.Size;
    v.used = (desc.uFlags & D3D_SVF_USED) != 0;
    v.type = variableType(type.Type);
    v.rows = type.Rows;
    v.columns = type.Columns;
    v.elements = type.Elements;
    switch (type.Class) {
        case D3D_SVC_SCALAR:
            v.varClass = VariableClass::scalar;
            break;
        case D3D_SVC_VECTOR:
            v.varClass = VariableClass::vector;
            break;
        case D3D_SVC_MATRIX_ROWS:
        case D3D_SVC_MATRIX_COLUMNS:
            // Each stored vector takes one 16-byte register.
            v.rowMajor = type.Class == D3D_SVC_MATRIX_ROWS;
            v.varClass = v.rowMajor ? VariableClass::matrixRows : VariableClass::matrixColumns;
            v.matrixStride = 16;
            break;
        case D3D_SVC_STRUCT:
            v.varClass = VariableClass::structure;
            break;
        default:
            v.varClass = VariableClass::object;
            break;
    }
    // Every element of an array starts a register, and only the last one is not
    // padded to a whole register in the reported size.
    if (v.elements > 0) v.arrayStride = ((v.size + 15) & ~15u) / v.elements;
    return v;
}

void reflect(const PlatformCompiler& compiler, ID3DBlob* code, gfx::ShaderStage stage,
             CompiledShader* out) {
    ID3D11ShaderReflection* raw = nullptr;
    if (FAILED(compiler.reflect(code->GetBufferPointer(), code->GetBufferSize(),
                                IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&raw))) ||
        raw == nullptr) {
        throw Failure{"the compiled shader cannot be reflected"};
    }
    Com<ID3D11ShaderReflection> reflection(raw);
    D3D11_SHADER_DESC shader{};
    if (FAILED(reflection->GetDesc(&shader))) throw Failure{"the shader's reflection is empty"};

    int textures = 0, samplers = 0;
    for (UINT i = 0; i < shader.BoundResources; ++i) {
        D3D11_SHADER_INPUT_BIND_DESC bind{};
        if (FAILED(reflection->GetResourceBindingDesc(i, &bind)))
            throw Failure{"the reflection of a bound resource cannot be read"};
        BoundResource r;
        r.name = bind.Name ? bind.Name : "";
        r.bindPoint = bind.BindPoint;
        r.bindCount = bind.BindCount;
        switch (bind.Type) {
            case D3D_SIT_CBUFFER:
                r.kind = ResourceKind::constantBuffer;
                break;
            case D3D_SIT_TEXTURE:
                r.kind = ResourceKind::texture;
                r.dimension = dimensionOf(bind.Dimension);
                textures = std::max<int>(textures, int(bind.BindPoint + bind.BindCount));
                break;
            case D3D_SIT_SAMPLER:
                r.kind = ResourceKind::sampler;
                samplers = std::max<int>(samplers, int(bind.BindPoint + bind.BindCount));
                break;
            default:
                // Texture buffers and writable resources have no slot on the device.
                throw Failure{formatString("'%s' is a kind of resource the device cannot bind",
                                           r.name.c_str())};
        }
        out->reflection.resources.push_back(std::move(r));
    }
    // As many slots as the device layer has, the same limit as the other form.
    if (samplers > gfx::Context::kSamplerSlots) {
        throw Failure{formatString("the shader uses %d samplers; at most %d are available",
                                   samplers, gfx::Context::kSamplerSlots)};
    }
    if (textures > gfx::Context::kTextureSlots) {
        throw Failure{formatString("the shader uses %d textures; at most %d are available",
                                   textures, gfx::Context::kTextureSlots)};
    }

    for (UINT i = 0; i < shader.ConstantBuffers; ++i) {
        ID3D11ShaderReflectionConstantBuffer* buffer = reflection->GetConstantBufferByIndex(i);
        D3D11_SHADER_BUFFER_DESC desc{};
        if (buffer == nullptr || FAILED(buffer->GetDesc(&desc)))
            throw Failure{"the reflection of a constant buffer cannot be read"};
        if (desc.Type != D3D_CT_CBUFFER) continue;  // tbuffers were refused above
        ConstantBuffer cb;
        cb.name = desc.Name ? desc.Name : "";
        cb.size = (desc.Size + 15) & ~15u;
        const BoundResource* bound =
            out->reflection.findResource(cb.name, ResourceKind::constantBuffer);
        cb.slot = bound ? bound->bindPoint : i;
        for (UINT j = 0; j < desc.Variables; ++j) {
            ID3D11ShaderReflectionVariable* variable = buffer->GetVariableByIndex(j);
            if (variable == nullptr) throw Failure{"the reflection of a constant cannot be read"};
            cb.variables.push_back(describeVariable(variable));
        }
        out->reflection.constantBuffers.push_back(std::move(cb));
    }

    // The input signature is what an input layout is checked against; system values
    // (SV_VertexID and the like) come from the device, not from a vertex buffer.
    if (stage == gfx::ShaderStage::vertex) {
        for (UINT i = 0; i < shader.InputParameters; ++i) {
            D3D11_SIGNATURE_PARAMETER_DESC input{};
            if (FAILED(reflection->GetInputParameterDesc(i, &input)))
                throw Failure{"the reflection of a vertex input cannot be read"};
            if (input.SystemValueType != D3D_NAME_UNDEFINED) continue;
            std::string semantic = input.SemanticName ? input.SemanticName : "";
            for (char& ch : semantic) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            out->code.attributes.push_back({{}, std::move(semantic), int(input.SemanticIndex)});
        }
    }
}

// The line of the source a message line points at, and where its text starts, or 0.
// The platform's own compiler writes "NAME(12,5-9): error X3004: text" (NAME empty or
// a made-up one without a source name); Wine's writes "<anonymous>:12:5: E5005: text".
int messageLine(std::string_view line, size_t* textStart) {
    auto digitsAt = [&line](size_t at, size_t* end) {
        int value = 0;
        size_t i = at;
        while (i < line.size() && i < at + 9 && std::isdigit(static_cast<unsigned char>(line[i])))
            value = value * 10 + (line[i++] - '0');
        *end = i;
        return i > at ? value : -1;
    };
    for (size_t at = line.find('('); at != std::string_view::npos; at = line.find('(', at + 1)) {
        size_t end = 0;
        const int number = digitsAt(at + 1, &end);
        if (number < 0 || end >= line.size() || (line[end] != ',' && line[end] != ')')) continue;
        const size_t close = line.find("): ", end);
        if (close == std::string_view::npos) continue;
        *textStart = close + 3;
        return number;
    }
    for (size_t at = line.find(':'); at != std::string_view::npos; at = line.find(':', at + 1)) {
        size_t end = 0;
        const int number = digitsAt(at + 1, &end);
        if (number < 0 || end >= line.size() || line[end] != ':') continue;
        size_t columnEnd = 0;
        if (digitsAt(end + 1, &columnEnd) < 0 || line.substr(columnEnd, 2) != ": ") continue;
        *textStart = columnEnd + 2;
        return number;
    }
    *textStart = 0;
    return 0;
}

void fail(CompiledShader& out, std::string text, int line = 0) {
    out.errors = line > 0 ? formatString("(%d): %s", line, text.c_str()) : text;
    out.messages.push_back({line, std::move(text)});
}

}  // namespace

std::vector<Message> parseMessages(std::string_view log) {
    std::vector<Message> messages;
    forEachLogLine(log, [&](std::string_view line) {
        size_t text = 0;
        const int number = messageLine(line, &text);
        messages.push_back({number, std::string(line.substr(text))});
    });
    return messages;
}

namespace {

// One run of the platform compiler and its reflection over a prepared text.
CompiledShader compileText(const PlatformCompiler& compiler, const std::string& source,
                           const CompileDesc& desc, gfx::ShaderStage stage) {
    CompiledShader out;
    out.code.stage = stage;
    const std::string entry(desc.entry);
    const std::string profile(desc.profile);
    try {
        ID3DBlob* rawCode = nullptr;
        ID3DBlob* rawErrors = nullptr;
        const HRESULT result =
            compiler.compile(source.data(), source.size(), nullptr, nullptr, nullptr, entry.c_str(),
                             profile.c_str(), kCompileFlags, 0, &rawCode, &rawErrors);
        Com<ID3DBlob> code(rawCode), log(rawErrors);
        if (FAILED(result) || code == nullptr) {
            std::string text = blobText(log.get());
            throw Failure{text.empty() ? formatString("the HLSL compiler failed (0x%08lx)",
                                                      static_cast<unsigned long>(result))
                                       : text};
        }
        reflect(compiler, code.get(), stage, &out);
        const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
        out.code.bytecode.assign(bytes, bytes + code->GetBufferSize());
        if (std::string warnings = blobText(log.get()); !warnings.empty()) out.errors = warnings;
        out.ok = true;
    } catch (const Failure& f) {
        out.errors = f.message;
    } catch (const std::exception& e) {
        out.errors = std::string("shader compilation failed: ") + e.what();
    }
    if (!out.ok) {
        out.messages = parseMessages(out.errors);
        out.code = gfx::ShaderCode{.stage = stage};
        out.reflection = {};
    }
    return out;
}

}  // namespace

// The text is compiled as written first. Only when the code still holds a loop is it
// compiled again with the trip cap: the platform's compiler unrolls what it can (at
// the level 9 profiles it must), and unrolled code, bounded as it stands, reaches the
// driver as the compiler made it. (Wine's compiler keeps loops at every profile.)
CompiledShader compile(const CompileDesc& desc) {
    CompiledShader out;
    PreparedSource prepared = prepareSource(desc);
    if (prepared.stageKnown) out.code.stage = prepared.stage;
    if (!prepared.problem.empty()) {
        fail(out, std::move(prepared.problem), prepared.line);
        return out;
    }
    const PlatformCompiler& compiler = platformCompiler();
    if (compiler.compile == nullptr) {
        fail(out, compiler.problem);
        return out;
    }
    out = compileText(compiler, prepared.text, desc, prepared.stage);
    if (!out.ok || !dxbcHasLoop(out.code.bytecode.data(), out.code.bytecode.size())) return out;
    std::string capped = prepared.text;
    if (int line = 0; !capHlslLoopTrips(&capped, &line)) {
        out = CompiledShader{.code = gfx::ShaderCode{.stage = prepared.stage}};
        fail(out, "a loop whose brackets do not close", line);
        return out;
    }
    return compileText(compiler, capped, desc, prepared.stage);
}

}  // namespace vortelle::shader_compiler

// HLSL -> SPIR-V (glslang) -> GLSL 330 (SPIRV-Cross), with the reflection record the
// engine reads. See shader_compiler.h for the conventions the output follows.
#include "platform/shader_compiler/shader_compiler.h"

#include "platform/shader_compiler/compile_steps.h"
#include "platform/shader_compiler/glsl_patch.h"
#include "platform/shader_compiler/preprocess.h"
#include "platform/shader_compiler/resource_limits.h"
#include "platform/shader_compiler/sampler_typing.h"
#include "platform/shader_compiler/source_screening.h"
#include "support/format.h"

// Debian builds glslang with its HLSL front end; the header hides the HLSL-only setters
// unless told so.
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_glsl.hpp>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <set>

namespace vortelle::shader_compiler {

namespace {

// Generated code beyond this is a sign of input that slipped past the screening.
constexpr size_t kMaxGlslBytes = 8u << 20;

void initialiseGlslangOnce() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// "TEXCOORD1" -> ("TEXCOORD", 1); "COLOR" -> ("COLOR", 0). Upper case.
void splitSemantic(const std::string& semantic, std::string* name, int* index) {
    size_t end = semantic.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(semantic[end - 1]))) --end;
    name->clear();
    for (size_t i = 0; i < end; ++i) {
        name->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(semantic[i]))));
    }
    *index = end < semantic.size() ? std::atoi(semantic.c_str() + end) : 0;
}

std::string semanticOf(spirv_cross::CompilerGLSL& compiler, spirv_cross::ID id) {
    std::string s = compiler.get_decoration_string(id, spv::DecorationHlslSemanticGOOGLE);
    if (s.empty()) s = compiler.get_name(id);
    return s;
}

VariableType variableType(const spirv_cross::SPIRType& type) {
    switch (type.basetype) {
        case spirv_cross::SPIRType::Float:
            return VariableType::floatType;
        case spirv_cross::SPIRType::Int:
            return VariableType::intType;
        case spirv_cross::SPIRType::UInt:
            return VariableType::uintType;
        case spirv_cross::SPIRType::Boolean:
            return VariableType::boolType;
        default:
            return VariableType::other;
    }
}

struct Failure {
    std::string message;
};

// Describes one member of a constant buffer in HLSL terms. glslang stores an HLSL matrix
// with rows and columns swapped (an HLSL row is a SPIR-V column), so a SPIR-V matrix of C
// columns of R components is an HLSL R'xC' = CxR matrix, and SPIR-V "row major" storage
// keeps HLSL columns as the stored vectors.
Variable describeMember(spirv_cross::CompilerGLSL& compiler, const spirv_cross::SPIRType& block,
                        uint32_t index) {
    Variable v;
    v.name = compiler.get_member_name(block.self, index);
    const spirv_cross::SPIRType& type = compiler.get_type(block.member_types[index]);
    v.offset = compiler.type_struct_member_offset(block, index);
    v.size = static_cast<uint32_t>(compiler.get_declared_struct_member_size(block, index));
    v.type = variableType(type);
    if (!type.array.empty()) {
        v.elements = type.array[0];
        v.arrayStride = compiler.type_struct_member_array_stride(block, index);
    }
    if (type.basetype == spirv_cross::SPIRType::Struct) {
        v.varClass = VariableClass::structure;
    } else if (type.columns > 1) {
        v.rows = type.columns;
        v.columns = type.vecsize;
        v.matrixStride = compiler.type_struct_member_matrix_stride(block, index);
        bool spirvRowMajor =
            compiler.has_member_decoration(block.self, index, spv::DecorationRowMajor);
        v.rowMajor = !spirvRowMajor;
        v.varClass = v.rowMajor ? VariableClass::matrixRows : VariableClass::matrixColumns;
    } else if (type.vecsize > 1) {
        v.columns = type.vecsize;
        v.varClass = VariableClass::vector;
    } else {
        v.varClass = VariableClass::scalar;
    }
    return v;
}

ResourceDimension dimensionOf(const spirv_cross::SPIRType& type) {
    switch (type.image.dim) {
        case spv::Dim1D:
            return ResourceDimension::texture1d;
        case spv::Dim2D:
            return ResourceDimension::texture2d;
        case spv::Dim3D:
            return ResourceDimension::texture3d;
        case spv::DimCube:
            return ResourceDimension::textureCube;
        default:
            return ResourceDimension::unknown;
    }
}

class Translator {
  public:
    // flatten: constant buffers become plain vec4 arrays, for layouts (HLSL packing of
    // scalars and short vectors) that a std140 block cannot express.
    Translator(std::vector<uint32_t> spirv, gfx::ShaderStage stage, bool flatten)
        : compiler_(std::move(spirv)), stage_(stage), flatten_(flatten) {
        prefix_ = stage == gfx::ShaderStage::vertex ? "vs" : "ps";
    }

    void run(CompiledShader* out) {
        resources_ = compiler_.get_shader_resources(compiler_.get_active_interface_variables());
        reflectConstantBuffers(out);
        reflectTextures(out);
        renameStageInterface(out);

        spirv_cross::CompilerGLSL::Options options;
        options.version = 330;
        options.es = false;
        options.enable_420pack_extension = false;
        options.separate_shader_objects = false;
        if (stage_ == gfx::ShaderStage::vertex) {
            options.vertex.flip_vert_y = true;
            options.vertex.fixup_clipspace = true;
        }
        compiler_.set_common_options(options);
        std::string glsl = compiler_.compile();
        if (!widenVaryings(&glsl, widenedInputs_, widenedOutputs_)) {
            throw Failure{"internal error: cannot widen stage varyings"};
        }
        if (!capLoopTrips(&glsl)) {
            throw Failure{"internal error: a loop of the generated code cannot be capped"};
        }
        out->code.glsl = std::move(glsl);
    }

  private:
    void reflectConstantBuffers(CompiledShader* out) {
        uint32_t next = 0;
        for (const auto& ubo : resources_.uniform_buffers) {
            const spirv_cross::SPIRType& block = compiler_.get_type(ubo.base_type_id);
            ConstantBuffer cb;
            cb.name = compiler_.get_name(ubo.base_type_id);
            if (cb.name.empty() || cb.name == "$Global") cb.name = "$Globals";
            cb.size = static_cast<uint32_t>(compiler_.get_declared_struct_size(block));
            cb.size = (cb.size + 15) & ~15u;
            cb.slot = next++;
            std::vector<bool> used(block.member_types.size(), false);
            for (const auto& range : compiler_.get_active_buffer_ranges(ubo.id)) {
                if (range.index < used.size()) used[range.index] = true;
            }
            for (uint32_t i = 0; i < block.member_types.size(); ++i) {
                Variable v = describeMember(compiler_, block, i);
                v.used = used[i];
                cb.variables.push_back(std::move(v));
                // Neutral names keep HLSL names that are GLSL keywords out of the text.
                compiler_.set_member_name(block.self, i, formatString("m%u", i));
            }
            std::string blockName = formatString("%s_cb%u", prefix_, cb.slot);
            compiler_.set_name(ubo.base_type_id, blockName);
            compiler_.set_name(ubo.id, formatString("%s_cbv%u", prefix_, cb.slot));
            compiler_.unset_decoration(ubo.id, spv::DecorationBinding);
            compiler_.unset_decoration(ubo.id, spv::DecorationDescriptorSet);
            if (flatten_) {
                compiler_.flatten_buffer_block(ubo.id);
                blockName = compiler_.get_name(ubo.id);
            }
            out->code.blocks.push_back({blockName, static_cast<int>(cb.slot), cb.size, flatten_});
            out->reflection.resources.push_back(
                {cb.name, ResourceKind::constantBuffer, cb.slot, 1, ResourceDimension::unknown});
            out->reflection.constantBuffers.push_back(std::move(cb));
        }
    }

    void reflectTextures(CompiledShader* out) {
        // Bind points in declaration order (SPIR-V ids follow it). A DX9-style sampler is
        // one combined object that takes the same number for its texture and sampler.
        struct Entry {
            spirv_cross::ID id;
            int kind;  // 0 combined, 1 image, 2 sampler
        };
        std::vector<Entry> entries;
        for (const auto& r : resources_.sampled_images) entries.push_back({r.id, 0});
        for (const auto& r : resources_.separate_images) entries.push_back({r.id, 1});
        for (const auto& r : resources_.separate_samplers) entries.push_back({r.id, 2});
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return uint32_t(a.id) < uint32_t(b.id); });
        uint32_t nextTexture = 0, nextSampler = 0;
        std::map<uint32_t, uint32_t> bindPoint;
        for (const Entry& e : entries) {
            std::string name = compiler_.get_name(e.id);
            const spirv_cross::SPIRType& type =
                compiler_.get_type(compiler_.get_type_from_variable(e.id).self);
            uint32_t point = 0;
            if (e.kind == 0) {
                point = std::max(nextTexture, nextSampler);
                nextTexture = nextSampler = point + 1;
                out->reflection.resources.push_back(
                    {name, ResourceKind::sampler, point, 1, ResourceDimension::unknown});
                out->reflection.resources.push_back(
                    {name, ResourceKind::texture, point, 1, dimensionOf(type)});
                std::string glslName = formatString("%s_tex%u", prefix_, point);
                compiler_.set_name(e.id, glslName);
                out->code.samplers.push_back({glslName, int(point), int(point)});
            } else if (e.kind == 1) {
                point = nextTexture++;
                out->reflection.resources.push_back(
                    {name, ResourceKind::texture, point, 1, dimensionOf(type)});
            } else {
                point = nextSampler++;
                out->reflection.resources.push_back(
                    {name, ResourceKind::sampler, point, 1, ResourceDimension::unknown});
            }
            bindPoint[e.id] = point;
            compiler_.unset_decoration(e.id, spv::DecorationBinding);
            compiler_.unset_decoration(e.id, spv::DecorationDescriptorSet);
        }
        // The platform has as many slots as the device layer; a shader that needs more
        // does not compile there, so the engine uses its fallback instead of drawing
        // with samplers that silently read nothing.
        if (nextSampler > uint32_t(gfx::Context::kSamplerSlots)) {
            throw Failure{formatString("the shader uses %u samplers; at most %d are available",
                                       nextSampler, gfx::Context::kSamplerSlots)};
        }
        if (nextTexture > uint32_t(gfx::Context::kTextureSlots)) {
            throw Failure{formatString("the shader uses %u textures; at most %d are available",
                                       nextTexture, gfx::Context::kTextureSlots)};
        }
        compiler_.build_combined_image_samplers();
        for (const auto& c : compiler_.get_combined_image_samplers()) {
            uint32_t t = bindPoint.count(c.image_id) ? bindPoint[c.image_id] : 0;
            uint32_t s = bindPoint.count(c.sampler_id) ? bindPoint[c.sampler_id] : 0;
            std::string glslName = formatString("%s_tex%u_smp%u", prefix_, t, s);
            compiler_.set_name(c.combined_id, glslName);
            out->code.samplers.push_back({glslName, int(t), int(s)});
        }
    }

    void renameStageInterface(CompiledShader* out) {
        bool vertex = stage_ == gfx::ShaderStage::vertex;
        for (const auto& r : resources_.stage_inputs) {
            std::string name;
            int index = 0;
            splitSemantic(semanticOf(compiler_, r.id), &name, &index);
            std::string key = formatString("%s%d", name.c_str(), index);
            compiler_.unset_decoration(r.id, spv::DecorationLocation);
            const spirv_cross::SPIRType& type = compiler_.get_type(r.type_id);
            if (vertex) {
                std::string glslName = "a_" + key;
                compiler_.set_name(r.id, glslName);
                out->code.attributes.push_back({glslName, name, index});
            } else {
                nameVarying(r.id, key, type, &widenedInputs_);
            }
        }
        for (const auto& r : resources_.stage_outputs) {
            std::string name;
            int index = 0;
            splitSemantic(semanticOf(compiler_, r.id), &name, &index);
            std::string key = formatString("%s%d", name.c_str(), index);
            const spirv_cross::SPIRType& type = compiler_.get_type(r.type_id);
            if (vertex) {
                compiler_.unset_decoration(r.id, spv::DecorationLocation);
                nameVarying(r.id, key, type, &widenedOutputs_);
            } else {
                // COLORn and SV_TARGETn both write render target n.
                compiler_.set_decoration(r.id, spv::DecorationLocation, index);
                compiler_.set_name(r.id, formatString("o_target%d", index));
            }
        }
    }

    void nameVarying(spirv_cross::ID id, const std::string& key, const spirv_cross::SPIRType& type,
                     std::vector<Widened>* widened) {
        std::string outer = varyingName(key);
        bool widen = type.basetype == spirv_cross::SPIRType::Float && type.vecsize < 4 &&
                     type.columns == 1 && type.array.empty();
        if (!widen) {
            compiler_.set_name(id, outer);
            return;
        }
        std::string inner = "vx_" + key;
        compiler_.set_name(id, inner);
        widened->push_back({inner, outer, type.vecsize});
    }

    spirv_cross::CompilerGLSL compiler_;
    gfx::ShaderStage stage_;
    bool flatten_;
    const char* prefix_;
    spirv_cross::ShaderResources resources_;
    std::vector<Widened> widenedInputs_, widenedOutputs_;
};

// Bytes of storage a value of this type takes, saturating far above any limit.
uint64_t storageBytes(const glslang::TType& type, int depth = 0) {
    constexpr uint64_t kHuge = uint64_t(1) << 40;
    uint64_t bytes = 0;
    if (type.isStruct()) {
        if (depth > 32) return kHuge;
        for (const glslang::TTypeLoc& member : *type.getStruct())
            bytes = std::min(kHuge, bytes + storageBytes(*member.type, depth + 1));
    } else if (type.isMatrix()) {
        bytes = 4u * uint64_t(type.getMatrixCols()) * uint64_t(type.getMatrixRows());
    } else {
        bytes = 4u * uint64_t(std::max(type.getVectorSize(), 1));
    }
    if (const glslang::TArraySizes* sizes = type.getArraySizes()) {
        for (int d = 0; d < sizes->getNumDims(); ++d)
            bytes = std::min(kHuge, bytes * uint64_t(std::max(sizes->getDimSize(d), 1)));
    }
    return bytes;
}

// Adds up the arrays a shader keeps outside its constant buffers and its stage
// interface, each variable once.
class LocalStorage : public glslang::TIntermTraverser {
  public:
    uint64_t bytes = 0;
    int largestLine = 0;
    uint64_t largest = 0;

    void visitSymbol(glslang::TIntermSymbol* symbol) override {
        const glslang::TType& type = symbol->getType();
        if (!type.isArray() && !type.isStruct()) return;
        switch (type.getQualifier().storage) {
            case glslang::EvqTemporary:
            case glslang::EvqGlobal:
            case glslang::EvqConst:
            case glslang::EvqConstReadOnly:
            case glslang::EvqIn:
            case glslang::EvqOut:
            case glslang::EvqInOut:
                break;
            default:
                return;
        }
        if (!seen_.insert(symbol->getId()).second) return;
        const uint64_t size = storageBytes(type);
        bytes = std::min(bytes + size, uint64_t(1) << 40);
        if (size > largest) {
            largest = size;
            largestLine = symbol->getLoc().line;
        }
    }

  private:
    std::set<long long> seen_;
};

void checkLocalStorage(glslang::TIntermediate& intermediate) {
    if (intermediate.getTreeRoot() == nullptr) return;
    LocalStorage storage;
    intermediate.getTreeRoot()->traverse(&storage);
    if (storage.bytes > kMaxLocalArrayBytes) {
        throw Failure{formatString(
            "ERROR: 0:%d: the shader's arrays take %llu bytes, over the limit of %llu bytes",
            storage.largestLine, static_cast<unsigned long long>(storage.bytes),
            static_cast<unsigned long long>(kMaxLocalArrayBytes))};
    }
}

void compileToSpirv(std::string_view source, std::string_view entryName, gfx::ShaderStage stage,
                    std::vector<uint32_t>* spirv) {
    EShLanguage language = stage == gfx::ShaderStage::vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(language);
    const char* text = source.data();
    int length = static_cast<int>(source.size());
    shader.setStringsWithLengths(&text, &length, 1);
    std::string entry(entryName);
    shader.setEntryPoint(entry.c_str());
    shader.setSourceEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
    auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                                             EShMsgHlslDX9Compatible | EShMsgHlslLegalization);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        throw Failure{shader.getInfoLog()};
    }
    if (shader.getIntermediate()->getNumEntryPoints() < 1) {
        throw Failure{"entry point '" + entry + "' not found"};
    }
    checkLocalStorage(*shader.getIntermediate());
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) {
        throw Failure{program.getInfoLog()};
    }
    glslang::SpvOptions options;
    options.disableOptimizer = false;  // HLSL needs the legalisation passes
    options.validate = false;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*program.getIntermediate(language), *spirv, &logger, &options);
    if (spirv->empty()) throw Failure{"no SPIR-V produced: " + logger.getAllMessages()};
}

}  // namespace

namespace {

// One line of glslang's log as a message: "ERROR: 0:12: text" and "(12): text" point at
// line 12, "WARNING: 0:12: text" too (marked as a warning); other lines point nowhere.
Message parseLogLine(std::string_view line) {
    Message m;
    bool warning = false;
    for (std::string_view prefix : {"ERROR: ", "WARNING: "}) {
        if (line.substr(0, prefix.size()) == prefix) {
            line.remove_prefix(prefix.size());
            warning = prefix[0] == 'W';
        }
    }
    auto number = [&line](size_t at, size_t* end) {
        int value = 0;
        size_t i = at;
        while (i < line.size() && i < at + 9 && std::isdigit(static_cast<unsigned char>(line[i])))
            value = value * 10 + (line[i++] - '0');
        *end = i;
        return i > at ? value : -1;
    };
    size_t end = 0;
    int lineNumber = -1;
    if (number(0, &end) >= 0 && end < line.size() && line[end] == ':') {
        lineNumber = number(end + 1, &end);  // "0:12: text" (string 0, line 12)
        if (lineNumber >= 0 && line.substr(end, 2) == ": ")
            line.remove_prefix(end + 2);
        else
            lineNumber = -1;
    } else if (!line.empty() && line[0] == '(') {
        lineNumber = number(1, &end);  // "(12): text"
        if (lineNumber >= 0 && line.substr(end, 3) == "): ")
            line.remove_prefix(end + 3);
        else
            lineNumber = -1;
    }
    m.line = std::max(lineNumber, 0);
    m.text = warning ? "warning: " + std::string(line) : std::string(line);
    return m;
}

void fail(CompiledShader& out, std::string text, int line = 0) {
    out.errors = line > 0 ? formatString("ERROR: 0:%d: %s", line, text.c_str()) : text;
    out.messages.push_back({line, std::move(text)});
}

}  // namespace

std::vector<Message> parseMessages(std::string_view log) {
    std::vector<Message> messages;
    forEachLogLine(log, [&](std::string_view line) {
        Message m = parseLogLine(line);
        // glslang ends a failed parse with "(N): error at column C, HLSL parsing
        // failed." after the error of line N itself; it adds nothing but a column.
        const bool repeat = line[0] == '(' && !messages.empty() && messages.back().line == m.line;
        if (!repeat) messages.push_back(std::move(m));
    });
    return messages;
}

CompiledShader compile(const CompileDesc& desc) {
    CompiledShader out;
    PreparedSource prepared = prepareSource(desc);
    if (prepared.stageKnown) out.code.stage = prepared.stage;
    if (!prepared.problem.empty()) {
        fail(out, std::move(prepared.problem), prepared.line);
        return out;
    }
    const std::string& expanded = prepared.text;
    if (Screening screening = screenSource(expanded, kMaxExpandedBytes);
        !screening.problem.empty()) {
        fail(out, std::move(screening.problem), screening.line);
        return out;
    }
    SamplerTyping typing = typeSamplersByUse(expanded);
    if (!typing.problem.empty()) {
        fail(out, std::move(typing.problem), typing.problemLine);
        return out;
    }
    const std::string_view source = typing.changed ? std::string_view(typing.source) : expanded;
    initialiseGlslangOnce();
    try {
        std::vector<uint32_t> spirv;
        compileToSpirv(source, desc.entry, prepared.stage, &spirv);
        try {
            Translator translator(spirv, prepared.stage, false);
            translator.run(&out);
        } catch (const spirv_cross::CompilerError& e) {
            if (std::string(e.what()).find("flatten") == std::string::npos) throw;
            out.code = gfx::ShaderCode{.stage = prepared.stage};
            out.reflection = {};
            Translator translator(std::move(spirv), prepared.stage, true);
            translator.run(&out);
        }
        if (out.code.glsl.size() > kMaxGlslBytes) {
            throw Failure{
                formatString("generated GLSL of %zu bytes is larger than the limit of %zu",
                             out.code.glsl.size(), kMaxGlslBytes)};
        }
        out.ok = true;
    } catch (const Failure& f) {
        out.errors = f.message.empty() ? "shader compilation failed" : f.message;
    } catch (const std::exception& e) {
        out.errors = std::string("shader translation failed: ") + e.what();
    } catch (...) {
        out.errors = "shader compilation failed";
    }
    if (!out.ok) {
        out.messages = parseMessages(out.errors);
        out.code = gfx::ShaderCode{.stage = prepared.stage};
        out.reflection = {};
    }
    return out;
}

}  // namespace vortelle::shader_compiler

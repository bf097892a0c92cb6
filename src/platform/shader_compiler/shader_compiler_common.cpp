// What every form of the compiler layer shares: the profiles it accepts, the
// checks before a compiler sees a source, the reading of its log and the
// look-ups in its reflection record.
#include "platform/shader_compiler/shader_compiler.h"

#include "platform/shader_compiler/compile_steps.h"
#include "platform/shader_compiler/preprocess.h"
#include "platform/shader_compiler/source_screening.h"
#include "support/format.h"

namespace vortelle::shader_compiler {

namespace {
thread_local int compilesHere = 0;
}  // namespace

int compilesOnThisThread() { return compilesHere; }

PreparedSource prepareSource(const CompileDesc& desc) {
    ++compilesHere;
    PreparedSource out;
    if (!parseProfile(desc.profile, &out.stage)) {
        out.problem = formatString("unsupported shader profile '%.*s'", int(desc.profile.size()),
                                   desc.profile.data());
        return out;
    }
    out.stageKnown = true;
    if (desc.entry.empty()) {
        out.problem = "no entry point given";
        return out;
    }
    if (desc.source.size() > kMaxSourceBytes) {
        out.problem = formatString("shader source of %zu bytes is longer than the limit of %zu",
                                   desc.source.size(), kMaxSourceBytes);
        return out;
    }
    // The compilers' own preprocessors have no budget; they get a text with
    // nothing left to expand.
    Preprocessed preprocessed = preprocessSource(desc.source);
    if (!preprocessed.problem.empty()) {
        out.problem = std::move(preprocessed.problem);
        out.line = preprocessed.line;
        return out;
    }
    out.text = std::move(preprocessed.text);
    return out;
}

void forEachLogLine(std::string_view log, const std::function<void(std::string_view)>& each) {
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string_view::npos) end = log.size();
        std::string_view line = log.substr(start, end - start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
            line.remove_suffix(1);
        if (!line.empty()) each(line);
        start = end + 1;
    }
}

bool parseProfile(std::string_view profile, gfx::ShaderStage* stage) {
    static const struct {
        const char* name;
        gfx::ShaderStage stage;
    } kProfiles[] = {
        {"ps_4_0_level_9_1", gfx::ShaderStage::pixel},
        {"ps_4_0_level_9_2", gfx::ShaderStage::pixel},
        {"ps_4_0_level_9_3", gfx::ShaderStage::pixel},
        {"ps_4_0", gfx::ShaderStage::pixel},
        {"vs_4_0_level_9_1", gfx::ShaderStage::vertex},
        {"vs_4_0_level_9_2", gfx::ShaderStage::vertex},
        {"vs_4_0_level_9_3", gfx::ShaderStage::vertex},
        {"vs_4_0", gfx::ShaderStage::vertex},
    };
    for (const auto& p : kProfiles) {
        if (profile == p.name) {
            if (stage) *stage = p.stage;
            return true;
        }
    }
    return false;
}

const Variable* Reflection::findVariable(std::string_view name) const {
    for (const ConstantBuffer& cb : constantBuffers) {
        for (const Variable& v : cb.variables) {
            if (v.name == name) return &v;
        }
    }
    return nullptr;
}

const BoundResource* Reflection::findResource(std::string_view name, ResourceKind kind) const {
    for (const BoundResource& r : resources) {
        if (r.kind == kind && r.name == name) return &r;
    }
    return nullptr;
}

}  // namespace vortelle::shader_compiler

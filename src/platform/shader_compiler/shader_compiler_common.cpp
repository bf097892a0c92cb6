// What every form of the compiler layer shares: the profiles it accepts and the
// look-ups in its reflection record.
#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle::shader_compiler {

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

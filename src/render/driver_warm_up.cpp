// The driver workarounds' points of a frame and of a blended change.
#include "render/driver_warm_up.h"

#include "render/shader_warm_up.h"

namespace vortelle {

namespace {

const gfx::DriverTraits& traitsOf(const RenderContext& context) {
    return context.device().description().traits;
}

}  // namespace

void DriverWarmUp::beforeFrame(RenderContext& context, const DeviceResources& resources) {
    if (!traitsOf(context).generatesCodeAtFirstDraw) return;
    drawsMade_ += warmUpFixedDrawing(context, resources, fixed_);
}

DriverWarmUp::WarmUpStates DriverWarmUp::workerWarmUps(RenderContext& context,
                                                       const DeviceResources& resources) const {
    if (!traitsOf(context).generatesCodeAtFirstDraw) return {};
    return [&context, &resources](ShaderKind kind, const ShaderRecord& record) {
        return presetShaderWarmUps(context, resources, kind, record);
    };
}

// The driver writes its disk cache from a thread of the lowest priority, so the worker's
// code may land there a little after the handover; and the blend's first frame draws two
// presets, so each shader is drawn at the end of a frame of its own that drew one.
bool DriverWarmUp::afterHandover(RenderContext* context, const DeviceResources& resources,
                                 const PresetShaders& shaders, int slot) {
    if (!context || !traitsOf(*context).loadsSharedCodeLate) return true;
    if (priming_.slot != slot) priming_ = {.slot = slot, .step = 0};
    switch (priming_.step++) {
        case 0:
            return false;
        case 1:
            prime(context, resources, shaders, ShaderKind::warp);
            return false;
        default:
            prime(context, resources, shaders, ShaderKind::composite);
            priming_ = {};
            return true;
    }
}

void DriverWarmUp::atLockstepSwitch(RenderContext* context, const DeviceResources& resources,
                                    const PresetShaders& shaders) {
    priming_ = {};
    if (!context || !traitsOf(*context).loadsSharedCodeLate) return;
    prime(context, resources, shaders, ShaderKind::warp);
    prime(context, resources, shaders, ShaderKind::composite);
}

void DriverWarmUp::slotReleased(int slot) {
    if (priming_.slot == slot) priming_ = {};
}

void DriverWarmUp::prime(RenderContext* context, const DeviceResources& resources,
                         const PresetShaders& shaders, ShaderKind kind) {
    if (!context) return;
    drawsMade_ += primePresetShader(*context, resources, kind,
                                    kind == ShaderKind::warp ? shaders.warp : shaders.comp);
}

}  // namespace vortelle

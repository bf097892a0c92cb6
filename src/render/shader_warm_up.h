// The states a preset's warp or composite shader is drawn with, described ahead of
// its first draw so that a worker can make the driver generate that draw's code
// (gfx::Device::warmUp): the pass's targets, blends, depth and rasterizer states, the
// vertex layout, and the textures and samplers its bindings choose. And the priming
// draws of a handed-over shader on the render context itself. Both are driver
// workarounds that DriverWarmUp does only where the device's traits ask for them
// (generatesCodeAtFirstDraw, loadsSharedCodeLate); each can go with the last driver in
// use that has its trait.
#pragma once

#include <vector>

#include "gpu/device_resources.h"
#include "gpu/shader_build.h"
#include "gpu/shader_record.h"
#include "platform/gfx/gfx.h"
#include "render/render_context.h"

namespace vortelle {

// One description per way the frame may draw the shader: the warp opaque or blended,
// the composite also with the inverse blend of an outgoing preset. The composite's
// target is the one bound now (the output surface between frames). Binds nothing,
// but writes the record's texture-size constants, which every draw writes again.
std::vector<gfx::WarmUpDesc> presetShaderWarmUps(RenderContext& context,
                                                 const DeviceResources& resources, ShaderKind kind,
                                                 const ShaderRecord& shader);

// Draws the shader out of sight on the render context itself, in each of those ways
// and with the pass's own bindings. The context links its program, and loads the code
// the worker's warm-up left in the driver's disk cache, now: called after the worker
// has handed the shaders over, at the end of a frame that drew one preset, this keeps
// that cost (a few milliseconds) out of the blend's first frame, which draws two (the
// fallback shaders are drawn so at bring-up, with the engine's own states). Leaves
// the bound targets and viewport as they were and the context reset. Returns the
// number of draws.
int primePresetShader(RenderContext& context, const DeviceResources& resources, ShaderKind kind,
                      const ShaderRecord& shader);

}  // namespace vortelle

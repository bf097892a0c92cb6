// The engine's side of the driver workarounds: what it draws out of sight so that a driver
// which generates a draw's code at the draw does so where no frame pays for it. The frame
// and the preset change call one DriverWarmUp at named points; at each it asks the render
// context's device (gfx::DriverTraits) whether its driver needs that work, and does
// nothing where it does not. What each draws and why is in fixed_state_warm_up.h and
// shader_warm_up.h; the states they draw are the rows of draw_states.h.
//
// The points, in the order a frame and a blended change meet them:
//   beforeFrame           every frame, before anything draws: the engine's own states,
//                         once per kind of bound targets (generatesCodeAtFirstDraw);
//   workerWarmUps         when the worker hands over a compiled preset shader: the
//                         states its warm-up job draws it in (generatesCodeAtFirstDraw);
//   afterHandover         the end of each frame after the handover: the priming frames
//                         that draw the shaders on the render context before the blend
//                         (loadsSharedCodeLate);
//   atLockstepSwitch      the switch frame of a lockstep run, which primes at once.
#pragma once

#include <functional>
#include <vector>

#include "gpu/device_resources.h"
#include "gpu/shader_build.h"
#include "gpu/shader_record.h"
#include "platform/gfx/gfx.h"
#include "render/fixed_state_warm_up.h"
#include "render/render_context.h"

namespace vortelle {

class DriverWarmUp {
  public:
    // The states a compiled preset shader of a kind is warmed up in.
    using WarmUpStates =
        std::function<std::vector<gfx::WarmUpDesc>(ShaderKind, const ShaderRecord&)>;

    // Before a frame draws anything: the engine's fixed drawing, blur passes and fallback
    // shaders in every state, when the bound targets are of a kind not drawn for yet.
    void beforeFrame(RenderContext& context, const DeviceResources& resources);
    // The device resources were made (again): their images may be of another kind.
    void afterAllocation() { fixed_.done = false; }

    // For the shader worker: the states of a handed-over shader's warm-up job, or an
    // empty function (no warm-up job) where the driver does not need one.
    WarmUpStates workerWarmUps(RenderContext& context, const DeviceResources& resources) const;

    // At the end of each frame once the worker has handed the shaders of slot over: the
    // frame after the handover primes nothing, the next the warp shader, the next the
    // composite shader. True when the blend may start with the next frame: then, or at
    // once where the driver needs no priming.
    bool afterHandover(RenderContext* context, const DeviceResources& resources,
                       const PresetShaders& shaders, int slot);
    // The switch frame of a lockstep run, after the wait for the worker: both shaders
    // primed at once.
    void atLockstepSwitch(RenderContext* context, const DeviceResources& resources,
                          const PresetShaders& shaders);
    // The slot's shaders are released, or another load has started in the background:
    // the priming under way starts again.
    void slotReleased(int slot);
    void backgroundStarted() { priming_ = {}; }

    // Out-of-sight draws made on the render context so far (for tests).
    int drawsMade() const { return drawsMade_; }

  private:
    void prime(RenderContext* context, const DeviceResources& resources,
               const PresetShaders& shaders, ShaderKind kind);

    // The bound targets the fixed drawing was last warmed up with.
    FixedDrawingWarmUp fixed_;
    // The slot whose handed-over shaders are being primed, and how far.
    struct Priming {
        int slot = -1;
        int step = 0;
    };
    Priming priming_;
    int drawsMade_ = 0;
};

}  // namespace vortelle

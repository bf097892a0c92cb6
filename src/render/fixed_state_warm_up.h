// Warm-up of the engine's own drawing at bring-up, for drivers with the trait
// gfx::DriverTraits::generatesCodeAtFirstDraw (DriverWarmUp::beforeFrame asks it). Such a
// driver generates code per program and per combination of target format, blend,
// sampler and texture kind, the first time a draw meets one; for the fixed shaders and
// the blur passes that would otherwise happen in the middle of a run, the first time a
// preset turns on an echo, a textured shape or a colour effect, costing that frame tens
// of milliseconds. Drawing each combination once here, on the render context and with
// the frame's own targets, textures and samplers, moves that cost to bring-up (and,
// through the driver's disk cache, makes it small on later start-ups). It can go with
// the last driver in use that has the trait.
#pragma once

#include "gpu/device_resources.h"
#include "render/render_context.h"

namespace vortelle {

// The bound targets a warm-up was drawn with. The frame keeps the host's depth target
// bound throughout and composites onto the host's output, so their formats are part of
// every state; a host that binds targets of another kind gets another warm-up.
struct FixedDrawingWarmUp {
    bool done = false;  // cleared when the device resources are made again
    bool hasOutput = false;
    gfx::Format output = gfx::Format::rgba8;
    bool hasDepth = false;
    gfx::Format depth = gfx::Format::depth24Stencil8;
};

// Draws, out of sight, once in every state the frame's fixed drawing, blur passes and
// fallback preset shaders can use, with the targets bound now standing for the frame's output and
// depth target (an RGBA8 stand-in for an output when none is bound). Does nothing when `warmed`
// says the same targets were drawn for already; updates it. Leaves the bound targets and viewport
// as they were and the render context reset (resetState). Returns the number of draws made.
int warmUpFixedDrawing(RenderContext& context, const DeviceResources& resources,
                       FixedDrawingWarmUp& warmed);

// One primitive of records of `stride` bytes, far outside the clip volume (and on one
// point): the driver generates or loads the draw's code and rasterises nothing.
void drawOutOfSight(RenderContext& context, PrimitiveType primitive, uint32_t stride);

}  // namespace vortelle

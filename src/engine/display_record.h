// What the shell knows of its output: the size the render thread gives it,
// and the render context that the device bring-up attaches to it. A record
// without a render context still runs frames (clock and sound analysis
// only), which is how tools analyse audio without a device.
#pragma once

#include <cstdint>
#include <memory>

#include "render/render_context.h"

namespace vortelle {

struct DisplayRecord {
    std::int32_t renderWidth = 0;
    std::int32_t renderHeight = 0;
    // Made on the thread that owns the device; goes with the record.
    std::unique_ptr<RenderContext> renderContext;
};

}  // namespace vortelle

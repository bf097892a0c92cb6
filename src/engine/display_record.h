// What the shell knows of its output: the size the render thread gives it.
// The render context is attached to it by the device bring-up; a record
// without one still runs frames (clock and sound analysis only), which is how
// tools analyse audio without a device.
#pragma once

#include <cstdint>

namespace vortelle {

struct DisplayRecord {
    std::int32_t renderWidth = 0;
    std::int32_t renderHeight = 0;
};

}  // namespace vortelle

// What both forms of the compiler layer (glslang here, the platform's compiler on
// Windows) do around their compiler: the checks a source passes before any
// compiler sees it, and the reading of a compiler's log line by line. Internal to
// the layer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle::shader_compiler {

// A source ready for a compiler: the profile's stage, and the text with every
// macro expanded within the preprocessing budget. On a problem (an unknown
// profile, no entry, a source over the size limit, a budget spent) `problem`
// says what and `line` where (0: nowhere in particular), and `text` is empty.
struct PreparedSource {
    gfx::ShaderStage stage = gfx::ShaderStage::pixel;
    bool stageKnown = false;
    std::string text;
    std::string problem;
    int line = 0;
};

// Also counts the compile for compilesOnThisThread().
PreparedSource prepareSource(const CompileDesc& desc);

// Calls `each` with every line of a compiler's log that holds more than blanks,
// without its trailing blanks.
void forEachLogLine(std::string_view log, const std::function<void(std::string_view)>& each);

}  // namespace vortelle::shader_compiler

// Screening of shader sources before they reach glslang. Its passes, SPIRV-Cross and
// the GL driver's compiler all recurse over the expression tree, so adversarial input
// (a preset file is outside input) must be stopped before it can exhaust the stack or
// memory, or reach one of its faults. The largest text the engine assembles (include text plus a
// preset body) is about 100 KiB; real statements have a few hundred tokens, real bodies a handful
// of else branches.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vortelle::shader_compiler {

inline constexpr size_t kMaxSourceBytes = 256u << 10;
inline constexpr int kMaxNesting = 200;           // ( [ { open at once
inline constexpr int kMaxStatementTokens = 4096;  // tokens between ; { }
inline constexpr int kMaxElseBranches = 256;      // each nests the generated code one level

struct Screening {
    std::string problem = {};  // empty when the text may be compiled
    int line = 0;              // the line the problem is on, 0 for the whole text
};

// Why the text may not be handed to the compiler: too long, nested too deeply, a
// statement or an else-chain too long, a postfix ++ or -- that does not follow a
// variable the shader may write, a function's parameter list followed by a name
// (glslang crashes on both), or token pasting.
// The text is the preprocessed one (preprocess.h), so that no macro hides what is
// checked; the raw source is held to kMaxSourceBytes before that.
Screening screenSource(std::string_view text, size_t maxBytes = kMaxSourceBytes);

}  // namespace vortelle::shader_compiler

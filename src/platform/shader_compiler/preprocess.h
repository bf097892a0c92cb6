// The shader preprocessor, run on every source before any compiler sees it.
//
// A compiler's own preprocessor has no budget: forty lines of `#define A2 A1 A1`
// expand to terabytes, and glslang grew to tens of gigabytes on such a 1.4 KB text
// before the kernel killed it. So the directives and macros are handled here, with a
// running count of every byte that expansion produces (the text handed on and every
// intermediate replacement, the arguments' own expansion included), and the compile
// fails as soon as the count passes the budget, before the memory is spent. What comes
// out has no #define left, so whatever compiler reads it next (glslang here, the
// platform compiler on Windows) expands nothing and reads at most the budget.
//
// What it does is what glslang's preprocessor does with the same text, checked token
// for token against it in the tests: object-like and function-like macros (arguments
// expanded before they are substituted, a macro not expanded again inside its own
// expansion), #undef, #if/#ifdef/#ifndef/#elif/#else/#endif with `defined` and integer
// arithmetic, __LINE__. #pragma, #line, #version and #extension lines go through as
// they are, for the compiler. #error, #include (the engine gives no include handler),
// token pasting (##), stringizing (#) and variadic macros fail with a message.
//
// Line n of the output holds what line n of the source made, so a compiler's line
// numbers stay those of the source; tokens are separated by single spaces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vortelle::shader_compiler {

// The expanded text may not pass 1 MiB: ten times the largest text the engine
// assembles (the include text and a preset body of 32 KiB, about 100 KiB spaced out),
// and small enough that the compiler's own memory for it stays in the hundreds of MiB.
inline constexpr size_t kMaxExpandedBytes = 1u << 20;
// Macro calls in the arguments of macro calls, and #if nesting.
inline constexpr int kMaxMacroDepth = 64;

struct Preprocessed {
    std::string text = {};     // the expanded text, when problem is empty
    std::string problem = {};  // why the text cannot be compiled
    int line = 0;              // the source line of the problem, 0 for none
};

Preprocessed preprocessSource(std::string_view source, size_t budget = kMaxExpandedBytes);

}  // namespace vortelle::shader_compiler

// What one shader may ask of the driver, held before the driver sees the code.
// A preset shader runs for every pixel of every frame inside the host's process,
// and the GL driver here (llvmpipe) turns a large local array into stack or heap
// storage of its own and a loop into machine code that runs as long as the loop
// says: a `float big[1000000]` aborted the process in the driver's code generator,
// and a `for` of 100,000,000 trips took 31 s for two frames. So:
// - the arrays a shader declares outside constant buffers (locals, static globals,
//   parameters, constants) may together take kMaxLocalArrayBytes, checked on
//   glslang's tree with the line of the array; over it the compile fails;
// - every loop of the generated code counts its trips on one counter of the shader
//   invocation and leaves when the count passes kMaxLoopTrips, whatever the loop's
//   form (for, while, do) or nesting, so a nest of loops shares the cap too. A shader
//   that reaches the cap draws what it has computed by then. On Windows the platform
//   compiler's code goes to the driver unpatched (under Wine, wined3d runs it on the
//   same llvmpipe), so where its code keeps a loop the counter goes into the HLSL
//   text it reads instead, and the text is compiled again.
#pragma once

#include <cstdint>
#include <string>

namespace vortelle::shader_compiler {

// 16,384 floats: sixteen times a 32 x 32 table, far beyond what effects need.
inline constexpr uint64_t kMaxLocalArrayBytes = 64u << 10;
// 64 x 64 nested, or a 4,096-step march: about 4,000 times the work of a plain
// pixel, which keeps a full frame at 1280 x 720 near a second on the software
// rasteriser, and the work of real preset loops (a few dozen trips) untouched.
inline constexpr int kMaxLoopTrips = 4096;

// Adds the trip counter to GLSL written by SPIRV-Cross: a global counter, and at
// the top of every loop body `if (++counter > kMaxLoopTrips) break;`. False when a
// loop does not have the shape SPIRV-Cross writes (its body in braces).
bool capLoopTrips(std::string* glsl);

// The same cap on HLSL text, for a compiler that makes the driver's code itself: a
// counter and a counting function declared before the first declaration, every `for`
// and `while` condition wrapped in that function, and `if (!...) break;` at the top of
// every braced `do` body. `[unroll]` attributes are blanked out, since a counted loop
// has no trip count to unroll by. No line break is added, so the lines stay the
// source's. False when a loop's brackets do not close, with `badLine` the loop's line.
bool capHlslLoopTrips(std::string* hlsl, int* badLine);

}  // namespace vortelle::shader_compiler

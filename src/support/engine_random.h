// The engine's one random generator, behind every random choice outside the
// expression language (preset picks, blend patterns, randomised parameters,
// noise textures, texture picks). It is process-wide and seeded with
// seedEngineRandom as the C library's srand is; on its own it starts as
// after seedEngineRandom(1), as rand() does.
//
// Its sequence is the GNU C library's rand() (the additive feedback generator
// x[i] = x[i-3] + x[i-31] mod 2^32, answering x >> 1, set up from the seed by
// the Park-Miller generator and run 310 steps), so the same seed gives the
// same draws on every platform, 31-bit values included: the draw formulas
// (r mod 7381, r mod 14345) assume that range, and Windows' own rand() stops at
// 32767, which would skew them.
#pragma once

#include <cstdint>

namespace vortelle {

// The largest value engineRandom returns (RAND_MAX of the GNU C library).
inline constexpr int kEngineRandomMax = 2147483647;

// Restarts the sequence, as srand(seed) does.
void seedEngineRandom(std::uint32_t seed);

// The next value in [0, kEngineRandomMax], as rand() gives it. Safe to call
// from any thread; draws from several threads interleave.
int engineRandom();

// The engine's draw in [0, 1]: (engineRandom() mod 7381) / 7380, both ends
// included.
inline float engineUnitDraw() { return static_cast<float>(engineRandom() % 7381) / 7380.0f; }

}  // namespace vortelle

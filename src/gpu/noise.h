// The six noise textures preset shaders sample by name: random RGBA8 texels,
// shuffled along each row, and for the smoother variants filled in by cubic
// interpolation between a coarser lattice of every z-th texel (wrapping around
// the edges so the textures tile). The texels are made on the CPU first, so
// the generation is tested without a device; making a texture maps a dynamic
// RGBA8 texture and enters it into the texture cache.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "gpu/texture_cache.h"
#include "platform/gfx/gfx.h"

namespace vortelle {

inline constexpr int kNoiseVolumeSide = 32;

// Texels are packed as the RGBA8 bytes read in memory order: red in bits 0-7,
// green 8-15, blue 16-23, alpha 24-31.
using NoiseTexel = uint32_t;

// The performance-counter value every row's reseed mixes in; empty: the
// monotonic clock, so noise differs between runs. A virtual clock makes it
// reproducible.
using NoiseCounter = std::function<uint64_t()>;

// The cubic through four texels at fraction t, channel by channel (each byte
// taken as byte / 255, the result clamped to 0..1 and truncated back to a byte).
NoiseTexel cubicTexel(NoiseTexel before, NoiseTexel p0, NoiseTexel p1, NoiseTexel after, float t);

// n x n texels, rows top-down, lattice step z (1: independent texels).
std::vector<NoiseTexel> makeNoiseTexels2d(int n, int z, const NoiseCounter& counter = {});
// 32 x 32 x 32 texels, slices of rows, lattice step z.
std::vector<NoiseTexel> makeNoiseTexels3d(int z, const NoiseCounter& counter = {});

// The lowest and highest channel value a lattice texel is drawn from.
struct NoiseRange {
    int low;
    int high;
};
NoiseRange noiseLatticeRange(int z);

// Make one texture and enter it into the cache under name (not evictable, size 0).
bool makeNoiseTexture(gfx::Device& device, TextureCache& cache, std::string_view name, int n, int z,
                      int32_t presetSwitchCount, const NoiseCounter& counter = {});
bool makeNoiseVolume(gfx::Device& device, TextureCache& cache, std::string_view name, int z,
                     int32_t presetSwitchCount, const NoiseCounter& counter = {});
// All six in their order: noise_lq, noise_lq_lite, noise_mq, noise_hq,
// noisevol_lq, noisevol_hq. False at the first failure.
bool makeNoiseTextures(gfx::Device& device, TextureCache& cache, int32_t presetSwitchCount,
                       const NoiseCounter& counter = {});

}  // namespace vortelle

// Noise texels and noise textures. Each row is drawn after reseeding the C
// library generator from the clock, so noise differs from run to run (unless
// the clock is a virtual one); tests check the structure (lattice, cubic,
// wrap-around, ranges), not the values.
#include "gpu/noise.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/engine_random.h"

namespace vortelle {

namespace {

// The counter value split into halves. fillRow reseeds once per row and then reuses the halves to
// stir its two shuffle positions, high for one and low for the other.
struct Seed {
    uint32_t high;
    uint32_t low;
};

Seed reseed(const NoiseCounter& counter) {
    uint64_t now =
        counter ? counter() : uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    Seed seed{uint32_t(now >> 32), uint32_t(now)};
    seedEngineRandom(uint32_t(engineRandom()) ^ seed.high ^ seed.low);
    return seed;
}

// Lattice texels of the smooth variants come from a narrower band around the
// middle so that the cubic between them overshoots less often.
uint32_t channel(int draw, int z) {
    // With z 1 the result is draw % 256 - 128 + 128, so 0 to 255. With a larger z it is draw % 216
    // - 108 + 128, so 20 to 235. noiseLatticeRange reports these same bounds and has to change
    // with them.
    const int range = z == 1 ? 256 : 216;
    const int half = range / 2;
    return uint32_t(draw % range - half + 128);
}

// Fills one row of count texels spaced stride apart, then shuffles it.
void fillRow(NoiseTexel* row, int count, int stride, int z, bool maskPositions,
             const NoiseCounter& counter) {
    Seed seed = reseed(counter);
    for (int i = 0; i < count; ++i) {
        int d1 = engineRandom(), d2 = engineRandom(), d3 = engineRandom(), d4 = engineRandom();
        row[i * stride] =
            channel(d4, z) | channel(d1, z) << 24 | channel(d2, z) << 16 | channel(d3, z) << 8;
    }
    for (int k = 0; k < count; ++k) {
        uint32_t a = uint32_t(engineRandom()) ^ seed.high;
        uint32_t b = uint32_t(engineRandom()) ^ seed.low;
        a = maskPositions ? a & 31u : a % uint32_t(count);
        b = maskPositions ? b & 31u : b % uint32_t(count);
        std::swap(row[a * uint32_t(stride)], row[b * uint32_t(stride)]);
    }
}

// Replaces every texel off the lattice of one line of n texels by the cubic.
void smoothLine(NoiseTexel* line, int n, int stride, int z) {
    // Wraps an index from either side. The extra + n is needed because % keeps the sign in C++:
    // with n 256 and i -4, the steps are -4, 252, 252.
    auto at = [&](int i) -> NoiseTexel& {
        return line[size_t(((i % n) + n) % n) * size_t(stride)];
    };
    // Works in place because lattice texels are skipped and, when n is a multiple of z, the four
    // inputs are lattice texels that this pass leaves alone. With n 256 and z 4, texel 255 has f 3
    // and c 252, so it reads 248, 252, 0 and 4 at t 0.75.
    for (int i = 0; i < n; ++i) {
        int f = i % z;
        if (f == 0) continue;
        int c = i - f;
        at(i) = cubicTexel(at(c - z), at(c), at(c + z), at(c + 2 * z), float(f) / float(z));
    }
}

}  // namespace

NoiseTexel cubicTexel(NoiseTexel before, NoiseTexel p0, NoiseTexel p1, NoiseTexel after, float t) {
    NoiseTexel out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        auto value = [shift](NoiseTexel x) { return float((x >> shift) & 0xffu) / 255.0f; };
        float pm = value(before), q0 = value(p0), q1 = value(p1), q2 = value(after);
        // The coefficients make the curve pass through q0 at t 0 and q1 at t 1, with pm and q2
        // only shaping it. For pm 0, q0 0, q1 1, q2 1 and t 0.5 they are 0, 0 and 1, so r is 0.5
        // and the byte is 127.
        float a0 = q2 - q1 - pm + q0;
        float a1 = pm - q0 - a0;
        float a2 = q1 - pm;
        float r = a0 * t * t * t + a1 * t * t + a2 * t + q0;
        // The cubic can leave the range of its inputs: 0, 1, 1, 0 at t 0.5 gives 1.25. Without the
        // clamp a negative value would have no defined conversion to unsigned, and a high one
        // would lose its top bits in the mask.
        r = std::clamp(r, 0.0f, 1.0f);
        out |= (uint32_t(r * 255.0f) & 0xffu) << shift;
    }
    return out;
}

NoiseRange noiseLatticeRange(int z) { return z == 1 ? NoiseRange{0, 255} : NoiseRange{20, 235}; }

std::vector<NoiseTexel> makeNoiseTexels2d(int n, int z, const NoiseCounter& counter) {
    std::vector<NoiseTexel> texels(size_t(n) * size_t(n));
    // A lattice step of zero or less returns the zeroed texels, since smoothLine and channel are
    // only meant for steps from 1 up.
    if (n <= 0 || z <= 0) return texels;
    for (int y = 0; y < n; ++y) fillRow(&texels[size_t(y) * size_t(n)], n, 1, z, false, counter);
    if (z > 1) {
        // The row pass makes the lattice rows smooth along x. The column pass, with a stride of n,
        // then rebuilds the rows between them from those, so texels drawn off the lattice leave no
        // trace in the result.
        for (int y = 0; y < n; ++y) smoothLine(&texels[size_t(y) * size_t(n)], n, 1, z);
        for (int x = 0; x < n; ++x) smoothLine(&texels[size_t(x)], n, n, z);
    }
    return texels;
}

std::vector<NoiseTexel> makeNoiseTexels3d(int z, const NoiseCounter& counter) {
    constexpr int n = kNoiseVolumeSide;
    std::vector<NoiseTexel> texels(size_t(n) * n * n);
    if (z <= 0) return texels;
    // Slices lie one after another and rows one after another within a slice, so neighbours are 1
    // apart in x, n in y and n * n between slices. The strides given to smoothLine below rely on
    // this.
    auto index = [](int x, int y, int s) { return (size_t(s) * n + size_t(y)) * n + size_t(x); };
    for (int s = 0; s < n; ++s) {
        for (int y = 0; y < n; ++y) fillRow(&texels[index(0, y, s)], n, 1, z, true, counter);
    }
    if (z > 1) {
        for (int s = 0; s < n; ++s) {
            for (int y = 0; y < n; ++y) smoothLine(&texels[index(0, y, s)], n, 1, z);
        }
        for (int s = 0; s < n; ++s) {
            for (int x = 0; x < n; ++x) smoothLine(&texels[index(x, 0, s)], n, n, z);
        }
        // The last pass runs across slices and reads lattice slices that the two passes before it
        // have already smoothed in x and y.
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) smoothLine(&texels[index(x, y, 0)], n, n * n, z);
        }
    }
    return texels;
}

bool makeNoiseTexture(gfx::Device& device, TextureCache& cache, std::string_view name, int n, int z,
                      int32_t presetSwitchCount, const NoiseCounter& counter) {
    if (n <= 0 || z <= 0) return false;
    gfx::Texture texture = device.makeTexture(
        {.width = n, .height = n, .format = gfx::Format::rgba8, .dynamic = true});
    if (!texture.valid()) return false;
    std::vector<NoiseTexel> texels = makeNoiseTexels2d(n, z, counter);
    gfx::Context& context = device.context();
    gfx::MappedTexture mapped = context.mapTexture(texture);
    if (mapped.data == nullptr) return false;
    // A pitch below the row's 4 * n bytes would make the copied rows overlap. The result is kept
    // in ok rather than returned at once so that the texture is unmapped first.
    bool ok = mapped.rowPitch >= uint32_t(4 * n);
    if (ok) {
        // Rows are copied one at a time because the mapped pitch may be larger than the packed 4 *
        // n bytes of texels.
        for (int y = 0; y < n; ++y) {
            std::memcpy(static_cast<uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch,
                        &texels[size_t(y) * size_t(n)], size_t(n) * 4);
        }
    }
    context.unmapTexture(texture);
    if (!ok) return false;
    cache.addOwned(name, std::move(texture), 1, false, presetSwitchCount, 0);
    return true;
}

bool makeNoiseVolume(gfx::Device& device, TextureCache& cache, std::string_view name, int z,
                     int32_t presetSwitchCount, const NoiseCounter& counter) {
    constexpr int n = kNoiseVolumeSide;
    if (z <= 0) return false;
    gfx::Texture texture = device.makeTexture({.type = gfx::TextureType::texture3d,
                                               .width = n,
                                               .height = n,
                                               .depth = n,
                                               .format = gfx::Format::rgba8,
                                               .dynamic = true});
    if (!texture.valid()) return false;
    std::vector<NoiseTexel> texels = makeNoiseTexels3d(z, counter);
    gfx::Context& context = device.context();
    gfx::MappedTexture mapped = context.mapTexture(texture);
    if (mapped.data == nullptr) return false;
    // Both pitches are checked, since a slice is reached through depthPitch and a row within it
    // through rowPitch: at least 128 bytes a row and 4096 a slice.
    bool ok = mapped.rowPitch >= 4 * n && mapped.depthPitch >= 4 * n * n;
    if (ok) {
        auto* out = static_cast<uint8_t*>(mapped.data);
        for (int s = 0; s < n; ++s) {
            for (int y = 0; y < n; ++y) {
                std::memcpy(out + size_t(s) * mapped.depthPitch + size_t(y) * mapped.rowPitch,
                            &texels[(size_t(s) * n + size_t(y)) * n], size_t(n) * 4);
            }
        }
    }
    context.unmapTexture(texture);
    if (!ok) return false;
    cache.addOwned(name, std::move(texture), n, false, presetSwitchCount, 0);
    return true;
}

bool makeNoiseTextures(gfx::Device& device, TextureCache& cache, int32_t presetSwitchCount,
                       const NoiseCounter& counter) {
    const int32_t age = presetSwitchCount;
    // The && chain stops at the first failure and leaves the textures made before it in the cache.
    // The order also matters for reproducible noise, because each texture continues from the
    // generator state the one before it left.
    return makeNoiseTexture(device, cache, "noise_lq", 256, 1, age, counter) &&
           makeNoiseTexture(device, cache, "noise_lq_lite", 32, 1, age, counter) &&
           makeNoiseTexture(device, cache, "noise_mq", 256, 4, age, counter) &&
           makeNoiseTexture(device, cache, "noise_hq", 256, 8, age, counter) &&
           makeNoiseVolume(device, cache, "noisevol_lq", 1, age, counter) &&
           makeNoiseVolume(device, cache, "noisevol_hq", 4, age, counter);
}

}  // namespace vortelle

// Noise textures: lattice texels drawn from their range and kept, every other
// texel on the cubic through its lattice neighbours (wrapping around the
// edges), and the six textures in the cache, checked again after upload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "gpu/noise.h"
#include "image/draw_probe.h"
#include "support/engine_random.h"

namespace vortelle {
namespace {

uint8_t channelOf(NoiseTexel t, int c) { return uint8_t(t >> (8 * c)); }

TEST(Noise, CubicPassesThroughItsMiddlePointsAndClamps) {
    auto grey = [](uint32_t v) { return v * 0x01010101u; };
    EXPECT_EQ(cubicTexel(grey(90), grey(90), grey(90), grey(90), 0.5f), grey(90));
    EXPECT_EQ(cubicTexel(grey(1), grey(40), grey(200), grey(7), 0.0f), grey(40));
    // A straight ramp stays straight: 0, 51, 102, 153 at t = 0.5 gives 76.5 -> 76.
    EXPECT_EQ(cubicTexel(grey(0), grey(51), grey(102), grey(153), 0.5f), grey(76));
    // Overshoot past 255 and below 0 is clamped, channel by channel.
    NoiseTexel high = cubicTexel(0, 0xff, 0xff, 0, 0.5f);
    EXPECT_EQ(channelOf(high, 0), 255);
    EXPECT_EQ(channelOf(high, 1), 0);
    NoiseTexel low = cubicTexel(0xff, 0, 0, 0xff, 0.5f);
    EXPECT_EQ(channelOf(low, 0), 0);
}

// Every texel off the lattice equals the cubic of the final texels around it,
// first along rows (rows on the lattice), then along columns.
void expectSmooth2d(const std::vector<NoiseTexel>& t, int n, int z) {
    auto at = [&](int x, int y) {
        return t[size_t(((y % n) + n) % n) * n + size_t(((x % n) + n) % n)];
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int fx = x % z, fy = y % z;
            if (fy == 0 && fx != 0) {
                int c = x - fx;
                ASSERT_EQ(at(x, y), cubicTexel(at(c - z, y), at(c, y), at(c + z, y),
                                               at(c + 2 * z, y), float(fx) / float(z)))
                    << x << "," << y;
            } else if (fy != 0) {
                int c = y - fy;
                ASSERT_EQ(at(x, y), cubicTexel(at(x, c - z), at(x, c), at(x, c + z),
                                               at(x, c + 2 * z), float(fy) / float(z)))
                    << x << "," << y;
            }
        }
    }
}

void expectLatticeRange(const std::vector<NoiseTexel>& t, int n, int z) {
    NoiseRange range = noiseLatticeRange(z);
    int low[4] = {255, 255, 255, 255}, high[4] = {0, 0, 0, 0};
    for (int y = 0; y < n; y += z) {
        for (int x = 0; x < n; x += z) {
            for (int c = 0; c < 4; ++c) {
                int v = channelOf(t[size_t(y) * n + size_t(x)], c);
                low[c] = std::min(low[c], v);
                high[c] = std::max(high[c], v);
            }
        }
    }
    for (int c = 0; c < 4; ++c) {
        EXPECT_GE(low[c], range.low) << "channel " << c;
        EXPECT_LE(high[c], range.high) << "channel " << c;
        // Enough lattice texels to come near both ends of the range.
        EXPECT_LE(low[c], range.low + 12) << "channel " << c;
        EXPECT_GE(high[c], range.high - 12) << "channel " << c;
    }
}

TEST(Noise, TwoDimensionalTexels) {
    struct Case {
        int n, z;
    } cases[] = {{256, 1}, {32, 1}, {256, 4}, {256, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " step " << c.z);
        std::vector<NoiseTexel> t = makeNoiseTexels2d(c.n, c.z);
        ASSERT_EQ(t.size(), size_t(c.n) * c.n);
        expectLatticeRange(t, c.n, c.z);
        if (c.z > 1) expectSmooth2d(t, c.n, c.z);
        // The four channels are drawn apart from each other.
        int same = 0;
        for (NoiseTexel v : t) same += channelOf(v, 0) == channelOf(v, 1);
        EXPECT_LT(same, int(t.size()) / 8);
    }
}

TEST(Noise, SmoothingWrapsFromTheLastLatticeTexelToTheFirst) {
    std::vector<NoiseTexel> t = makeNoiseTexels2d(256, 4);
    // Row 0, texel 254 lies between lattice texels 252 and 0 (256 wraps to 0).
    EXPECT_EQ(t[254], cubicTexel(t[248], t[252], t[0], t[4], 0.5f));
    // Column 0, row 1 uses rows 252, 0, 4 and 8.
    EXPECT_EQ(t[256 * 1], cubicTexel(t[256 * 252], t[0], t[256 * 4], t[256 * 8], 0.25f));
}

// A counter that stands still (a virtual clock) and a fixed start of the C
// generator give the same noise every time; the real clock does not.
TEST(Noise, AStillCounterMakesNoiseReproducible) {
    const NoiseCounter still = [] { return uint64_t{0x1234'5678'9abc'def0}; };
    seedEngineRandom(7);
    const std::vector<NoiseTexel> first2d = makeNoiseTexels2d(32, 4, still);
    const std::vector<NoiseTexel> first3d = makeNoiseTexels3d(1, still);
    seedEngineRandom(7);
    EXPECT_EQ(makeNoiseTexels2d(32, 4, still), first2d);
    EXPECT_EQ(makeNoiseTexels3d(1, still), first3d);
    seedEngineRandom(7);
    EXPECT_NE(makeNoiseTexels2d(32, 4), first2d);
}

TEST(Noise, VolumeTexels) {
    constexpr int n = kNoiseVolumeSide;
    for (int z : {1, 4}) {
        SCOPED_TRACE(z);
        std::vector<NoiseTexel> t = makeNoiseTexels3d(z);
        ASSERT_EQ(t.size(), size_t(n) * n * n);
        auto at = [&](int x, int y, int s) {
            auto w = [](int i) { return size_t(((i % n) + n) % n); };
            return t[(w(s) * n + w(y)) * n + w(x)];
        };
        NoiseRange range = noiseLatticeRange(z);
        for (int s = 0; s < n; s += z) {
            for (int y = 0; y < n; y += z) {
                for (int x = 0; x < n; x += z) {
                    for (int c = 0; c < 4; ++c) {
                        ASSERT_GE(channelOf(at(x, y, s), c), range.low);
                        ASSERT_LE(channelOf(at(x, y, s), c), range.high);
                    }
                }
            }
        }
        if (z == 1) continue;
        // Along z (the last pass) every texel off the lattice is on the cubic.
        for (int s = 0; s < n; ++s) {
            int f = s % z, c = s - f;
            if (f == 0) continue;
            for (int y = 0; y < n; y += 3) {
                for (int x = 0; x < n; x += 5) {
                    ASSERT_EQ(at(x, y, s), cubicTexel(at(x, y, c - z), at(x, y, c), at(x, y, c + z),
                                                      at(x, y, c + 2 * z), float(f) / float(z)));
                }
            }
        }
        // On a lattice slice and row, along x (the first pass), wrapping at 32.
        EXPECT_EQ(at(30, 0, 0),
                  cubicTexel(at(24, 0, 0), at(28, 0, 0), at(0, 0, 0), at(4, 0, 0), 0.5f));
    }
}

TEST(Noise, SixTexturesEnterTheCache) {
    gfx::Device& device = test::probeDevice();
    ASSERT_TRUE(device.valid()) << device.error();
    TextureCache cache;
    ASSERT_TRUE(makeNoiseTextures(device, cache, 7));
    struct Want {
        const char* name;
        int size, depth;
    } want[] = {{"noise_lq", 256, 1}, {"noise_lq_lite", 32, 1}, {"noise_mq", 256, 1},
                {"noise_hq", 256, 1}, {"noisevol_lq", 32, 32},  {"noisevol_hq", 32, 32}};
    ASSERT_EQ(cache.entries().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const TexInfo& e = cache.entries()[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name, want[i].name);
        EXPECT_EQ(e.width, want[i].size);
        EXPECT_EQ(e.height, want[i].size);
        EXPECT_EQ(e.depth, want[i].depth);
        EXPECT_FALSE(e.evictable);
        EXPECT_EQ(e.age, 7);
        EXPECT_EQ(e.sizeInBytes, 0);
        ASSERT_NE(e.texture, nullptr);
        EXPECT_EQ(e.texture->format(), gfx::Format::rgba8);
        EXPECT_EQ(e.texture->type(),
                  want[i].depth > 1 ? gfx::TextureType::texture3d : gfx::TextureType::texture2d);
    }
    // What the device holds keeps the structure: drawn back, noise_hq is smooth
    // and lies on its lattice in memory order.
    std::vector<uint8_t> drawn = test::probeTexels(*cache.find("noise_hq")->texture);
    std::vector<NoiseTexel> texels(256 * 256);
    for (size_t i = 0; i < texels.size(); ++i) {
        texels[i] = uint32_t(drawn[i * 4]) | uint32_t(drawn[i * 4 + 1]) << 8 |
                    uint32_t(drawn[i * 4 + 2]) << 16 | uint32_t(drawn[i * 4 + 3]) << 24;
    }
    expectSmooth2d(texels, 256, 8);
    expectLatticeRange(texels, 256, 8);
    std::vector<uint8_t> volume = test::probeTexels(*cache.find("noisevol_lq")->texture);
    EXPECT_EQ(volume.size(), 32u * 32u * 32u * 4u);
}

}  // namespace
}  // namespace vortelle

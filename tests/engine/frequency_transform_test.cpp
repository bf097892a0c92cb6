// The sound transform against the stated 1,024-point transform on the same
// windowed, zero-padded input (FFTW's transform: frequency_transform_fftw_test),
// the same bits on every platform and path, and the tables the transform is
// built from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "engine/frequency_transform.h"
#include "transform_blocks.h"

namespace vortelle {
namespace {

using testing::expectNear;
using testing::randomAndTonalBlocks;
using testing::randomBlock;
using testing::toneBlock;

// The transform as its definition states it: all 1,024 points, bit-reversed
// load, then for each span the butterflies with the twiddle advanced by the
// span's step. Returns |X[k]| for k < 512.
std::vector<double> statedMagnitudes(const FrequencyTransform& t, const std::vector<float>& in) {
    std::vector<float> re(1024, 0.0f), im(1024, 0.0f);
    for (unsigned i = 0; i < 1024; ++i) {
        unsigned r = 0;
        for (int b = 0; b < 10; ++b) r |= ((i >> b) & 1u) << (9 - b);
        re[r] = i < 576 ? in[i] * t.envelope()[i] : 0.0f;
    }
    for (int span = 2; span <= 1024; span *= 2) {
        const float stepRe = static_cast<float>(std::cos(-2.0 * std::numbers::pi / span));
        const float stepIm = static_cast<float>(std::sin(-2.0 * std::numbers::pi / span));
        float wr = 1.0f, wi = 0.0f;
        for (int m = 0; m < span / 2; ++m) {
            for (int i = m; i < 1024; i += span) {
                const int j = i + span / 2;
                const float tr = wr * re[j] - wi * im[j];
                const float ti = wr * im[j] + wi * re[j];
                re[j] = re[i] - tr;
                im[j] = im[i] - ti;
                re[i] += tr;
                im[i] += ti;
            }
            const float nextRe = wr * stepRe - wi * stepIm;
            wi = wr * stepIm + wi * stepRe;
            wr = nextRe;
        }
    }
    std::vector<double> m(512);
    for (int k = 0; k < 512; ++k) m[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
    return m;
}

// The real-input form written as plain scalar loops: even samples as real and
// odd samples as imaginary parts of a 512-point classic loop with tabled
// twiddles, then the split step, then eq[k] * |X[k]|. The transform's lane
// code (AVX2 or not) must give exactly these bits.
std::vector<float> plainRealInputTransform(const FrequencyTransform& t,
                                           const std::vector<float>& in) {
    std::vector<float> re(513, 0.0f), im(513, 0.0f);
    for (unsigned i = 0; i < 288; ++i) {
        unsigned r = 0;
        for (int b = 0; b < 9; ++b) r |= ((i >> b) & 1u) << (8 - b);
        re[r] = in[2 * i] * t.envelope()[2 * i];
        im[r] = in[2 * i + 1] * t.envelope()[2 * i + 1];
    }
    for (int span = 2; span <= 512; span *= 2) {
        for (int m = 0; m < span / 2; ++m) {
            const float wr = static_cast<float>(std::cos(-2.0 * std::numbers::pi * m / span));
            const float wi = static_cast<float>(std::sin(-2.0 * std::numbers::pi * m / span));
            for (int i = m; i < 512; i += span) {
                const int j = i + span / 2;
                const float tr = wr * re[j] - wi * im[j];
                const float ti = wr * im[j] + wi * re[j];
                re[j] = re[i] - tr;
                im[j] = im[i] - ti;
                re[i] += tr;
                im[i] += ti;
            }
        }
    }
    re[512] = re[0];
    im[512] = im[0];
    std::vector<float> out(512);
    for (int k = 0; k < 512; ++k) {
        const float wr = static_cast<float>(std::cos(-2.0 * std::numbers::pi * k / 1024));
        const float wi = static_cast<float>(std::sin(-2.0 * std::numbers::pi * k / 1024));
        const float ar = re[k], ai = im[k], br = re[512 - k], bi = im[512 - k];
        const float er = ar + br, ei = ai - bi, odr = ai + bi, odi = br - ar;
        const float xr = er + (wr * odr - wi * odi);
        const float xi = ei + (wr * odi + wi * odr);
        out[k] = t.equalisation()[k] * (0.5f * std::sqrt(xr * xr + xi * xi));
    }
    return out;
}

TEST(FrequencyTransform, LaneCodeGivesThePlainLoopsResultsExactly) {
    FrequencyTransform t;
    t.setup(1.0f);
    std::mt19937 rng(77);
    for (int i = 0; i < 10; ++i) {
        const std::vector<float> in =
            i < 5 ? randomBlock(rng) : toneBlock(i * 31.7 / 1024.0, 90.0, i);
        std::vector<float> ours(512);
        t.transform(in.data(), ours.data());
        const std::vector<float> plain = plainRealInputTransform(t, in);
        for (int k = 0; k < 512; ++k) ASSERT_EQ(ours[k], plain[k]) << "block " << i << " bin " << k;
        t.transformPlain(in.data(), ours.data());
        for (int k = 0; k < 512; ++k) ASSERT_EQ(ours[k], plain[k]) << "block " << i << " bin " << k;
    }
}

TEST(FrequencyTransform, MatchesTheStatedTransformOnRandomAndTonalBlocks) {
    FrequencyTransform t;
    t.setup(1.0f);
    for (const std::vector<float>& in : randomAndTonalBlocks()) {
        std::vector<float> ours(512);
        t.transform(in.data(), ours.data());
        expectNear(t, ours, statedMagnitudes(t, in), "stated transform");
    }
}

// The output bits of a fixed input, written down from a Linux run: every
// platform and both paths (AVX2 where the processor has it, and the plain
// one) must give exactly these. The input is made without the math library
// (a linear congruential noise plus a triangle wave), so that it is the same
// everywhere; a change to the transform's arithmetic changes the digest and
// must be checked on every platform before it is written down again.
TEST(FrequencyTransform, GivesTheSameBitsOnEveryPlatformAndPath) {
    constexpr std::uint64_t kDigest = 0x6894512b71db98bdull;
    std::vector<float> in(576);
    std::uint32_t state = 12345;
    for (int n = 0; n < 576; ++n) {
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>(state >> 24) - 128;
        const int triangle = n % 64 < 32 ? n % 64 : 64 - n % 64;
        in[static_cast<std::size_t>(n)] = static_cast<float>(noise / 2 + triangle * 3 - 48);
    }
    // FNV-1a over the output's bit patterns.
    auto digest = [](const std::vector<float>& out) {
        std::uint64_t hash = 14695981039346656037ull;
        for (float v : out) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                hash = (hash ^ ((bits >> (8 * b)) & 0xFFu)) * 1099511628211ull;
            }
        }
        return hash;
    };
    for (float envelopePower : {1.0f, 2.0f}) {
        FrequencyTransform t;
        t.setup(envelopePower);
        std::vector<float> best(512), plain(512);
        t.transform(in.data(), best.data());
        t.transformPlain(in.data(), plain.data());
        EXPECT_EQ(best, plain) << "envelope power " << envelopePower;
        if (envelopePower == 1.0f) {
            EXPECT_EQ(digest(best), kDigest) << std::hex << digest(best);
        }
    }
}

TEST(FrequencyTransform, TablesFollowTheirDefinitions) {
    FrequencyTransform t;
    t.setup(1.0f);
    const auto& env = t.envelope();
    ASSERT_EQ(env.size(), 576u);
    // These three points fit a raised cosine over 576 samples: 0 at the start, 1 in the middle and
    // one half a quarter of the way in.
    EXPECT_NEAR(env[0], 0.0f, 1e-7);
    EXPECT_FLOAT_EQ(env[288], 1.0f);
    EXPECT_NEAR(env[144], 0.5f, 1e-6);
    const auto& eq = t.equalisation();
    ASSERT_EQ(eq.size(), 512u);
    EXPECT_EQ(eq[0], 0.0f);
    // The curve is -0.02 * ln((512 - k) / 512): 0 at bin 0, about 0.0139 at 256 and 0.125 at 511.
    EXPECT_NEAR(eq[256], -0.02 * std::log(0.5), 1e-7);
    EXPECT_NEAR(eq[511], -0.02 * std::log(1.0 / 512.0), 1e-7);
}

TEST(FrequencyTransform, ConstantBlockHasNoBinZeroAndOnlyLowLeakage) {
    FrequencyTransform t;
    t.setup(1.0f);
    std::vector<float> in(576, 37.0f);
    std::vector<float> out(512);
    t.transform(in.data(), out.data());
    // The block's sum is large, but eq[0] is 0 and removes it.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_GT(out[1], 0.0f);
    float high = 0.0f;
    // The envelope spans 576 of 1,024 points, which widens the main lobe to about 3.6 bins either
    // side of zero. Bin 1 lies inside it, while bins from 8 up hold only side lobes.
    for (int k = 8; k < 512; ++k) high = std::max(high, out[k]);
    EXPECT_LT(high, out[1] * 0.05f);
}

TEST(FrequencyTransform, SetupAgainAndReleaseLeaveAUsableState) {
    FrequencyTransform t;
    t.setup(1.0f);
    t.setup(2.0f);
    // The setup argument acts as an exponent on the envelope: 0.5 squared is 0.25. The second
    // setup replaces the first table.
    EXPECT_NEAR(t.envelope()[144], 0.25f, 1e-6);
    std::vector<float> in(576, 5.0f);
    // Filled with -1 so that the zeros checked at the end must have been written by transform,
    // which clears the output after release.
    std::vector<float> out(512, -1.0f);
    t.release();
    EXPECT_FALSE(t.ready());
    t.transform(in.data(), out.data());
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace vortelle

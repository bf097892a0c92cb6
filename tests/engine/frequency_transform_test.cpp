// The sound transform against the stated 1,024-point transform and FFTW's
// real transform on the same windowed, zero-padded input, and the tables the
// transform is built from.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/frequency_transform.h"

namespace vortelle {
namespace {

// Owns two FFTW buffers and a plan bound to them, so one object serves many blocks in turn: each
// call to magnitudes refills the input and runs the same plan again.
class FftwReference {
  public:
    // A real transform of 1,024 points yields 513 bins, 0 to 512, so out_ needs that many even
    // though magnitudes drops the last. Members are initialised in declaration order, so in_ and
    // out_ must stay declared before plan_, which is made from them.
    FftwReference()
        : in_(fftwf_alloc_real(1024)),
          out_(fftwf_alloc_complex(513)),
          plan_(fftwf_plan_dft_r2c_1d(1024, in_, out_, FFTW_ESTIMATE)) {}
    ~FftwReference() {
        fftwf_destroy_plan(plan_);
        fftwf_free(out_);
        fftwf_free(in_);
    }
    // |X[k]| of the input under the transform's envelope.
    std::vector<double> magnitudes(const std::vector<float>& input,
                                   const std::vector<float>& envelope) {
        // All 1,024 inputs are rewritten, so nothing is left from an earlier block; samples 576 to
        // 1023 are the zero padding.
        for (int n = 0; n < 1024; ++n) in_[n] = n < 576 ? input[n] * envelope[n] : 0.0f;
        fftwf_execute(plan_);
        std::vector<double> m(512);
        for (int k = 0; k < 512; ++k) m[k] = std::hypot(out_[k][0], out_[k][1]);
        return m;
    }

  private:
    float* in_;
    fftwf_complex* out_;
    fftwf_plan plan_;
};

// Advances the caller's generator, so successive calls give different blocks while a fixed seed
// keeps the run repeatable.
std::vector<float> randomBlock(std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(-128, 127);
    std::vector<float> v(576);
    for (float& x : v) x = static_cast<float>(byte(rng));
    return v;
}

// A frequency of bin / 1024 cycles per sample puts the tone on that bin of the 1,024-point
// transform; a fractional bin falls between two.
std::vector<float> toneBlock(double cyclesPerSample, double amplitude, double phase) {
    std::vector<float> v(576);
    for (int n = 0; n < 576; ++n) {
        v[n] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * cyclesPerSample * n + phase));
    }
    return v;
}

// The transform as its definition states it: all 1,024 points, bit-reversed
// load, then for each span the butterflies with the twiddle advanced by the
// span's step. Returns |X[k]| for k < 512.
std::vector<double> statedMagnitudes(const FrequencyTransform& t, const std::vector<float>& in) {
    std::vector<float> re(1024, 0.0f), im(1024, 0.0f);
    for (unsigned i = 0; i < 1024; ++i) {
        // Reverses the ten index bits: i = 1 goes to 512 and i = 3 to 768.
        unsigned r = 0;
        for (int b = 0; b < 10; ++b) r |= ((i >> b) & 1u) << (9 - b);
        re[r] = i < 576 ? in[i] * t.envelope()[i] : 0.0f;
    }
    for (int span = 2; span <= 1024; span *= 2) {
        // The twiddle is built up by repeated float multiplication, so its rounding error grows
        // with m. Results from here are therefore compared within a tolerance, not bit for bit.
        const float stepRe = static_cast<float>(std::cos(-2.0 * M_PI / span));
        const float stepIm = static_cast<float>(std::sin(-2.0 * M_PI / span));
        float wr = 1.0f, wi = 0.0f;
        for (int m = 0; m < span / 2; ++m) {
            for (int i = m; i < 1024; i += span) {
                const int j = i + span / 2;
                const float tr = wr * re[j] - wi * im[j];
                const float ti = wr * im[j] + wi * re[j];
                // The lower half is written first because it needs re[i] and im[i] before the
                // additions below change them.
                re[j] = re[i] - tr;
                im[j] = im[i] - ti;
                re[i] += tr;
                im[i] += ti;
            }
            // The new real part is held back because the next line still needs the old wr.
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
    // The extra element, 512, later holds a copy of bin 0, so that index 512 - k is valid at k =
    // 0.
    std::vector<float> re(513, 0.0f), im(513, 0.0f);
    for (unsigned i = 0; i < 288; ++i) {
        unsigned r = 0;
        for (int b = 0; b < 9; ++b) r |= ((i >> b) & 1u) << (8 - b);
        // Each complex point packs two neighbouring samples: i = 1 lands at r = 256 and carries
        // samples 2 and 3.
        re[r] = in[2 * i] * t.envelope()[2 * i];
        im[r] = in[2 * i + 1] * t.envelope()[2 * i + 1];
    }
    for (int span = 2; span <= 512; span *= 2) {
        for (int m = 0; m < span / 2; ++m) {
            // Each twiddle is computed in double and rounded once. The result is compared exactly,
            // so reordering the arithmetic in these loops can change the last bit and fail the
            // test.
            const float wr = static_cast<float>(std::cos(-2.0 * M_PI * m / span));
            const float wi = static_cast<float>(std::sin(-2.0 * M_PI * m / span));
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
        const float wr = static_cast<float>(std::cos(-2.0 * M_PI * k / 1024));
        const float wi = static_cast<float>(std::sin(-2.0 * M_PI * k / 1024));
        const float ar = re[k], ai = im[k], br = re[512 - k], bi = im[512 - k];
        // Splits the packed result into twice the even-sample spectrum (er, ei) and twice the
        // odd-sample one (odr, odi); the 0.5 below removes the doubling. At k = 0 this gives xr =
        // 2 * (re[0] + im[0]), which halves to the sum of all samples.
        const float er = ar + br, ei = ai - bi, odr = ai + bi, odi = br - ar;
        const float xr = er + (wr * odr - wi * odi);
        const float xi = ei + (wr * odi + wi * odr);
        out[k] = t.equalisation()[k] * (0.5f * std::sqrt(xr * xr + xi * xi));
    }
    return out;
}

// ours[k] = eq[k] * expected[k] to within 1e-5 of the block's peak magnitude.
void expectNear(const FrequencyTransform& t, const std::vector<float>& ours,
                const std::vector<double>& expected, const char* what) {
    double peak = 0.0;
    for (double m : expected) peak = std::max(peak, m);
    // The tolerance follows the loudest bin because rounding error from strong bins spreads into
    // weak ones.
    const double tolerance = 1e-5 * peak;
    for (int k = 0; k < 512; ++k) {
        const double eq = t.equalisation()[k];
        // ours is already equalised, so both the expected value and the tolerance are scaled by
        // eq. Where eq is 0, at bin 0, only the 1e-7 remains.
        ASSERT_NEAR(ours[k], eq * expected[k], eq * tolerance + 1e-7) << what << ", bin " << k;
    }
}

std::vector<std::vector<float>> randomAndTonalBlocks() {
    std::vector<std::vector<float>> blocks;
    std::mt19937 rng(1234);
    for (int i = 0; i < 20; ++i) blocks.push_back(randomBlock(rng));
    // Whole bins, half bins, the edges, and tones at full scale.
    for (double bin : {1.0, 9.5, 20.0, 87.25, 300.0, 511.0, 511.5}) {
        blocks.push_back(toneBlock(bin / 1024.0, 120.0, 0.3));
    }
    blocks.push_back(toneBlock(3.0 / 1024.0, 127.0, 1.1));
    return blocks;
}

TEST(FrequencyTransform, LaneCodeGivesThePlainLoopsResultsExactly) {
    FrequencyTransform t;
    t.setup(1.0f);
    std::mt19937 rng(77);
    for (int i = 0; i < 10; ++i) {
        // Five random blocks, then tones from bin 158.5 (i = 5) to 285.3 (i = 9), each with a
        // different phase.
        const std::vector<float> in =
            i < 5 ? randomBlock(rng) : toneBlock(i * 31.7 / 1024.0, 90.0, i);
        std::vector<float> ours(512);
        t.transform(in.data(), ours.data());
        const std::vector<float> plain = plainRealInputTransform(t, in);
        for (int k = 0; k < 512; ++k) ASSERT_EQ(ours[k], plain[k]) << "block " << i << " bin " << k;
    }
}

TEST(FrequencyTransform, MatchesTheStatedTransformAndFftwOnRandomAndTonalBlocks) {
    FrequencyTransform t;
    t.setup(1.0f);
    FftwReference fftw;
    for (const std::vector<float>& in : randomAndTonalBlocks()) {
        std::vector<float> ours(512);
        t.transform(in.data(), ours.data());
        expectNear(t, ours, statedMagnitudes(t, in), "stated transform");
        expectNear(t, ours, fftw.magnitudes(in, t.envelope()), "FFTW");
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

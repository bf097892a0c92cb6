// The magnitude spectrum both sound stages use: a 576-sample block under a
// Hann envelope, zero-padded to 1,024 points, transformed in single precision
// and equalised so that higher bins weigh more and the constant term drops
// out. The input is real, so the 1,024-point transform is done as a 512-point
// complex radix-2 transform of the even samples (real parts) and odd samples
// (imaginary parts), followed by the split step that separates the two
// half-length spectra and combines them: half the butterflies of the direct
// form, with the same magnitudes to within rounding.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/sound_data.h"

namespace vortelle {

class FrequencyTransform {
  public:
    static constexpr std::size_t kInputLength = kWaveSamples;
    static constexpr std::size_t kLength = 1024;
    static constexpr std::size_t kHalfLength = kLength / 2;
    static constexpr std::size_t kOutputLength = kSpectrumBins;

    // Builds the tables; setting up again first drops the old ones.
    void setup(float envelopePower);
    // Frees the tables; the transform then produces zeros until set up again.
    void release();
    bool ready() const { return !bitReverse_.empty(); }

    // output[k] = eq[k] * |X[k]| for k < 512. Allocates nothing.
    void transform(const float* input, float* output);
    // The same without the AVX2 code, for tests that hold both to the same
    // bits (transform() takes it too where the processor lacks AVX2).
    void transformPlain(const float* input, float* output);

    // The tables, exposed so tests can feed a reference transform the same input.
    const std::vector<float>& envelope() const { return envelope_; }
    const std::vector<float>& equalisation() const { return equalisation_; }

  private:
    void run(bool mayUseAvx2, const float* input, float* output);

    // Bit reversal of 0..511 for the half-length transform.
    std::vector<int> bitReverse_;
    // Twiddle factors of every stage of the half-length transform, spans 2 to
    // 512, laid out stage after stage so the inner loops read them
    // contiguously. Each is cos/sin(-2 pi m / span) rounded once from double:
    // no recurrence, so no drift along a stage.
    std::vector<float> twiddleRe_;
    std::vector<float> twiddleIm_;
    // cos/sin(-2 pi k / 1024) for k < 512, the twiddles of the split step.
    std::vector<float> splitRe_;
    std::vector<float> splitIm_;
    std::vector<float> envelope_;
    std::vector<float> equalisation_;
    // The half-length spectrum, with one more slot holding bin 0 again so the
    // split step reads bin 512 - k without wrapping.
    std::vector<float> re_;
    std::vector<float> im_;
};

}  // namespace vortelle

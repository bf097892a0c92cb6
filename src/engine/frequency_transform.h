// The magnitude spectrum both sound stages use: a 576-sample block under a
// Hann envelope, zero-padded to 1,024 points, transformed by radix-2
// decimation in time in single precision, and equalised so that higher bins
// weigh more and the constant term drops out.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/sound_data.h"

namespace vortelle {

class FrequencyTransform {
  public:
    static constexpr std::size_t kInputLength = kWaveSamples;
    static constexpr std::size_t kLength = 1024;
    static constexpr std::size_t kOutputLength = kSpectrumBins;

    // Builds the tables; setting up again first drops the old ones.
    void setup(float envelopePower);
    // Frees the tables; the transform then produces zeros until set up again.
    void release();
    bool ready() const { return !bitReverse_.empty(); }

    // output[k] = eq[k] * |X[k]| for k < 512. Allocates nothing.
    void transform(const float* input, float* output);

    // The tables, exposed so tests can feed a reference transform the same input.
    const std::vector<float>& envelope() const { return envelope_; }
    const std::vector<float>& equalisation() const { return equalisation_; }

  private:
    std::vector<int> bitReverse_;
    // Twiddle factors of every stage laid out stage after stage; each stage's
    // run is produced by the same single-precision recurrence (start at 1,
    // multiply by the stage step) that an on-the-fly butterfly loop uses, so
    // results match that loop bit for bit while the inner loop stays contiguous.
    std::vector<float> twiddleRe_;
    std::vector<float> twiddleIm_;
    std::vector<float> envelope_;
    std::vector<float> equalisation_;
    std::vector<float> re_;
    std::vector<float> im_;
};

}  // namespace vortelle

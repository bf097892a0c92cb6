// The sound transform against FFTW's real transform on the same windowed,
// zero-padded input. FFTW is only a reference, so this runs on Linux alone.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/frequency_transform.h"
#include "transform_blocks.h"

namespace vortelle {
namespace {

using testing::expectNear;
using testing::randomAndTonalBlocks;

class FftwReference {
  public:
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

TEST(FrequencyTransformFftw, MatchesFftwOnRandomAndTonalBlocks) {
    FrequencyTransform t;
    t.setup(1.0f);
    FftwReference fftw;
    for (const std::vector<float>& in : randomAndTonalBlocks()) {
        std::vector<float> ours(512);
        t.transform(in.data(), ours.data());
        expectNear(t, ours, fftw.magnitudes(in, t.envelope()), "FFTW");
    }
}

}  // namespace
}  // namespace vortelle

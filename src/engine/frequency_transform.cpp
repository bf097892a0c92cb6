// Radix-2 transform of the sound stages. The butterflies of one stage are
// independent, so they are run group by group with the twiddles from a table
// (four lanes at a time where a group is wide enough); every butterfly does
// exactly the arithmetic of the classic loop, only in another order.
#include "engine/frequency_transform.h"

#include <cmath>
#include <cstring>

namespace vortelle {

namespace {

constexpr double kPi = 3.14159265358979323846;

typedef float Lanes __attribute__((vector_size(16)));

inline Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storeLanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

void FrequencyTransform::setup(float envelopePower) {
    release();
    const std::size_t n = kLength;

    bitReverse_.resize(n);
    int bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b) {
            if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
        }
        bitReverse_[i] = static_cast<int>(r);
    }

    twiddleRe_.clear();
    twiddleIm_.clear();
    twiddleRe_.reserve(n);
    twiddleIm_.reserve(n);
    for (std::size_t span = 2; span <= n; span *= 2) {
        const float stepRe = static_cast<float>(std::cos(-2.0 * kPi / static_cast<double>(span)));
        const float stepIm = static_cast<float>(std::sin(-2.0 * kPi / static_cast<double>(span)));
        float wr = 1.0f;
        float wi = 0.0f;
        for (std::size_t m = 0; m < span / 2; ++m) {
            twiddleRe_.push_back(wr);
            twiddleIm_.push_back(wi);
            const float nextRe = wr * stepRe - wi * stepIm;
            const float nextIm = wr * stepIm + wi * stepRe;
            wr = nextRe;
            wi = nextIm;
        }
    }

    envelope_.resize(kInputLength);
    for (std::size_t i = 0; i < kInputLength; ++i) {
        const double phase = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(kInputLength);
        double e = 0.5 + 0.5 * std::sin(phase - kPi / 2.0);
        if (envelopePower != 1.0f) e = std::pow(e, static_cast<double>(envelopePower));
        envelope_[i] = static_cast<float>(e);
    }

    equalisation_.resize(kOutputLength);
    for (std::size_t k = 0; k < kOutputLength; ++k) {
        const double half = static_cast<double>(kOutputLength);
        equalisation_[k] =
            static_cast<float>(-0.02 * std::log((half - static_cast<double>(k)) / half));
    }

    re_.assign(n, 0.0f);
    im_.assign(n, 0.0f);
}

void FrequencyTransform::release() {
    // Swapping with empty vectors hands the memory back, not just the size.
    std::vector<int>().swap(bitReverse_);
    std::vector<float>().swap(twiddleRe_);
    std::vector<float>().swap(twiddleIm_);
    std::vector<float>().swap(envelope_);
    std::vector<float>().swap(equalisation_);
    std::vector<float>().swap(re_);
    std::vector<float>().swap(im_);
}

void FrequencyTransform::transform(const float* input, float* output) {
    if (!ready()) {
        std::memset(output, 0, kOutputLength * sizeof(float));
        return;
    }
    const std::size_t n = kLength;
    float* re = re_.data();
    float* im = im_.data();
    const int* rev = bitReverse_.data();
    for (std::size_t i = 0; i < kInputLength; ++i) re[rev[i]] = input[i] * envelope_[i];
    for (std::size_t i = kInputLength; i < n; ++i) re[rev[i]] = 0.0f;
    std::memset(im, 0, n * sizeof(float));

    const float* stageRe = twiddleRe_.data();
    const float* stageIm = twiddleIm_.data();
    for (std::size_t span = 2; span <= n; span *= 2) {
        const std::size_t half = span / 2;
        if (half < 4) {
            for (std::size_t m = 0; m < half; ++m) {
                const float wr = stageRe[m];
                const float wi = stageIm[m];
                for (std::size_t i = m; i < n; i += span) {
                    const std::size_t j = i + half;
                    const float tr = wr * re[j] - wi * im[j];
                    const float ti = wr * im[j] + wi * re[j];
                    re[j] = re[i] - tr;
                    im[j] = im[i] - ti;
                    re[i] += tr;
                    im[i] += ti;
                }
            }
        } else {
            for (std::size_t group = 0; group < n; group += span) {
                float* ar = re + group;
                float* ai = im + group;
                float* br = ar + half;
                float* bi = ai + half;
                for (std::size_t m = 0; m < half; m += 4) {
                    const Lanes wr = loadLanes(stageRe + m);
                    const Lanes wi = loadLanes(stageIm + m);
                    const Lanes xr = loadLanes(br + m);
                    const Lanes xi = loadLanes(bi + m);
                    const Lanes tr = wr * xr - wi * xi;
                    const Lanes ti = wr * xi + wi * xr;
                    const Lanes yr = loadLanes(ar + m);
                    const Lanes yi = loadLanes(ai + m);
                    storeLanes(br + m, yr - tr);
                    storeLanes(bi + m, yi - ti);
                    storeLanes(ar + m, yr + tr);
                    storeLanes(ai + m, yi + ti);
                }
            }
        }
        stageRe += half;
        stageIm += half;
    }

    for (std::size_t k = 0; k < kOutputLength; ++k) {
        output[k] = equalisation_[k] * std::sqrt(re[k] * re[k] + im[k] * im[k]);
    }
}

}  // namespace vortelle

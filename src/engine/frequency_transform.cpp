// Radix-2 transform of the sound stages. The butterflies of one stage are
// independent, so they are run group by group with the twiddles from a table
// (the first three stages fused, the others four lanes at a time); every
// butterfly does exactly the arithmetic of the classic loop, only in another
// order, so the results are those of the classic loop bit for bit.
#include "engine/frequency_transform.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vortelle {

namespace {

constexpr double kPi = 3.14159265358979323846;

typedef float Lanes __attribute__((vector_size(32)));

// Loads and stores through memcpy: no alignment is assumed, and the lanes
// are passed by reference so that no wide vector crosses a call boundary.
__attribute__((always_inline)) inline void loadLanes(Lanes& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
}

__attribute__((always_inline)) inline void storeLanes(float* p, const Lanes& v) {
    std::memcpy(p, &v, sizeof v);
}

// One butterfly: (a, b) becomes (a + w b, a - w b); on floats or on lanes.
template <typename T>
__attribute__((always_inline)) inline void butterfly(T& ar, T& ai, T& br, T& bi, const T& wr,
                                                     const T& wi) {
    const T tr = wr * br - wi * bi;
    const T ti = wr * bi + wi * br;
    br = ar - tr;
    bi = ai - ti;
    ar += tr;
    ai += ti;
}

// Spans 16 to 1,024, given the twiddles from span 16 on.
__attribute__((always_inline)) inline void widePassesBody(float* re, float* im,
                                                          const float* stageRe,
                                                          const float* stageIm) {
    constexpr std::size_t n = FrequencyTransform::kLength;
    // The wider spans in pairs: one pass over memory does span d and span 2d
    // for a quarter of the butterflies each, with all four values in registers,
    // eight lanes at a time (AVX where the processor has it).
    std::size_t span = 16;
    for (; span * 2 <= n; span *= 4) {
        const std::size_t q = span / 2;
        const float* nextRe = stageRe + q;
        const float* nextIm = stageIm + q;
        for (std::size_t group = 0; group < n; group += 2 * span) {
            float* r = re + group;
            float* im4 = im + group;
            for (std::size_t m = 0; m < q; m += 8) {
                Lanes r0, i0, r1, i1, r2, i2, r3, i3, wr, wi, vr, vi, ur, ui;
                loadLanes(r0, r + m), loadLanes(i0, im4 + m);
                loadLanes(r1, r + m + q), loadLanes(i1, im4 + m + q);
                loadLanes(r2, r + m + 2 * q), loadLanes(i2, im4 + m + 2 * q);
                loadLanes(r3, r + m + 3 * q), loadLanes(i3, im4 + m + 3 * q);
                loadLanes(wr, stageRe + m), loadLanes(wi, stageIm + m);
                loadLanes(vr, nextRe + m), loadLanes(vi, nextIm + m);
                loadLanes(ur, nextRe + m + q), loadLanes(ui, nextIm + m + q);
                butterfly(r0, i0, r1, i1, wr, wi);
                butterfly(r2, i2, r3, i3, wr, wi);
                butterfly(r0, i0, r2, i2, vr, vi);
                butterfly(r1, i1, r3, i3, ur, ui);
                storeLanes(r + m, r0), storeLanes(im4 + m, i0);
                storeLanes(r + m + q, r1), storeLanes(im4 + m + q, i1);
                storeLanes(r + m + 2 * q, r2), storeLanes(im4 + m + 2 * q, i2);
                storeLanes(r + m + 3 * q, r3), storeLanes(im4 + m + 3 * q, i3);
            }
        }
        stageRe = nextRe + span;
        stageIm = nextIm + span;
    }
    // A last single span when the count of wide spans is odd.
    for (; span <= n; span *= 2) {
        const std::size_t half = span / 2;
        for (std::size_t group = 0; group < n; group += span) {
            float* ar = re + group;
            float* ai = im + group;
            for (std::size_t m = 0; m < half; m += 8) {
                Lanes yr, yi, xr, xi, wr, wi;
                loadLanes(yr, ar + m), loadLanes(yi, ai + m);
                loadLanes(xr, ar + half + m), loadLanes(xi, ai + half + m);
                loadLanes(wr, stageRe + m), loadLanes(wi, stageIm + m);
                butterfly(yr, yi, xr, xi, wr, wi);
                storeLanes(ar + m, yr), storeLanes(ai + m, yi);
                storeLanes(ar + half + m, xr), storeLanes(ai + half + m, xi);
            }
        }
        stageRe += half;
        stageIm += half;
    }
}

void widePassesDefault(float* re, float* im, const float* stageRe, const float* stageIm) {
    widePassesBody(re, im, stageRe, stageIm);
}

#if defined(__x86_64__)
// The same passes compiled for AVX2, chosen at run time. Plain dispatch
// rather than an ifunc: resolvers run before sanitizer runtimes start.
__attribute__((target("avx2"))) void widePassesAvx2(float* re, float* im, const float* stageRe,
                                                    const float* stageIm) {
    widePassesBody(re, im, stageRe, stageIm);
}
#endif

void widePasses(float* re, float* im, const float* stageRe, const float* stageIm) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        widePassesAvx2(re, im, stageRe, stageIm);
        return;
    }
#endif
    widePassesDefault(re, im, stageRe, stageIm);
}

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
    std::memset(re, 0, n * sizeof(float));
    for (std::size_t i = 0; i < kInputLength; ++i) re[rev[i]] = input[i] * envelope_[i];

    // Span 2: the twiddle is exactly (1, 0) and the imaginary parts are all
    // zero, so the butterfly reduces to a sum and a difference with the same
    // results, and the imaginary parts stay zero.
    for (std::size_t i = 0; i < n; i += 2) {
        const float a = re[i];
        const float b = re[i + 1];
        re[i] = a + b;
        re[i + 1] = a - b;
    }
    std::memset(im, 0, n * sizeof(float));

    // Spans 4 and 8 together, eight values at a time, kept in registers.
    const float* w4r = twiddleRe_.data() + 1;
    const float* w4i = twiddleIm_.data() + 1;
    const float* w8r = w4r + 2;
    const float* w8i = w4i + 2;
    for (std::size_t group = 0; group < n; group += 8) {
        float* gr = re + group;
        float* gi = im + group;
        float r0 = gr[0], r1 = gr[1], r2 = gr[2], r3 = gr[3];
        float r4 = gr[4], r5 = gr[5], r6 = gr[6], r7 = gr[7];
        float i0 = gi[0], i1 = gi[1], i2 = gi[2], i3 = gi[3];
        float i4 = gi[4], i5 = gi[5], i6 = gi[6], i7 = gi[7];
        butterfly(r0, i0, r2, i2, w4r[0], w4i[0]);
        butterfly(r1, i1, r3, i3, w4r[1], w4i[1]);
        butterfly(r4, i4, r6, i6, w4r[0], w4i[0]);
        butterfly(r5, i5, r7, i7, w4r[1], w4i[1]);
        butterfly(r0, i0, r4, i4, w8r[0], w8i[0]);
        butterfly(r1, i1, r5, i5, w8r[1], w8i[1]);
        butterfly(r2, i2, r6, i6, w8r[2], w8i[2]);
        butterfly(r3, i3, r7, i7, w8r[3], w8i[3]);
        gr[0] = r0, gr[1] = r1, gr[2] = r2, gr[3] = r3;
        gr[4] = r4, gr[5] = r5, gr[6] = r6, gr[7] = r7;
        gi[0] = i0, gi[1] = i1, gi[2] = i2, gi[3] = i3;
        gi[4] = i4, gi[5] = i5, gi[6] = i6, gi[7] = i7;
    }

    widePasses(re, im, w8r + 4, w8i + 4);

    const float* eq = equalisation_.data();
#if defined(__SSE__)
    // The packed square root rounds exactly like the scalar one.
    for (std::size_t k = 0; k < kOutputLength; k += 4) {
        const __m128 r = _mm_loadu_ps(re + k);
        const __m128 i = _mm_loadu_ps(im + k);
        const __m128 mag = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(r, r), _mm_mul_ps(i, i)));
        _mm_storeu_ps(output + k, _mm_mul_ps(_mm_loadu_ps(eq + k), mag));
    }
#else
    for (std::size_t k = 0; k < kOutputLength; ++k) {
        output[k] = eq[k] * std::sqrt(re[k] * re[k] + im[k] * im[k]);
    }
#endif
}

}  // namespace vortelle

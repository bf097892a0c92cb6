// Real-input transform of the sound stages. The 576 windowed samples are
// packed in pairs, z[n] = x[2n] + i x[2n+1], and z goes through a 512-point
// radix-2 transform whose butterflies of one stage are run group by group with
// the twiddles from a table (the first three stages fused, the others eight
// lanes at a time). The split step then recovers the 1,024-point spectrum:
// with Z' = conj(Z[512 - k]),
//   X[k] = (Z[k] + Z') / 2 + W^k (Z[k] - Z') / 2i,   W = exp(-2 pi i / 1024).
// The lane and scalar forms do the same arithmetic per value in the same
// order, so every path gives the same bits.
#include "engine/frequency_transform.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace vortelle {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kHalf = FrequencyTransform::kHalfLength;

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

// Spans 16 to 512, given the twiddles from span 16 on. 512 is 8 times an even
// power of 4, so the spans pair up exactly.
__attribute__((always_inline)) inline void widePasses(float* re, float* im, const float* stageRe,
                                                      const float* stageIm) {
    // One pass over memory does span d and span 2d for a quarter of the
    // butterflies each, with all four values in registers, eight lanes at a
    // time (AVX where the processor has it).
    static_assert(kHalf == 512, "the passes below pair spans 16/32, 64/128 and 256/512");
    for (std::size_t span = 16; span <= kHalf; span *= 4) {
        const std::size_t q = span / 2;
        const float* nextRe = stageRe + q;
        const float* nextIm = stageIm + q;
        for (std::size_t group = 0; group < kHalf; group += 2 * span) {
            float* r = re + group;
            float* i = im + group;
            for (std::size_t m = 0; m < q; m += 8) {
                Lanes r0, i0, r1, i1, r2, i2, r3, i3, wr, wi, vr, vi, ur, ui;
                loadLanes(r0, r + m), loadLanes(i0, i + m);
                loadLanes(r1, r + m + q), loadLanes(i1, i + m + q);
                loadLanes(r2, r + m + 2 * q), loadLanes(i2, i + m + 2 * q);
                loadLanes(r3, r + m + 3 * q), loadLanes(i3, i + m + 3 * q);
                loadLanes(wr, stageRe + m), loadLanes(wi, stageIm + m);
                loadLanes(vr, nextRe + m), loadLanes(vi, nextIm + m);
                loadLanes(ur, nextRe + m + q), loadLanes(ui, nextIm + m + q);
                butterfly(r0, i0, r1, i1, wr, wi);
                butterfly(r2, i2, r3, i3, wr, wi);
                butterfly(r0, i0, r2, i2, vr, vi);
                butterfly(r1, i1, r3, i3, ur, ui);
                storeLanes(r + m, r0), storeLanes(i + m, i0);
                storeLanes(r + m + q, r1), storeLanes(i + m + q, i1);
                storeLanes(r + m + 2 * q, r2), storeLanes(i + m + 2 * q, i2);
                storeLanes(r + m + 3 * q, r3), storeLanes(i + m + 3 * q, i3);
            }
        }
        stageRe = nextRe + span;
        stageIm = nextIm + span;
    }
}

// In place, like the loads: no wide vector is passed or returned by value.
__attribute__((always_inline)) inline void reverseLanes(Lanes& v) {
    v = __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
}

// The split step for bins 0..511, leaving |2 X[k]|^2 in power[k]. re and im
// hold Z[0..512] (slot 512 repeats bin 0).
__attribute__((always_inline)) inline void splitPower(const float* re, const float* im,
                                                      const float* wRe, const float* wIm,
                                                      float* power) {
    for (std::size_t k = 0; k < kHalf; k += 8) {
        Lanes ar, ai, br, bi, wr, wi;
        loadLanes(ar, re + k), loadLanes(ai, im + k);
        // Z[512 - k - j] for j = 0..7, read as one run and turned around.
        loadLanes(br, re + kHalf - k - 7), loadLanes(bi, im + kHalf - k - 7);
        reverseLanes(br);
        reverseLanes(bi);
        loadLanes(wr, wRe + k), loadLanes(wi, wIm + k);
        const Lanes er = ar + br;
        const Lanes ei = ai - bi;
        const Lanes odr = ai + bi;
        const Lanes odi = br - ar;
        const Lanes xr = er + (wr * odr - wi * odi);
        const Lanes xi = ei + (wr * odi + wi * odr);
        storeLanes(power + k, xr * xr + xi * xi);
    }
}

// Everything after the load: spans 2 to 512 and the split step.
__attribute__((always_inline)) inline void transformBody(float* re, float* im,
                                                         const float* twiddleRe,
                                                         const float* twiddleIm, const float* wRe,
                                                         const float* wIm, float* power) {
    // Span 2: the twiddle is exactly (1, 0), so the butterfly reduces to a sum
    // and a difference with the same results.
    for (std::size_t i = 0; i < kHalf; i += 2) {
        const float a = re[i], b = re[i + 1];
        const float c = im[i], d = im[i + 1];
        re[i] = a + b, re[i + 1] = a - b;
        im[i] = c + d, im[i + 1] = c - d;
    }

    // Spans 4 and 8 together, eight values at a time, kept in registers.
    const float* w4r = twiddleRe + 1;
    const float* w4i = twiddleIm + 1;
    const float* w8r = w4r + 2;
    const float* w8i = w4i + 2;
    for (std::size_t group = 0; group < kHalf; group += 8) {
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

    re[kHalf] = re[0];
    im[kHalf] = im[0];
    splitPower(re, im, wRe, wIm, power);
}

void transformDefault(float* re, float* im, const float* twiddleRe, const float* twiddleIm,
                      const float* wRe, const float* wIm, float* power) {
    transformBody(re, im, twiddleRe, twiddleIm, wRe, wIm, power);
}

#if defined(__x86_64__)
// The same code compiled for AVX2, chosen at run time. Plain dispatch
// rather than an ifunc: resolvers run before sanitizer runtimes start.
__attribute__((target("avx2"))) void transformAvx2(float* re, float* im, const float* twiddleRe,
                                                   const float* twiddleIm, const float* wRe,
                                                   const float* wIm, float* power) {
    transformBody(re, im, twiddleRe, twiddleIm, wRe, wIm, power);
}
#endif

void runTransform(bool mayUseAvx2, float* re, float* im, const float* twiddleRe,
                  const float* twiddleIm, const float* wRe, const float* wIm, float* power) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && mayUseAvx2) {
        transformAvx2(re, im, twiddleRe, twiddleIm, wRe, wIm, power);
        return;
    }
#endif
    transformDefault(re, im, twiddleRe, twiddleIm, wRe, wIm, power);
}

}  // namespace

void FrequencyTransform::setup(float envelopePower) {
    release();
    const std::size_t n = kHalf;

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
        for (std::size_t m = 0; m < span / 2; ++m) {
            const double angle = -2.0 * kPi * static_cast<double>(m) / static_cast<double>(span);
            twiddleRe_.push_back(static_cast<float>(std::cos(angle)));
            twiddleIm_.push_back(static_cast<float>(std::sin(angle)));
        }
    }
    splitRe_.resize(n);
    splitIm_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double angle = -2.0 * kPi * static_cast<double>(k) / static_cast<double>(kLength);
        splitRe_[k] = static_cast<float>(std::cos(angle));
        splitIm_[k] = static_cast<float>(std::sin(angle));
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

    // One slot for bin 512 (= bin 0), padded to whole lanes.
    re_.assign(n + 8, 0.0f);
    im_.assign(n + 8, 0.0f);
}

void FrequencyTransform::release() {
    // Swapping with empty vectors hands the memory back, not just the size.
    std::vector<int>().swap(bitReverse_);
    std::vector<float>().swap(twiddleRe_);
    std::vector<float>().swap(twiddleIm_);
    std::vector<float>().swap(splitRe_);
    std::vector<float>().swap(splitIm_);
    std::vector<float>().swap(envelope_);
    std::vector<float>().swap(equalisation_);
    std::vector<float>().swap(re_);
    std::vector<float>().swap(im_);
}

void FrequencyTransform::transform(const float* input, float* output) { run(true, input, output); }

void FrequencyTransform::transformPlain(const float* input, float* output) {
    run(false, input, output);
}

void FrequencyTransform::run(bool mayUseAvx2, const float* input, float* output) {
    if (!ready()) {
        std::memset(output, 0, kOutputLength * sizeof(float));
        return;
    }
    static_assert(kInputLength % 2 == 0 && kInputLength <= kLength);
    float* re = re_.data();
    float* im = im_.data();
    const int* rev = bitReverse_.data();
    const float* env = envelope_.data();
    std::memset(re, 0, kHalf * sizeof(float));
    std::memset(im, 0, kHalf * sizeof(float));
    for (std::size_t i = 0; i < kInputLength / 2; ++i) {
        re[rev[i]] = input[2 * i] * env[2 * i];
        im[rev[i]] = input[2 * i + 1] * env[2 * i + 1];
    }

    // The power of 2 X[k] lands in the output, then becomes the magnitude.
    runTransform(mayUseAvx2, re, im, twiddleRe_.data(), twiddleIm_.data(), splitRe_.data(),
                 splitIm_.data(), output);

    const float* eq = equalisation_.data();
#if defined(__SSE__)
    // The packed square root rounds exactly like the scalar one; halving is exact.
    const __m128 half = _mm_set1_ps(0.5f);
    for (std::size_t k = 0; k < kOutputLength; k += 4) {
        const __m128 mag = _mm_mul_ps(half, _mm_sqrt_ps(_mm_loadu_ps(output + k)));
        _mm_storeu_ps(output + k, _mm_mul_ps(_mm_loadu_ps(eq + k), mag));
    }
#else
    for (std::size_t k = 0; k < kOutputLength; ++k) {
        output[k] = eq[k] * (0.5f * std::sqrt(output[k]));
    }
#endif
}

}  // namespace vortelle

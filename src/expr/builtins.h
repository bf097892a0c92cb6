// What the operations of the expression language compute, as plain functions
// of their argument values. Both back ends use these, the interpreter inline
// and the native code by calling them (or by emitting the same instructions),
// so there is one definition of every result.
//
// Operations whose result is a reference (memory access, sign, min, max) are
// given the fresh scratch cell they may fall back to and return the cell that
// is the result.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "expr/expr_context.h"
#include "expr/tree.h"

namespace vortelle {

// Truth rule: true when |a| >= 0.00001 and a is not NaN.
inline bool exprTrue(double a) { return std::fabs(a) >= kExprCloseness; }

inline std::uint64_t exprBits(double a) {
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    return bits;
}

// What `_set` stores: zero, denormals, infinities and NaN become +0.
inline double exprSanitize(double a) {
    const std::uint64_t exponent = (exprBits(a) >> 52) & 0x7FF;
    return (exponent == 0 || exponent == 0x7FF) ? 0.0 : a;
}

// Truncation toward zero as the processor's conversion does it: NaN and values
// out of range give the most negative integer.
inline std::int64_t exprToInt64(double a) {
    return (a >= -9223372036854775808.0 && a < 9223372036854775808.0) ? std::int64_t(a) : INT64_MIN;
}
inline std::int32_t exprToInt32(double a) {
    return (a > -2147483649.0 && a < 2147483648.0) ? std::int32_t(a) : INT32_MIN;
}

inline double exprBitOr(double a, double b) { return double(exprToInt64(a) | exprToInt64(b)); }
inline double exprBitAnd(double a, double b) { return double(exprToInt64(a) & exprToInt64(b)); }

// |a| mod |b| over 32-bit unsigned magnitudes (2^31 and above, and NaN, count
// as 2^31); 0 when the divisor is 0.
inline std::uint32_t exprModMagnitude(double a) {
    const double m = std::fabs(a);
    return m < 2147483648.0 ? std::uint32_t(m) : 2147483648u;
}
inline double exprMod(double a, double b) {
    const std::uint32_t divisor = exprModMagnitude(b);
    return divisor == 0 ? 0.0 : double(exprModMagnitude(a) % divisor);
}

// One compare in which an unordered pair counts as less-than.
inline bool exprLess(double a, double b) { return !(a >= b); }

inline double exprEqual(double a, double b) {
    return exprLess(std::fabs(b - a), kExprCloseness) ? 1.0 : 0.0;
}
inline double exprNotEqual(double a, double b) { return 1.0 - exprEqual(a, b); }
inline double exprBelow(double a, double b) { return exprLess(a, b) ? 1.0 : 0.0; }
inline double exprAbove(double a, double b) { return exprLess(b, a) ? 1.0 : 0.0; }
inline double exprBelowEqual(double a, double b) { return exprLess(b, a) ? 0.0 : 1.0; }
inline double exprAboveEqual(double a, double b) { return exprLess(a, b) ? 0.0 : 1.0; }

inline double* exprMin(double* a, double* b) { return exprLess(*a, *b) ? a : b; }
inline double* exprMax(double* a, double* b) { return exprLess(*a, *b) ? b : a; }

// sign(a): the argument itself for +-0 (so -0 stays -0), else +-1 by the sign bit.
inline double* exprSign(double* a, double* fresh) {
    if (*a == 0.0) return a;
    *fresh = std::signbit(*a) ? -1.0 : 1.0;
    return fresh;
}

inline double exprSqrt(double a) { return std::sqrt(std::fabs(a)); }

// Fast inverse square root with one Newton step in double precision.
inline double exprInvsqrt(double a) {
    const float single = float(a);
    std::uint32_t i;
    std::memcpy(&i, &single, sizeof i);
    i = 0x5F3759DFu - (i >> 1);
    float y0f;
    std::memcpy(&y0f, &i, sizeof y0f);
    const double y0 = y0f;
    return y0 * (1.5 - 0.5 * a * y0 * y0);
}

inline double exprSigmoid(double a, double b) {
    const double t = 1.0 + std::exp(-(a * b));
    return std::fabs(t) > kExprCloseness ? 1.0 / t : 0.0;
}

inline double exprBand(double a, double b) {
    return (std::fabs(a) > kExprCloseness && std::fabs(b) > kExprCloseness) ? 1.0 : 0.0;
}
inline double exprBor(double a, double b) {
    return (std::fabs(a) > kExprCloseness || std::fabs(b) > kExprCloseness) ? 1.0 : 0.0;
}

// How many times a loop body runs for count n: 0 below 1, at most 10,000,000.
inline int exprLoopCount(double n) {
    if (std::isnan(n)) return kMaxLoopRuns;
    const double t = std::trunc(n);
    if (!(t >= 1.0)) return 0;
    return t > double(kMaxLoopRuns) ? kMaxLoopRuns : int(t);
}

// rand(a): uniform over [0, max(1, floor(a))] from the process-wide MT19937
// seeded 0x4141F00D.
double exprRand(double a);
// Restarts that generator from `seed`, so a run can be reproduced.
void seedExprRand(std::uint32_t seed);

// megabuf and gmegabuf access: the memory cell, or `fresh` set to 0 when the
// index is out of range or the memory cannot be had.
double* exprMegabufAccess(ExprMegabuf* megabuf, double index, double* fresh);
double* exprGmegabufAccess(double index, double* fresh);
// memcpy and memset: each cell copied or filled takes one from `budget`, the
// run's budget of body runs (see kMaxBodyRunsPerFrame), and no more cells than
// are left in it are touched.
void exprMemcpy(ExprMegabuf* megabuf, std::int64_t* budget, double dest, double src, double count);
void exprMemset(ExprMegabuf* megabuf, std::int64_t* budget, double dest, double value,
                double count);

}  // namespace vortelle

// The built-ins that keep state (the random generator, megabuf and gmegabuf)
// or are too long to inline.
#include "expr/builtins.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>

namespace vortelle {

namespace {

std::mt19937& generator() {
    static std::mt19937 engine(0x4141F00Du);
    return engine;
}

// Index of a memory access: the value plus a small bias, rounded down. For
// the non-negative indices programs use this is truncation; rounding down
// also makes -1 address the last gmegabuf cell and keeps megabuf(-1) and the
// negative ends of memcpy/memset outside the buffer instead of at cell 0.
std::int32_t memoryIndex(double value, double bias) {
    return exprToInt32(std::floor(value + bias));
}

// The cells a copy or fill may touch out of the `wanted` that fall inside the
// buffer, taken from the budget.
std::int64_t takeFromBudget(std::int64_t* budget, std::int64_t wanted) {
    const std::int64_t granted =
        std::clamp(wanted, std::int64_t(0), std::max(*budget, std::int64_t(0)));
    *budget -= granted;
    return granted;
}

}  // namespace

double exprRand(double a) {
    double scale = std::floor(a);
    if (!(scale >= 1.0)) scale = 1.0;
    return double(generator()()) / 4294967295.0 * scale;
}

void seedExprRand(std::uint32_t seed) { generator().seed(seed); }

double* exprMegabufAccess(ExprMegabuf* megabuf, double index, double* fresh) {
    double* cell = megabuf->cell(memoryIndex(index, 0.00001));
    if (cell) return cell;
    *fresh = 0.0;
    return fresh;
}

double* exprGmegabufAccess(double index, double* fresh) {
    double* memory = gmegabuf();
    if (!memory) {
        *fresh = 0.0;
        return fresh;
    }
    return memory + (std::uint32_t(memoryIndex(index, 0.00001)) & (kGmegabufCells - 1));
}

void exprMemcpy(ExprMegabuf* megabuf, std::int64_t* budget, double dest, double src, double count) {
    std::int64_t d = memoryIndex(dest, 0.0001);
    std::int64_t s = memoryIndex(src, 0.0001);
    std::int64_t n = memoryIndex(count, 0.0001);
    if (s < 0) {
        n += s;
        d -= s;
        s = 0;
    }
    if (d < 0) {
        n += d;
        s -= d;
        d = 0;
    }
    if (n < 1 || d >= ExprMegabuf::kCells || s >= ExprMegabuf::kCells) return;
    n = takeFromBudget(budget, std::min({n, ExprMegabuf::kCells - d, ExprMegabuf::kCells - s}));
    constexpr std::int64_t kBlock = ExprMegabuf::kBlockCells;
    while (n > 0) {
        if (d >= ExprMegabuf::kCells || s >= ExprMegabuf::kCells) return;
        const std::int64_t chunk = std::min({n, kBlock - d % kBlock, kBlock - s % kBlock});
        if (chunk < 1) return;
        double* to = megabuf->block(int(d / kBlock));
        double* from = megabuf->block(int(s / kBlock));
        if (!to || !from) return;
        std::memmove(to + d % kBlock, from + s % kBlock, std::size_t(chunk) * sizeof(double));
        d += chunk;
        s += chunk;
        n -= chunk;
    }
}

void exprMemset(ExprMegabuf* megabuf, std::int64_t* budget, double dest, double value,
                double count) {
    std::int64_t d = memoryIndex(dest, 0.0001);
    std::int64_t n = memoryIndex(count, 0.0001);
    if (d < 0) {
        n += d;
        d = 0;
    }
    if (d >= ExprMegabuf::kCells) return;
    if (d + n > ExprMegabuf::kCells) n = ExprMegabuf::kCells - d;
    n = takeFromBudget(budget, n);
    constexpr std::int64_t kBlock = ExprMegabuf::kBlockCells;
    while (n >= 1) {
        double* block = megabuf->block(int(d / kBlock));
        if (!block) return;
        const std::int64_t chunk = std::min(n, kBlock - d % kBlock);
        std::fill_n(block + d % kBlock, chunk, value);
        d += chunk;
        n -= chunk;
    }
}

}  // namespace vortelle

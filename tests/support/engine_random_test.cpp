// The engine's generator: the GNU C library's rand() sequence on every
// platform, and the [0, 1] draw built on it spread evenly.
#include "support/engine_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace vortelle {
namespace {

// Values the GNU C library's rand() gives, written down from it, so that a
// platform with another C library is held to the same sequence.
TEST(EngineRandom, GivesTheGnuSequenceForFixedSeeds) {
    struct Case {
        std::uint32_t seed;
        std::array<int, 5> first;
    };
    const Case cases[] = {
        {1, {1804289383, 846930886, 1681692777, 1714636915, 1957747793}},
        {0, {1804289383, 846930886, 1681692777, 1714636915, 1957747793}},  // 0 is taken as 1
        {12345, {383100999, 858300821, 357768173, 455528251, 133005921}},
        {0xFFFFFFFFu, {254925627, 1205188300, 366127624, 1401405153, 76053476}},
    };
    for (const Case& c : cases) {
        seedEngineRandom(c.seed);
        for (int expected : c.first) {
            EXPECT_EQ(engineRandom(), expected) << "seed " << c.seed;
        }
    }
}

// Only where the C library is the GNU one: the whole sequence, for seeds
// across the 32-bit range, is the library's own.
TEST(EngineRandom, MatchesTheCLibraryRand) {
    for (std::uint32_t seed :
         {0u, 1u, 7u, 12345u, 0x7FFFFFFFu, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        std::srand(seed);
        seedEngineRandom(seed);
        for (int i = 0; i < 5000; ++i) {
            ASSERT_EQ(engineRandom(), std::rand()) << "seed " << seed << " draw " << i;
        }
    }
}

// (r mod 7381) / 7380 fills [0, 1] evenly, ends included.
TEST(EngineRandom, UnitDrawIsEvenOverZeroToOne) {
    seedEngineRandom(2024);
    constexpr int kDraws = 200000;
    std::array<int, 10> bins{};
    double sum = 0.0;
    bool sawZero = false, sawOne = false;
    for (int i = 0; i < kDraws; ++i) {
        const int r = engineRandom();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, kEngineRandomMax);
        const float u = static_cast<float>(r % 7381) / 7380.0f;
        sawZero |= u == 0.0f;
        sawOne |= u == 1.0f;
        sum += u;
        ++bins[std::min(9, static_cast<int>(u * 10.0f))];
    }
    EXPECT_TRUE(sawZero);
    EXPECT_TRUE(sawOne);
    EXPECT_NEAR(sum / kDraws, 0.5, 0.005);
    for (int count : bins) {
        EXPECT_NEAR(count / static_cast<double>(kDraws), 0.1, 0.005);
    }
}

}  // namespace
}  // namespace vortelle

// Blend patterns: every vertex must go from the old preset at the start of a
// blend to the new one at its end, along a wipe, a plasma cloud or a circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "preset/blend_pattern.h"
#include "support/engine_random.h"

namespace vortelle {
namespace {

struct Grid {
    int columns;
    int rows;
    std::vector<float> data;
    Grid(int c, int r, float fill = 0.0f)
        : columns(c),
          rows(r),
          data(static_cast<size_t>((c + 1) * (r + 1) * kBlendVertexFloats), fill) {}
    BlendMesh mesh(float ax = 1.0f, float ay = 1.0f) { return {data, columns, rows, ax, ay}; }
};

float weight(const BlendMesh& mesh, int j, int i, float progress) {
    return std::clamp(progress * mesh.multiplier(j, i) + mesh.offset(j, i), 0.0f, 1.0f);
}

// Old preset everywhere at progress 0, new preset everywhere at progress 1.
void expectFullTransition(const BlendMesh& mesh, const char* what) {
    for (int i = 0; i <= mesh.rows; ++i) {
        for (int j = 0; j <= mesh.columns; ++j) {
            ASSERT_TRUE(std::isfinite(mesh.multiplier(j, i)) && std::isfinite(mesh.offset(j, i)))
                << what << " at " << j << "," << i;
            ASSERT_LE(weight(mesh, j, i, 0.0f), 1e-5f) << what << " at " << j << "," << i;
            ASSERT_GE(weight(mesh, j, i, 1.0f), 1.0f - 1e-5f) << what << " at " << j << "," << i;
        }
    }
}

TEST(BlendPattern, WipeWithBandPoint2AtTheFarCorner) {
    Grid grid(48, 36);
    const BlendMesh mesh = grid.mesh();
    makeWipePattern(mesh, std::numbers::pi_v<float> / 4, 0.2f);  // t = 1 at the last vertex
    EXPECT_NEAR(mesh.multiplier(48, 36), 6.0f, 1e-4f);
    EXPECT_NEAR(mesh.offset(48, 36), 0.0f, 1e-4f);
    EXPECT_NEAR(weight(mesh, 48, 36, 1.0f / 6.0f), 1.0f, 1e-4f);  // fully changed at 1/6
    // The opposite corner (t = 0) starts only at 1 / (1 + band).
    EXPECT_NEAR(weight(mesh, 0, 0, 1.0f / 1.2f), 0.0f, 1e-4f);
    EXPECT_GT(weight(mesh, 0, 0, 0.9f), 0.0f);
}

TEST(BlendPattern, EveryPatternCompletesOnEveryVertex) {
    struct Case {
        int columns, rows;
        float ax, ay;
    };
    const Case grids[] = {{48, 36, 1.0f, 1.0f}, {48, 36, 1.0f, 0.5625f}, {40, 30, 0.75f, 1.0f},
                          {5, 3, 1.0f, 1.0f},   {1, 1, 1.0f, 1.0f},      {192, 144, 1.0f, 1.0f}};
    seedEngineRandom(99);
    for (const Case& c : grids) {
        for (int round = 0; round < 30; ++round) {  // all three patterns, several draws each
            Grid grid(c.columns, c.rows, 1.0f);
            makeBlendPattern(grid.mesh(c.ax, c.ay));
            expectFullTransition(grid.mesh(c.ax, c.ay), "random pattern");
        }
        for (float band : {0.1f, 0.3f}) {
            for (float angle : {0.0f, 1.0f, 3.0f, 6.28f}) {
                Grid wipe(c.columns, c.rows);
                makeWipePattern(wipe.mesh(c.ax, c.ay), angle, band);
                expectFullTransition(wipe.mesh(c.ax, c.ay), "wipe");
            }
            Grid plasma(c.columns, c.rows);
            makePlasmaPattern(plasma.mesh(c.ax, c.ay), band);
            expectFullTransition(plasma.mesh(c.ax, c.ay), "plasma");
            for (bool outward : {false, true}) {
                Grid circle(c.columns, c.rows);
                makeCirclePattern(circle.mesh(c.ax, c.ay), band, outward);
                expectFullTransition(circle.mesh(c.ax, c.ay), "circle");
            }
        }
    }
}

TEST(BlendPattern, PlasmaSpansTheWholeBand) {
    Grid grid(48, 36);
    const BlendMesh mesh = grid.mesh();
    seedEngineRandom(4);
    makePlasmaPattern(mesh, 0.2f);
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i <= 36; ++i) {
        for (int j = 0; j <= 48; ++j) {
            lo = std::min(lo, mesh.offset(j, i));
            hi = std::max(hi, mesh.offset(j, i));
        }
    }
    // Normalised: the first vertex changes at once, the last at the very end.
    EXPECT_NEAR(lo, -5.0f, 1e-4f);
    EXPECT_NEAR(hi, 0.0f, 1e-4f);
}

TEST(BlendPattern, CircleRunsFromOrTowardsTheCentre) {
    Grid outward(48, 36), inward(48, 36);
    makeCirclePattern(outward.mesh(), 0.2f, true);
    makeCirclePattern(inward.mesh(), 0.2f, false);
    // d = 0 at the centre and about 1 in the corners.
    EXPECT_NEAR(outward.mesh().offset(24, 18), -5.0f, 1e-4f);
    EXPECT_NEAR(outward.mesh().offset(0, 0), 0.0f, 1e-3f);
    EXPECT_NEAR(inward.mesh().offset(24, 18), 0.0f, 1e-4f);
    EXPECT_NEAR(inward.mesh().offset(48, 36), -5.0f, 1e-3f);
}

TEST(BlendPattern, MissingOrTooSmallMeshIsLeftAlone) {
    makeBlendPattern(BlendMesh{});
    std::vector<float> small(10, 3.0f);
    makeBlendPattern(BlendMesh{small, 48, 36});
    EXPECT_EQ(small, std::vector<float>(10, 3.0f));
}

// Corners are the caller's; every other vertex gets a value, on every grid the
// engine can be set to (the halving alone leaves rows out on grids like 40 x 30).
TEST(DisplaceMidpoints, FillsEveryVertexAndKeepsTheCorners) {
    seedEngineRandom(1);
    for (int columns = 1; columns <= 192; ++columns) {
        const int rows = std::max(1, std::min(columns * 3 / 4, 144));
        Grid grid(columns, rows, NAN);
        const BlendMesh mesh = grid.mesh(1.0f, 0.75f);
        mesh.offset(0, 0) = 0.1f;
        mesh.offset(columns, 0) = 0.2f;
        mesh.offset(0, rows) = 0.3f;
        mesh.offset(columns, rows) = 0.4f;
        displaceMidpoints(mesh, 0, columns, 0, rows, 0.25f);
        EXPECT_EQ(mesh.offset(0, 0), 0.1f);
        EXPECT_EQ(mesh.offset(columns, 0), 0.2f);
        EXPECT_EQ(mesh.offset(0, rows), 0.3f);
        EXPECT_EQ(mesh.offset(columns, rows), 0.4f);
        for (int i = 0; i <= rows; ++i) {
            for (int j = 0; j <= columns; ++j) {
                ASSERT_FALSE(std::isnan(mesh.offset(j, i)))
                    << columns << " x " << rows << " at " << j << "," << i;
                // Displacements halve at every level: never beyond twice the first.
                ASSERT_LT(std::abs(mesh.offset(j, i) - 0.25f), 0.15f + 2 * 0.25f);
            }
        }
        // Only the offsets are touched.
        for (size_t k = 0; k < grid.data.size(); ++k) {
            if (k % kBlendVertexFloats != kBlendOffset) {
                ASSERT_TRUE(std::isnan(grid.data[k]));
            }
        }
    }
}

TEST(DisplaceMidpoints, InteriorPointIsTheMeanOfItsEdgesPlusNoise) {
    Grid grid(2, 2, 0.0f);
    const BlendMesh mesh = grid.mesh();
    mesh.offset(0, 0) = 0.0f;
    mesh.offset(2, 0) = 1.0f;
    mesh.offset(0, 2) = 1.0f;
    mesh.offset(2, 2) = 2.0f;
    displaceMidpoints(mesh, 0, 2, 0, 2, 0.0f);  // no noise: pure interpolation
    EXPECT_FLOAT_EQ(mesh.offset(1, 0), 0.5f);
    EXPECT_FLOAT_EQ(mesh.offset(0, 1), 0.5f);
    EXPECT_FLOAT_EQ(mesh.offset(2, 1), 1.5f);
    EXPECT_FLOAT_EQ(mesh.offset(1, 2), 1.5f);
    EXPECT_FLOAT_EQ(mesh.offset(1, 1), 1.0f);
}

}  // namespace
}  // namespace vortelle

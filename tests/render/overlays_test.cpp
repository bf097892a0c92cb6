// The overlays drawn on the real device into a float target: motion vectors counted
// and placed by finding the segments in the picture, their minimum length and
// direction, the limits that switch them off, the border bands and their colours, the
// darkened centre, and bad values that must not stop a frame.
#include "render/overlays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pass_test_support.h"

namespace vortelle {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Cell = double* PerFrameVariables::*;

// One group of lit pixels (8-connected), by its bounding box.
struct Segment {
    int minX, minY, maxX, maxY;
};

std::vector<Segment> segments(const std::vector<float>& px, int w, int h) {
    std::vector<uint8_t> seen(size_t(w) * size_t(h), 0);
    auto lit = [&](int x, int y) { return px[(size_t(y) * size_t(w) + size_t(x)) * 4] > 0.25f; };
    std::vector<Segment> found;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (seen[size_t(y) * size_t(w) + size_t(x)] || !lit(x, y)) continue;
            Segment s{x, y, x, y};
            std::vector<std::pair<int, int>> stack = {{x, y}};
            seen[size_t(y) * size_t(w) + size_t(x)] = 1;
            while (!stack.empty()) {
                auto [cx, cy] = stack.back();
                stack.pop_back();
                s = {std::min(s.minX, cx), std::min(s.minY, cy), std::max(s.maxX, cx),
                     std::max(s.maxY, cy)};
                for (int ny = cy - 1; ny <= cy + 1; ++ny) {
                    for (int nx = cx - 1; nx <= cx + 1; ++nx) {
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        uint8_t& mark = seen[size_t(ny) * size_t(w) + size_t(nx)];
                        if (mark || !lit(nx, ny)) continue;
                        mark = 1;
                        stack.push_back({nx, ny});
                    }
                }
            }
            found.push_back(s);
        }
    }
    return found;
}

class OverlaysTest : public testing::PassTest {
  protected:
    void SetUp() override {
        PassTest::SetUp();
        if (HasFatalFailure()) return;
        for (Cell cell : {&PerFrameVariables::mv_r, &PerFrameVariables::mv_g,
                          &PerFrameVariables::mv_b, &PerFrameVariables::mv_a}) {
            setVar(cell, 1.0);
        }
        setVar(&PerFrameVariables::mv_dx, 0.0);
        setVar(&PerFrameVariables::mv_dy, 0.0);
        setVar(&PerFrameVariables::mv_l, 0.0);
    }

    // Motion vectors into a black w x h target; segments are (texels of the internal
    // image) long at least.
    std::vector<float> vectors(int w, int h, int textureWidth) {
        setSizes(w, h, textureWidth, textureWidth);
        gfx::Texture out = makeTarget(w, h);
        drawMotionVectors(frame);
        return read(out);
    }

    std::vector<float> centreAndBorders(int w, int h, std::array<float, 4> background) {
        gfx::Texture out = makeTarget(w, h, background);
        drawDarkenedCenterAndBorders(frame);
        return read(out);
    }
};

TEST_F(OverlaysTest, TwelveByNineVectorsDrawElevenByEightSegmentsAtTheirSpacing) {
    setVar(&PerFrameVariables::mv_x, 12);
    setVar(&PerFrameVariables::mv_y, 9);
    setVar(&PerFrameVariables::mv_r, 0.5);
    setVar(&PerFrameVariables::mv_b, 1.5);
    constexpr int kW = 180, kH = 180;
    std::vector<float> px = vectors(kW, kH, 45);  // four-pixel segments
    std::vector<Segment> found = segments(px, kW, kH);
    ASSERT_EQ(found.size(), 88u);
    // The last row and column sit at 1 and are left out; the others start at
    // (j + 0.25) / 11.25 and (i + 0.25) / 8.25.
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 11; ++j) {
            const float x = (j + 0.25f) / 11.25f * kW;
            const float y = (i + 0.25f) / 8.25f * kH;
            const bool present = std::any_of(found.begin(), found.end(), [&](const Segment& s) {
                return std::abs(s.minX - x) <= 1.0f && std::abs(s.minY - y) <= 1.0f;
            });
            EXPECT_TRUE(present) << "row " << i << " column " << j;
        }
    }
    // Colours are quantised like every fixed-pipeline colour: 1.5 wraps to 126/255.
    const Segment& s = found[0];
    const float* p = &px[(size_t(s.minY) * kW + size_t(s.minX)) * 4];
    EXPECT_NEAR(p[0], 127.0f / 255.0f, 0.002f);
    EXPECT_NEAR(p[1], 1.0f, 0.002f);
    EXPECT_NEAR(p[2], 126.0f / 255.0f, 0.002f);
}

TEST_F(OverlaysTest, ColumnsStopAtSixtyFour) {
    struct Case {
        double columns;
        size_t drawn;
    };
    // 100 becomes 64 without fraction, so the last column reaches 1 and is left out;
    // 64.5 keeps its fraction and all 64 stay inside.
    const Case cases[] = {{100, 63}, {64.5, 64}, {kInf, 63}};
    setVar(&PerFrameVariables::mv_y, 1.5);  // one row, at a third of the height
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        setVar(&PerFrameVariables::mv_x, c.columns);
        EXPECT_EQ(segments(vectors(512, 16, 128), 512, 16).size(), c.drawn);
    }
}

TEST_F(OverlaysTest, ShortMovesAreStretchedToOneTexelInTheirDirection) {
    struct Case {
        const char* what;
        float shiftU, shiftV, length;
        int width, height;  // of the segment's bounding box, in pixels
    };
    // One vector at (0.2, 0.2) of a 64 x 64 target; a texel of the 16-wide internal
    // image is 4 pixels.
    const Case cases[] = {
        {"no length: one texel right and down", 0.1f, 0, 0, 4, 4},
        {"a small move right", 0.005f, 0, 1, 4, 0},
        {"a small move up in v is a move up the target", 0, 0.005f, 1, 0, 4},
        {"a long move right", 0.25f, 0, 1, 16, 0},
        {"the length factor scales it", 0.25f, 0, 0.5f, 8, 0},
    };
    setVar(&PerFrameVariables::mv_x, 2);
    setVar(&PerFrameVariables::mv_y, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::fillStillMesh(resources.mesh, c.shiftU, c.shiftV);
        setVar(&PerFrameVariables::mv_l, c.length);
        std::vector<Segment> found = segments(vectors(64, 64, 16), 64, 64);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NEAR(found[0].maxX - found[0].minX, c.width, 1);
        EXPECT_NEAR(found[0].maxY - found[0].minY, c.height, 1);
        EXPECT_NEAR(found[0].minX, 12.8f, 1.0f);
        // Moves up end above the start row; the others start on it.
        const float startY = c.shiftV > 0 ? found[0].maxY : found[0].minY;
        EXPECT_NEAR(startY, 12.8f, 1.0f);
    }
}

TEST_F(OverlaysTest, VectorsOffOrOutsideDrawNothing) {
    struct Case {
        const char* what;
        Cell cell;
        double value;
    };
    const Case cases[] = {
        {"alpha below 0.001", &PerFrameVariables::mv_a, 0.0009},
        {"alpha NaN", &PerFrameVariables::mv_a, kNaN},
        {"fewer than one column", &PerFrameVariables::mv_x, 0.99},
        {"columns NaN", &PerFrameVariables::mv_x, kNaN},
        {"columns -inf", &PerFrameVariables::mv_x, -kInf},
        {"no rows", &PerFrameVariables::mv_y, 0},
        {"rows shifted out", &PerFrameVariables::mv_dy, 2},
        {"columns shifted out", &PerFrameVariables::mv_dx, -1},
        {"offset NaN", &PerFrameVariables::mv_dx, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setVar(&PerFrameVariables::mv_x, 4);
        setVar(&PerFrameVariables::mv_y, 4);
        setVar(&PerFrameVariables::mv_a, 1);
        setVar(&PerFrameVariables::mv_dx, 0);
        setVar(&PerFrameVariables::mv_dy, 0);
        setVar(c.cell, c.value);
        EXPECT_TRUE(segments(vectors(64, 64, 16), 64, 64).empty());
    }
}

TEST_F(OverlaysTest, BordersPaintSquareBandsInTheirQuantisedColours) {
    using Colour = std::array<float, 3>;
    const Colour background = {0.2f, 0.2f, 0.2f};
    const Colour orange = {1.0f, 127.0f / 255.0f, 63.0f / 255.0f};  // (1, 0.5, 0.25)
    const Colour green = {0, 1, 0};
    const float half = 127.0f / 255.0f;
    const Colour halfOrange = {half + (1 - half) * 0.2f, half * orange[1] + (1 - half) * 0.2f,
                               half * orange[2] + (1 - half) * 0.2f};
    struct Case {
        const char* what;
        double obSize, obAlpha, ibSize, ibAlpha;
        // Colours by distance d = max(|x|, |y|) from the centre: below 0.5, from 0.5
        // to 0.75, beyond 0.75.
        Colour inside, middle, outside;
    };
    const Case cases[] = {
        {"outer 0.5 paints everything from 0.5 to 1", 0.5, 1, 0.1, 0, background, orange, orange},
        {"alpha 0.001 draws nothing", 0.5, 0.001, 0.25, 0.001, background, background, background},
        {"inner border inside the outer size", 0.25, 0, 0.25, 1, background, green, background},
        {"both", 0.25, 1, 0.25, 1, background, green, orange},
        {"half alpha blends", 0.5, 0.5, 0, 0, background, halfOrange, halfOrange},
    };
    setVar(&PerFrameVariables::ob_r, 1);
    setVar(&PerFrameVariables::ob_g, 0.5);
    setVar(&PerFrameVariables::ob_b, 0.25);
    setVar(&PerFrameVariables::ib_r, 0);
    setVar(&PerFrameVariables::ib_g, 1);
    setVar(&PerFrameVariables::ib_b, 0);
    setVar(&PerFrameVariables::darken_center, 0);
    constexpr int kSize = 64;
    setSizes(kSize, kSize, kSize, kSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setVar(&PerFrameVariables::ob_size, c.obSize);
        setVar(&PerFrameVariables::ob_a, c.obAlpha);
        setVar(&PerFrameVariables::ib_size, c.ibSize);
        setVar(&PerFrameVariables::ib_a, c.ibAlpha);
        std::vector<float> px = centreAndBorders(kSize, kSize, {0.2f, 0.2f, 0.2f, 1});
        int mismatches = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const float d =
                    std::max(std::abs((x + 0.5f) / 32 - 1), std::abs((y + 0.5f) / 32 - 1));
                if (std::abs(d - 0.5f) < 0.04f || std::abs(d - 0.75f) < 0.04f) continue;
                const Colour& want = d < 0.5f ? c.inside : d < 0.75f ? c.middle : c.outside;
                const float* p = at(px, kSize, x, y);
                for (int ch = 0; ch < 3; ++ch)
                    mismatches += std::abs(p[ch] - want[size_t(ch)]) > 0.005f;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(OverlaysTest, DarkenedCentreIsAFaintDiamondOfBlack) {
    struct Case {
        const char* what;
        double value;
        int textureHeight;     // of a 128-wide internal image: the diamond's width follows aspectY
        float centre, nearby;  // brightness at (64, 64) and at (66, 64)
    };
    // Centre alpha 3/32 fades to 0 at 0.05 from the centre: at the pixel centre next to
    // the middle (|x| + |y| = 1/64) it is 3/32 * 11/16; two pixels right, 3/32 * 1/16.
    const float middle = 1 - 3.0f / 32 * 11.0f / 16;
    const float nearby = 1 - 3.0f / 32 * 1.0f / 16;
    const Case cases[] = {
        {"on", 1, 128, middle, nearby},
        {"NaN counts as on", kNaN, 128, middle, nearby},
        {"off", 0, 128, 1, 1},
        {"half as wide on a wide image", 1, 64, 1 - 3.0f / 32 * 8.5f / 16, 1},
    };
    setVar(&PerFrameVariables::ob_a, 0);
    setVar(&PerFrameVariables::ib_a, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setSizes(128, 128, 128, c.textureHeight);
        setVar(&PerFrameVariables::darken_center, c.value);
        std::vector<float> px = centreAndBorders(128, 128, {1, 1, 1, 1});
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(at(px, 128, 64, 64)[ch], c.centre, 0.004f);
            EXPECT_NEAR(at(px, 128, 63, 63)[ch], c.centre, 0.004f);
            EXPECT_NEAR(at(px, 128, 66, 64)[ch], c.nearby, 0.004f);
        }
        EXPECT_FLOAT_EQ(at(px, 128, 80, 64)[0], 1.0f);
        EXPECT_FLOAT_EQ(at(px, 128, 64, 75)[0], 1.0f);
    }
}

TEST_F(OverlaysTest, BadValuesStillDrawAFrame) {
    const Cell cells[] = {
        &PerFrameVariables::mv_x,    &PerFrameVariables::mv_y,          &PerFrameVariables::mv_dx,
        &PerFrameVariables::mv_dy,   &PerFrameVariables::mv_l,          &PerFrameVariables::mv_r,
        &PerFrameVariables::mv_g,    &PerFrameVariables::mv_b,          &PerFrameVariables::mv_a,
        &PerFrameVariables::ob_size, &PerFrameVariables::ob_r,          &PerFrameVariables::ob_g,
        &PerFrameVariables::ob_b,    &PerFrameVariables::ob_a,          &PerFrameVariables::ib_size,
        &PerFrameVariables::ib_r,    &PerFrameVariables::ib_g,          &PerFrameVariables::ib_b,
        &PerFrameVariables::ib_a,    &PerFrameVariables::darken_center,
    };
    for (double value : {kNaN, kInf, -kInf, 1e30, -1e30}) {
        SCOPED_TRACE(value);
        for (Cell cell : cells) setVar(cell, value);
        EXPECT_EQ(vectors(64, 64, 64).size(), size_t(64 * 64 * 4));
        EXPECT_EQ(centreAndBorders(64, 64, {0, 0, 0, 1}).size(), size_t(64 * 64 * 4));
        // Each variable on its own, the others sensible.
        for (Cell cell : cells) {
            state->loadFrameVariables(inputs);
            setVar(&PerFrameVariables::mv_a, 1);
            setVar(&PerFrameVariables::ob_a, 1);
            setVar(&PerFrameVariables::ib_a, 1);
            setVar(cell, value);
            vectors(16, 16, 16);
            centreAndBorders(16, 16, {0, 0, 0, 1});
        }
    }
    // What is left behind does not spoil a sensible frame.
    state->loadFrameVariables(inputs);
    setVar(&PerFrameVariables::mv_a, 1);
    setVar(&PerFrameVariables::mv_l, 0);
    setVar(&PerFrameVariables::mv_x, 12);
    setVar(&PerFrameVariables::mv_y, 9);
    EXPECT_EQ(segments(vectors(180, 180, 45), 180, 180).size(), 88u);
}

}  // namespace
}  // namespace vortelle

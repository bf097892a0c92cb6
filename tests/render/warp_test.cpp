// The warp through whole engine frames: what an identity warp, decay, zoom,
// rotation, per-vertex programs and the wrap switch do to a known image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine_frames.h"

namespace vortelle {
namespace {

using testing::EngineFrames;
using testing::frameTestDevice;
using testing::Rgba;

Rgba checker(int x, int y) {
    const bool on = ((x / 8) + (y / 8)) % 2 == 0;
    return on ? Rgba{250, 40, 10, 255} : Rgba{20, 90, 230, 255};
}

// A bright vertical line at column `column`, dark elsewhere.
auto line(int column) {
    return [column](int x, int) {
        return x == column ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
    };
}

// The column where row y of pixels is brightest.
int brightestColumn(EngineFrames& e, const std::vector<uint8_t>& pixels, int y) {
    int best = 0, bestValue = -1;
    for (int x = 0; x < e.width(); ++x) {
        const int v = e.at(pixels, x, y).r;
        if (v > bestValue) best = x, bestValue = v;
    }
    return best;
}

TEST(Warp, IdentityPresetKeepsTheImage) {
    EngineFrames e({"identity"});
    ASSERT_TRUE(e.ok()) << e.error();
    e.run(1);
    e.fillPrevious(checker);
    e.run(3);
    const std::vector<uint8_t> after = e.previousPixels();
    for (int y = 0; y < e.height(); ++y) {
        for (int x = 0; x < e.width(); ++x) {
            const Rgba want = checker(x, y), got = e.at(after, x, y);
            ASSERT_NEAR(got.r, want.r, 1) << x << "," << y;
            ASSERT_NEAR(got.g, want.g, 1) << x << "," << y;
            ASSERT_NEAR(got.b, want.b, 1) << x << "," << y;
        }
    }
    // The fixed composite shows the same picture.
    const Rgba shown = e.output(20, 3);
    EXPECT_NEAR(shown.r, checker(20, 3).r, 3);
    EXPECT_NEAR(shown.b, checker(20, 3).b, 3);
}

TEST(Warp, DecayDarkensByItsEightBitColour) {
    EngineFrames e({"decay"});
    ASSERT_TRUE(e.ok()) << e.error();
    e.run(1);
    e.fillPrevious([](int, int) { return Rgba{255, 255, 255, 255}; });
    e.run(1);
    // 0.98 * 255 = 249.9, truncated to 249.
    const Rgba p = e.previous(30, 30);
    EXPECT_EQ(p.r, 249);
    EXPECT_EQ(p.g, 249);
    EXPECT_EQ(p.b, 249);
}

TEST(Warp, ZoomAboveOneMagnifiesAboutTheCentre) {
    EngineFrames e({"zoom_in"});
    ASSERT_TRUE(e.ok()) << e.error();
    e.run(1);
    e.fillPrevious(line(44));  // 12.5 pixels right of the centre line at 31.5
    e.run(1);
    // 12.5 * 1.2 = 15: the line moves out to about column 46.5.
    const int column = brightestColumn(e, e.previousPixels(), 32);
    EXPECT_GE(column, 46);
    EXPECT_LE(column, 47);
}

TEST(Warp, PositiveRotationTurnsThePictureCounterClockwise) {
    EngineFrames e({"rotate"});
    ASSERT_TRUE(e.ok()) << e.error();
    e.run(1);
    // A dot right of the centre.
    e.fillPrevious([](int x, int y) {
        return std::abs(x - 52) <= 1 && std::abs(y - 32) <= 1 ? Rgba{255, 255, 255, 255}
                                                              : Rgba{0, 0, 0, 255};
    });
    e.run(1);
    const std::vector<uint8_t> after = e.previousPixels();
    int bestX = 0, bestY = 0, best = -1;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (e.at(after, x, y).r > best) best = e.at(after, x, y).r, bestX = x, bestY = y;
        }
    }
    // Turned by 0.3 rad about the centre: up (towards row 0) by about 20 * sin 0.3 = 6.
    EXPECT_NEAR(bestY, 32 - 6, 1);
    EXPECT_NEAR(bestX, 32 + 19, 1);
}

TEST(Warp, PerVertexProgramSeesYGrowingDownwardAsCyDoes) {
    EngineFrames e({"per_vertex_top_half"});
    ASSERT_TRUE(e.ok()) << e.error();
    e.run(1);
    e.fillPrevious(line(40));
    e.run(1);
    const std::vector<uint8_t> after = e.previousPixels();
    // Only the top half (y below 0.5, like cy = 0 at the top) moves: dx 0.25 moves
    // the picture right by a quarter.
    EXPECT_EQ(brightestColumn(e, after, 60), 40);
    EXPECT_NEAR(brightestColumn(e, after, 4), 40 + 16, 1);
}

// The centre of the light within `radius` of (cx, cy), weighted by brightness,
// and the brightest value there.
struct Light {
    double x = 0, y = 0;
    int peak = 0;
};
Light lightNear(EngineFrames& e, const std::vector<uint8_t>& pixels, int cx, int cy, int radius) {
    Light l;
    double sum = 0;
    for (int y = std::max(cy - radius, 0); y <= std::min(cy + radius, e.height() - 1); ++y) {
        for (int x = std::max(cx - radius, 0); x <= std::min(cx + radius, e.width() - 1); ++x) {
            const int v = e.at(pixels, x, y).r;
            l.peak = std::max(l.peak, v);
            sum += v;
            l.x += v * x;
            l.y += v * y;
        }
    }
    if (sum > 0) l.x /= sum, l.y /= sum;
    return l;
}

TEST(Warp, PerVertexDiscChosenAroundTheCentreOfMotionTurnsInPlace) {
    // rot 1 inside the disc of radius 0.2 around (cx, cy) = (0.5, 0.25), which is
    // (32, 16) in pixels; nothing moves outside it.
    EngineFrames e({"per_vertex_disc"});
    ASSERT_TRUE(e.ok()) << e.error();
    e.run(1);
    const int dots[2][2] = {{32 + 8, 16}, {32, 48}};  // inside the disc; below it
    e.fillPrevious([&](int x, int y) {
        for (const auto& d : dots) {
            if (std::abs(x - d[0]) <= 1 && std::abs(y - d[1]) <= 1) return Rgba{255, 255, 255, 255};
        }
        return Rgba{0, 0, 0, 255};
    });
    e.run(1);
    const std::vector<uint8_t> after = e.previousPixels();
    // The dot inside turns about the disc's centre by about 1 rad (a chord of 8 px)
    // and stays on its circle; a disc turned about another point would tear it away.
    const Light inside = lightNear(e, after, 32, 16, 12);
    EXPECT_GT(inside.peak, 128);
    EXPECT_NEAR(std::hypot(inside.x - 32, inside.y - 16), 8.0, 1.0) << inside.x << "," << inside.y;
    EXPECT_GT(std::hypot(inside.x - dots[0][0], inside.y - dots[0][1]), 6.0)
        << inside.x << "," << inside.y;
    // The dot outside stays where it was.
    const Light outside = lightNear(e, after, 32, 48, 12);
    EXPECT_GT(outside.peak, 200);
    EXPECT_NEAR(outside.x, 32, 0.25);
    EXPECT_NEAR(outside.y, 48, 0.25);
}

TEST(Warp, MotionVectorsShowThisFramesMotionOnTheFirstFrameAfterACut) {
    // The still preset's mesh moves nothing; the cut brings one that moves the picture
    // a quarter to the left, with one vector at (0.2, 0.2), a quarter long.
    EngineFrames e({"identity", "vectors_sideways"});
    ASSERT_TRUE(e.ok()) << e.error();
    e.run(1);
    e.load("vectors_sideways", 0.0f);
    e.fillPrevious([](int, int) { return Rgba{0, 0, 0, 255}; });
    e.run(1);
    // The vectors went onto the image the frame warped, which the exchange has made
    // the other one.
    const std::vector<uint8_t> drawn =
        frameTestDevice().context().readRgba8(e.engine.resources.frameTextures[1]);
    int lit = 0, left = e.width(), right = -1;
    for (int y = 10; y <= 15; ++y) {
        for (int x = 0; x < e.width(); ++x) {
            if (e.at(drawn, x, y).r < 128) continue;
            ++lit, left = std::min(left, x), right = std::max(right, x);
        }
    }
    // From x = 0.2 to 0.45 of 64 pixels; the still mesh would give a one-texel stub.
    EXPECT_GE(lit, 12);
    EXPECT_NEAR(left, 13, 1);
    EXPECT_NEAR(right, 28, 1);
}

TEST(Warp, WrapAboveTheSnapPointWrapsElseClamps) {
    struct Case {
        const char* preset;
        bool wraps;
    };
    for (const Case c :
         {Case{"wrap_on", true}, Case{"wrap_off", false}, Case{"wrap_at_snap", false}}) {
        SCOPED_TRACE(c.preset);
        EngineFrames e({c.preset});
        ASSERT_TRUE(e.ok()) << e.error();
        e.run(1);
        // Red left half, blue right half; the warp reads a quarter to the left.
        e.fillPrevious([](int x, int) {
            return x < 32 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
        });
        e.run(1);
        const Rgba p = e.previous(4, 32);
        if (c.wraps) {
            EXPECT_GT(p.b, 200);
        } else {
            EXPECT_GT(p.r, 200);
        }
    }
}

}  // namespace
}  // namespace vortelle

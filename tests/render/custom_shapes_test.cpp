// Custom shapes drawn on the real GL device: sides, the square's orientation and the
// aspect correction, truncated switches, texturing from the previous image, outlines,
// instances and the blend between the previous and the current preset's shapes.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drawable_fixture.h"

namespace vortelle {
namespace {

using testing::Rgba;

// These tests check how custom shapes are rendered by loading preset text into a state, drawing
// one frame and reading the result back. loadShape fills shape 0 of the current preset, or of
// another state passed to it, and draw renders the shapes and returns the target's pixels. Most
// tests judge those pixels by lit counts, extents or colours, while the instance tests read the
// variables that the shape's program left in its context. Drawing adds to what the target already
// holds, so tests that draw several cases call clear before each one. Textured cases need
// makePreviousImage to run before the draw.
class CustomShapesTest : public testing::DrawableTest {
  public:
    // Shape 0 enabled and without an outline unless the lines give one.
    void loadShape(const std::string& lines, PresetState* state = nullptr) {
        load(state ? *state : *current, "shapecode_0_enabled=1\nshapecode_0_border_a=0\n" + lines);
    }
    std::vector<uint8_t> draw() {
        drawCustomShapes(inputs());
        return pixels();
    }
    // Reads a variable from the context of shape 0 in the current preset, so it is meaningful only
    // after draw has run the programs. An unknown name gives -12345.0, a value no test expects, so
    // a misspelt name fails the comparison instead of dereferencing null.
    double variable(const char* name) {
        double* cell = current->shapes[0].context.findVariable(name, std::strlen(name));
        return cell ? *cell : -12345.0;
    }
    // The previous image the frame hands to textured shapes.
    void makePreviousImage(const std::function<Rgba(int, int)>& texel) {
        // Texels are appended row by row from y = 0, four bytes each, which gives a tightly packed
        // image of the target's size.
        std::vector<uint8_t> data;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Rgba c = texel(x, y);
                data.insert(data.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(c.a)});
            }
        }
        const gfx::SubresourceData level{.data = data.data()};
        previousImage =
            device.makeTexture({.width = width, .height = height, .initialData = {&level, 1}});
        // ASSERT_TRUE leaves the function with a plain return, so this helper has to stay void.
        ASSERT_TRUE(previousImage.valid());
    }
    // Lit columns of a row, or lit rows of a column, from the first lit to the last.
    int extentOfRow(const std::vector<uint8_t>& p, int y) const {
        // -1 means nothing lit has been found yet. Gaps count towards the extent: lit pixels at 21
        // and 42 alone give 22, a single one gives 1 and an empty row gives 0.
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x) {
            if (!lit(at(p, x, y))) continue;
            if (first < 0) first = x;
            last = x;
        }
        return first < 0 ? 0 : last - first + 1;
    }
    int extentOfColumn(const std::vector<uint8_t>& p, int x) const {
        int first = -1, last = -1;
        for (int y = 0; y < height; ++y) {
            if (!lit(at(p, x, y))) continue;
            if (first < 0) first = y;
            last = y;
        }
        return first < 0 ? 0 : last - first + 1;
    }
};

// White everywhere, fully opaque.
const std::string kWhite =
    "shapecode_0_g=1\nshapecode_0_b=1\nshapecode_0_r2=1\nshapecode_0_g2=1\nshapecode_0_b2=1\n"
    "shapecode_0_a2=1\n";

TEST_F(CustomShapesTest, SidesAreTruncatedAndKeptWithin3To100) {
    const float radius = 0.4f * 32;  // pixels
    // Area of a regular polygon with n corners on a circle of the given radius, n/2 * r^2 * sin(2
    // pi / n). With r = 12.8 that is about 213 pixels for 3 sides, 328 for 4 and 448 for 7.
    auto area = [&](int n) {
        return 0.5f * float(n) * radius * radius * std::sin(2.0f * 3.1415927f / float(n));
    };
    struct Case {
        const char* program;
        int sides;
    };
    const Case cases[] = {{"sides = 2.9;", 3},   {"sides = 3;", 3},  {"sides = 4.99;", 4},
                          {"sides = 250;", 100}, {"sides = -7;", 3}, {"sides = 7;", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // Without this, pixels of a larger earlier shape would be counted again: the triangle for
        // -7 sides follows the 100-sided case.
        clear(0, 0, 0, 0);
        loadShape(kWhite + "shapecode_0_rad=0.4\nshape_0_per_frame1=" + c.program + "\n");
        // Edge pixels make the lit count differ a little from the exact area. The tolerance of 12
        // stays far below the step of about 115 between 3 and 4 sides.
        EXPECT_NEAR(float(litCount(draw())), area(c.sides), 12.0f);
    }
}

TEST_F(CustomShapesTest, FourSidesMakeAnAxisAlignedSquare) {
    loadShape(kWhite + "shapecode_0_rad=0.5\n");
    const std::vector<uint8_t> p = draw();
    // Corners at 45 degrees: (+-0.354, +-0.354), 22.6 pixels wide.
    const int w = extentOfRow(p, 32), h = extentOfColumn(p, 32);
    EXPECT_NEAR(w, 22.6, 1.0);
    EXPECT_NEAR(h, 22.6, 1.0);
    // Equal extents alone would not prove the orientation, because a square standing on a corner
    // has them too but fills only half of its bounding box.
    EXPECT_EQ(litCount(p), w * h) << "an axis-aligned square fills its bounding box";
}

TEST_F(CustomShapesTest, ShapesAreRoundInPixelsOnAWideImage) {
    useTarget(128, 72);
    // With 100 sides the shape is nearly a circle, so its width and height can be compared
    // directly.
    loadShape(kWhite + "shapecode_0_rad=0.5\nshapecode_0_sides=100\n");
    const std::vector<uint8_t> p = draw();
    // 0.5 x 9/16 of the half-width across, 0.5 of the half-height down: 36 pixels each.
    EXPECT_NEAR(extentOfRow(p, 36), 36, 2);
    EXPECT_NEAR(extentOfColumn(p, 64), 36, 2);
}

TEST_F(CustomShapesTest, AdditiveAndTexturedAreTruncated) {
    makePreviousImage([](int, int) { return Rgba{0, 0, 255, 255}; });
    struct Case {
        const char* program;
        float background;
        Rgba expected;
    };
    // A uniform fill of half-transparent red over grey, or opaque white over the blue image.
    const std::string halfRed =
        "shapecode_0_a=0.5\nshapecode_0_r2=1\nshapecode_0_g2=0\nshapecode_0_a2=0.5\n";
    // Truncation turns 0.7 and 0.9 into 0, so those rows expect plain blending and a plain fill.
    // Over grey 128, half-transparent red blends to 0.5 * 255 + 0.5 * 128 = 191 and leaves 64 in
    // green and blue. Added instead, red saturates at 255 and the others stay 128. The fourth
    // component of expected is not compared.
    const Case cases[] = {
        {"additive = 0.7;", 0.5f, {191, 64, 64, 0}},
        {"additive = 1;", 0.5f, {255, 128, 128, 0}},
        {"textured = 0.9;", 0.0f, {255, 255, 255, 0}},
        {"textured = 1;", 0.0f, {0, 0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        clear(c.background, c.background, c.background, 1);
        const bool textureCase = std::strstr(c.program, "textured") != nullptr;
        loadShape((textureCase ? kWhite : halfRed) +
                  "shapecode_0_rad=0.3\nshape_0_per_frame1=" + c.program + "\n");
        const Rgba got = at(draw(), 32, 32);
        EXPECT_NEAR(got.r, c.expected.r, 2);
        EXPECT_NEAR(got.g, c.expected.g, 2);
        EXPECT_NEAR(got.b, c.expected.b, 2);
    }
}

TEST_F(CustomShapesTest, TexturedShapesShowThePreviousImageTurnedByTexAng) {
    // Quadrants: red top left, green top right, blue bottom left, white bottom right.
    makePreviousImage([&](int x, int y) {
        const bool right = x >= width / 2, bottom = y >= height / 2;
        if (!bottom) return right ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255};
        return right ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 255, 255};
    });
    struct Case {
        const char* program;
        Rgba topLeft, bottomRight;
    };
    // Zooming about the centre keeps every quadrant in its place, a half turn swaps opposite ones,
    // and the quarter turn brings the top right quadrant to the top left.
    const Case cases[] = {
        {"tex_zoom = 1;", {255, 0, 0, 0}, {255, 255, 255, 0}},
        {"tex_zoom = 2;", {255, 0, 0, 0}, {255, 255, 255, 0}},
        {"tex_ang = 3.1415927;", {255, 255, 255, 0}, {255, 0, 0, 0}},
        {"tex_ang = 3.1415927 / 2;", {0, 255, 0, 0}, {0, 0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        clear(0, 0, 0, 0);
        loadShape(kWhite + "shapecode_0_rad=0.8\nshapecode_0_sides=100\nshapecode_0_textured=1\n" +
                  "shape_0_per_frame1=" + c.program + "\n");
        const std::vector<uint8_t> p = draw();
        // Both points lie about 10 pixels from the centre on each axis, inside the shape and well
        // away from the quadrant borders, so exact colours can be expected.
        const Rgba tl = at(p, column(-0.3f), row(0.3f)), br = at(p, column(0.3f), row(-0.3f));
        EXPECT_EQ(tl.r, c.topLeft.r);
        EXPECT_EQ(tl.g, c.topLeft.g);
        EXPECT_EQ(tl.b, c.topLeft.b);
        EXPECT_EQ(br.r, c.bottomRight.r);
        EXPECT_EQ(br.g, c.bottomRight.g);
        EXPECT_EQ(br.b, c.bottomRight.b);
    }
}

TEST_F(CustomShapesTest, OutlinesNeedBorderAlphaAndThickOnesAreDrawnFourTimes) {
    // An invisible fill, so only the outline shows.
    const std::string shape =
        "shapecode_0_a=0\nshapecode_0_a2=0\nshapecode_0_rad=0.5\nshapecode_0_border_r=1\n"
        "shapecode_0_border_g=1\nshapecode_0_border_b=1\n";
    loadShape(shape + "shape_0_per_frame1=border_a = 0;\n");
    EXPECT_EQ(litCount(draw()), 0);

    clear(0, 0, 0, 0);
    // loadShape has already written border_a=0, so the outline appears only if the value set by
    // the per-frame program is the one used for drawing.
    loadShape(shape + "shape_0_per_frame1=border_a = 1;\n");
    const int thin = litCount(draw());
    EXPECT_NEAR(thin, 4 * 22.6, 8) << "the square's rim";

    clear(0, 0, 0, 0);
    loadShape(shape + "shapecode_0_thickOutline=1\nshape_0_per_frame1=border_a = 1;\n");
    const int thick = litCount(draw());
    // The four copies overlap and widen the line from one pixel to about two, so the lit count
    // doubles rather than quadruples.
    EXPECT_NEAR(thick, 2 * thin, 12);
}

TEST_F(CustomShapesTest, InstancesEachSeeTheirNumberAndFreshInputs) {
    loadShape(kWhite +
              "per_frame_1=q1 = 0.25;\n"
              "shapecode_0_num_inst=3\nshapecode_0_rad=0.1\n"
              "shape_0_init1=t1 = 3;\n"
              "shape_0_per_frame1=n = n + 1; total = total + instance; xs = xs + x;"
              " ts = ts + t1; t1 = 7; x = 0.2 + 0.3 * instance; num_inst = 10; seen_q1 = q1;\n");
    // The draw has to come first, since the checks below read what the three program runs left
    // behind. The shape's own variables such as n and total carry over between instances, which
    // lets them collect sums.
    const std::vector<uint8_t> p = draw();
    EXPECT_EQ(variable("n"), 3.0) << "num_inst is not read back";
    EXPECT_EQ(variable("total"), 0.0 + 1.0 + 2.0);
    // If x kept its assigned value, the sum would be 0.5 + 0.2 + 0.5 = 1.2 instead of 1.5.
    // Likewise ts would reach 3 + 7 + 7 = 17 instead of 9.
    EXPECT_FLOAT_EQ(variable("xs"), 3 * 0.5) << "x is set again before every instance";
    EXPECT_EQ(variable("ts"), 3 * 3.0) << "t1 starts at its init value every instance";
    EXPECT_EQ(variable("seen_q1"), 0.25);
    // The instances sit at x = 0.2, 0.5 and 0.8, which are -0.6, 0 and 0.6 in the -1 to 1 range
    // that column takes. Their radius is about 3 pixels, so the points midway between them stay
    // dark.
    for (float x : {-0.6f, 0.0f, 0.6f}) EXPECT_TRUE(lit(at(p, column(x), 32))) << x;
    for (float x : {-0.3f, 0.3f}) EXPECT_FALSE(lit(at(p, column(x), 32))) << x;
}

TEST_F(CustomShapesTest, InstanceCountIsCapped) {
    // n rises once per instance and so ends as the number of instances run. Setting rad to 0
    // leaves the shapes without area, as only the count matters here.
    loadShape("shapecode_0_num_inst=100000\nshape_0_per_frame1=n = n + 1; rad = 0;\n");
    draw();
    EXPECT_EQ(variable("n"), double(kMaxShapeInstances));
}

TEST_F(CustomShapesTest, BlendingDrawsBothPresetsShapesByTheirShares) {
    const std::string shape = "shapecode_0_a2=1\nshapecode_0_rad=0.2\n";
    loadShape(shape + "shapecode_0_x=0.25\nshapecode_0_r2=1\nshapecode_0_g2=0\n");
    // The other preset's shape goes to the opposite half of the image and is green instead of red,
    // so each share can be read without overlap.
    loadShape(shape + "shapecode_0_x=0.75\nshapecode_0_r=0\nshapecode_0_g=1\n", previous.get());
    current->isBlending = true;
    current->blendProgress = 0.25f;
    const std::vector<uint8_t> p = draw();
    // Over black, the shares are 0.25 * 255 = 63.75 and 0.75 * 255 = 191.25, and the exact
    // comparisons expect the fraction to be dropped.
    EXPECT_EQ(at(p, column(-0.5f), 32).r, 63) << "current: a quarter of its alpha";
    EXPECT_EQ(at(p, column(0.5f), 32).g, 191) << "previous: three quarters";
}

}  // namespace
}  // namespace vortelle

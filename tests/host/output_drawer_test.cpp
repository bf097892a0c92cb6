// The host-side drawing on a real host context (EGL and GL made here, as a host
// makes them): the whole output surface over the rectangle of the host's
// vertices, upright, through the EGLImage on the same display or the copy on
// another; later frames show; reopening and closing leave no GL object; a
// drawer that is not open draws nothing.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/gl_host.h"
#include "host/output_drawer.h"
#include "platform/gfx/gfx.h"

namespace vortelle {
namespace {

constexpr int kSurface = 16;  // output surface side, in quadrants of 8
constexpr int kTarget = 8;    // host target side

using Colour = std::array<int, 3>;
constexpr Colour kRed = {255, 0, 0}, kGreen = {0, 255, 0}, kBlue = {0, 0, 255},
                 kWhite = {255, 255, 255}, kGrey = {64, 64, 64};

// Vertices 0 and 2 are the rectangle's corners; 1 and 3 must not matter.
std::array<HdxHostVertex, 4> rectangle(float x0, float y0, float x2, float y2) {
    return {
        {{x0, y0, 0, 0, 0, 0}, {99, -99, 5, 0, 7, 7}, {x2, y2, 0, 0, 1, 1}, {-99, 99, 5, 0, 7, 7}}};
}

class OutputDrawerTest : public ::testing::Test {
  protected:
    // Hosts first: the display then is the host's, which the producer leaves alone.
    void open(int otherDisplay) {
        char why[128] = "";
        if (!glHostOpen(&host, kTarget, kTarget, otherDisplay, why, sizeof why))
            GTEST_SKIP() << why;
        hostOpen = true;
        producer = std::make_unique<gfx::Device>();
        ASSERT_TRUE(producer->valid()) << producer->error();
        // Quadrants: red, green over blue, white; values above 1 as the engine makes them.
        std::vector<float> texels(kSurface * kSurface * 4);
        for (int y = 0; y < kSurface; ++y) {
            for (int x = 0; x < kSurface; ++x) {
                const bool right = x >= kSurface / 2, bottom = y >= kSurface / 2;
                float* t = &texels[size_t(y * kSurface + x) * 4];
                t[0] = (!bottom && !right) || (bottom && right) ? 2.0f : 0.0f;
                t[1] = right ? 1.0f : 0.0f;
                t[2] = bottom ? 1.0f : 0.0f;
                t[3] = 1.0f;
            }
        }
        const gfx::SubresourceData level{texels.data()};
        surface = producer->makeTexture({.width = kSurface,
                                         .height = kSurface,
                                         .format = gfx::Format::rgba32f,
                                         .renderTarget = true,
                                         .shareable = true,
                                         .initialData = {&level, 1}});
        ASSERT_TRUE(surface.valid()) << producer->error();
        producer->context().finish();
        glHostMakeCurrent(&host, 1);
    }

    void TearDown() override {
        if (!hostOpen) return;
        glHostMakeCurrent(&host, 1);
        drawer.close();
        surface.reset();
        producer.reset();
        glHostClose(&host);
    }

    std::vector<Colour> drawAndRead(const std::array<HdxHostVertex, 4>& vertices) {
        glHostClear(&host, 0.25f, 0.25f, 0.25f, 1);
        EXPECT_TRUE(drawer.draw(vertices.data()));
        std::vector<uint8_t> rgba(kTarget * kTarget * 4);
        glHostRead(&host, rgba.data());
        std::vector<Colour> out;
        for (size_t i = 0; i < rgba.size(); i += 4)
            out.push_back({rgba[i], rgba[i + 1], rgba[i + 2]});
        return out;
    }
    static Colour at(const std::vector<Colour>& p, int x, int y) {
        return p[size_t(y * kTarget + x)];
    }

    GlHost host{};
    bool hostOpen = false;
    std::unique_ptr<gfx::Device> producer;
    gfx::Texture surface;
    OutputDrawer drawer;
};

TEST_F(OutputDrawerTest, DrawsTheWholeSurfaceOverTheHostsRectangleUpright) {
    open(0);
    EXPECT_FALSE(drawer.draw(rectangle(-1, 1, 1, -1).data()));
    ASSERT_TRUE(
        drawer.open({host.device.eglDisplay, host.device.eglContext}, surface.sharedHandle()));

    // Corners: 0 top-left, 3 and 4 either side of the middle, 7 bottom-right.
    struct Case {
        const char* what;
        std::array<HdxHostVertex, 4> vertices;
        Colour topLeft, topRight, bottomLeft, bottomRight;  // pixels (0,0) (7,0) (0,7) (7,7)
    };
    const Case cases[] = {
        {"whole target", rectangle(-1, 1, 1, -1), kRed, kGreen, kBlue, kWhite},
        // The top-left quarter of the target holds the whole picture.
        {"top-left quarter", rectangle(-1, 1, 0, 0), kRed, kGrey, kGrey, kGrey},
        // Corners given the other way round: negative width and height mirror it.
        {"negative size", rectangle(1, -1, -1, 1), kWhite, kBlue, kGreen, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Colour> p = drawAndRead(c.vertices);
        EXPECT_EQ(at(p, 0, 0), c.topLeft);
        EXPECT_EQ(at(p, 7, 0), c.topRight);
        EXPECT_EQ(at(p, 0, 7), c.bottomLeft);
        EXPECT_EQ(at(p, 7, 7), c.bottomRight);
    }
    const std::vector<Colour> quarter = drawAndRead(rectangle(-1, 1, 0, 0));
    EXPECT_EQ(at(quarter, 3, 0), kGreen);
    EXPECT_EQ(at(quarter, 0, 3), kBlue);
    EXPECT_EQ(at(quarter, 3, 3), kWhite);
    EXPECT_EQ(glHostError(), 0u);

    // A later frame of the producer shows through the same opened surface.
    const float black[4] = {0, 0, 0, 1};
    producer->makeCurrent();
    producer->context().setRenderTarget(&surface);
    producer->context().clearRenderTarget(black);
    producer->context().flush();
    glHostMakeCurrent(&host, 1);
    EXPECT_EQ(at(drawAndRead(rectangle(-1, 1, 1, -1)), 0, 0), (Colour{0, 0, 0}));

    // Opening again without a close makes everything afresh; closing leaves nothing.
    ASSERT_TRUE(
        drawer.open({host.device.eglDisplay, host.device.eglContext}, surface.sharedHandle()));
    EXPECT_EQ(drawer.liveObjectsAtClose(), 0);
    EXPECT_TRUE(drawer.draw(rectangle(-1, 1, 1, -1).data()));
    drawer.close();
    EXPECT_EQ(drawer.liveObjectsAtClose(), 0);
    EXPECT_FALSE(drawer.isOpen());
    EXPECT_FALSE(drawer.draw(rectangle(-1, 1, 1, -1).data()));

    // A handle that names no surface: nothing opens, nothing is left.
    EXPECT_FALSE(drawer.open({host.device.eglDisplay, host.device.eglContext}, {12345}));
    EXPECT_FALSE(drawer.isOpen());
    EXPECT_EQ(drawer.liveObjectsAtClose(), 0);
    EXPECT_EQ(glHostError(), 0u);
}

TEST_F(OutputDrawerTest, AHostOnAnotherDisplayDrawsACopyOfEachFrame) {
    open(1);
    ASSERT_TRUE(
        drawer.open({host.device.eglDisplay, host.device.eglContext}, surface.sharedHandle()));
    // The copy is taken at the producer's flush.
    producer->makeCurrent();
    producer->context().flush();
    glHostMakeCurrent(&host, 1);
    std::vector<Colour> p = drawAndRead(rectangle(-1, 1, 1, -1));
    EXPECT_EQ(at(p, 0, 0), kRed);
    EXPECT_EQ(at(p, 7, 7), kWhite);

    const float blue[4] = {0, 0, 1, 1};
    producer->makeCurrent();
    producer->context().setRenderTarget(&surface);
    producer->context().clearRenderTarget(blue);
    producer->context().flush();
    glHostMakeCurrent(&host, 1);
    p = drawAndRead(rectangle(-1, 1, 1, -1));
    EXPECT_EQ(at(p, 0, 0), kBlue);
    drawer.close();
    EXPECT_EQ(drawer.liveObjectsAtClose(), 0);
}

}  // namespace
}  // namespace vortelle

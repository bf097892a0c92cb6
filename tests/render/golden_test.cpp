// Golden frames: a few fixtures rendered through whole engine frames at a fixed
// frame with fixed audio, compared with approved pictures in tests/render/golden
// within a small per-channel tolerance. One fixture per kind of drawing: the fixed
// passes with the waveform and overlays, preset shaders with blur and noise,
// custom waves, custom shapes, and a blend between two presets.
//
// A missing or differing golden fails the test and leaves the picture rendered
// here in <build>/golden-actual/; scripts/approve-goldens renders them all, shows
// the difference with the approved ones and copies them over when asked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine_frames.h"
#include "expr/builtins.h"
#include "platform/image/image.h"
#include "platform/image/png_writer.h"
#include "support/engine_random.h"

namespace vortelle {
namespace {

using testing::EngineFrames;
using testing::frameTestDevice;

constexpr int kWidth = 128, kHeight = 72;
// Per channel, most pixels must match this closely; a few may differ more where
// the rasteriser rounds an edge the other way.
constexpr int kChannelTolerance = 6;
constexpr double kMaxOutlierShare = 0.005;

// Audio that changes from frame to frame: two tones whose pitch and loudness drift.
AudioBlock audioFor(int frame) {
    AudioBlock block;
    for (int n = 0; n < 576; ++n) {
        const double t = n / 576.0;
        const double v =
            24.0 * std::sin(2 * M_PI * (3 + frame % 7) * t) * (0.5 + 0.5 * std::sin(frame * 0.3)) +
            10.0 * std::sin(2 * M_PI * (40 + frame) * t);
        block[size_t(n)] = uint8_t(int8_t(std::lround(v)));
    }
    return block;
}

struct Golden {
    const char* name;
    const char* preset;
    const char* blendTo;  // null: no change
    int frames;
};

const Golden kGoldens[] = {
    {"fixed_waveform_overlays", "golden_fixed", nullptr, 40},
    {"shaders_blur_noise", "golden_shaders", nullptr, 40},
    {"custom_waves", "golden_custom_waves", nullptr, 30},
    {"custom_shapes", "golden_custom_shapes", nullptr, 30},
    {"blend_shaders_to_fixed", "golden_shaders", "golden_fixed", 40},
};

std::vector<uint8_t> render(const Golden& g) {
    seedEngineRandom(1);
    seedExprRand(1);
    std::vector<std::string> presets{g.preset};
    if (g.blendTo) presets.emplace_back(g.blendTo);
    EngineFrames e(presets, kWidth, kHeight);
    if (!e.ok()) {
        ADD_FAILURE() << e.error();
        return {};
    }
    for (int frame = 0; frame < g.frames; ++frame) {
        if (g.blendTo && frame == 12) e.load(g.blendTo, 1.0f);
        e.run(1, audioFor(frame));
    }
    if (g.blendTo) {
        EXPECT_TRUE(e.current().isBlending);
    }
    gfx::Context& ctx = frameTestDevice().context();
    return image::rgb8FromRgba32f(ctx.readRgba32f(*ctx.renderTarget()));
}

std::filesystem::path actualFolder() {
    const char* out = std::getenv("VORTELLE_GOLDEN_OUT");
    return out ? std::filesystem::path(out)
               : std::filesystem::path(VORTELLE_BINARY_DIR) / "golden-actual";
}

TEST(GoldenFrames, MatchTheApprovedPictures) {
    for (const Golden& g : kGoldens) {
        SCOPED_TRACE(g.name);
        const std::vector<uint8_t> rgb = render(g);
        ASSERT_EQ(rgb.size(), size_t(kWidth) * kHeight * 3);
        std::filesystem::create_directories(actualFolder());
        const std::string actual = (actualFolder() / (std::string(g.name) + ".png")).string();
        ASSERT_TRUE(image::writePng(actual, kWidth, kHeight, rgb));

        const std::string golden =
            std::string(VORTELLE_SOURCE_DIR) + "/tests/render/golden/" + g.name + ".png";
        image::ImageData approved;
        if (image::decodeImageFile(golden, approved) != image::ImageResult::ok ||
            approved.width != uint32_t(kWidth) || approved.height != uint32_t(kHeight)) {
            ADD_FAILURE() << "no approved picture " << golden << " of " << kWidth << "x" << kHeight
                          << "; see " << actual << " and approve it with scripts/approve-goldens";
            continue;
        }
        size_t outliers = 0;
        int worst = 0;
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
            int pixelWorst = 0;
            for (int c = 0; c < 3; ++c) {
                pixelWorst =
                    std::max(pixelWorst, std::abs(int(rgb[i * 3 + size_t(c)]) -
                                                  int(approved.pixels[i * 4 + size_t(c)])));
            }
            worst = std::max(worst, pixelWorst);
            if (pixelWorst > kChannelTolerance) ++outliers;
        }
        EXPECT_LE(double(outliers) / double(kWidth * kHeight), kMaxOutlierShare)
            << outliers << " pixels differ by more than " << kChannelTolerance << " (worst "
            << worst << "); compare " << actual << " with " << golden;
    }
}

}  // namespace
}  // namespace vortelle

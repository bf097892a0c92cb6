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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>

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
// the rasteriser rounds an edge the other way. scripts/approve-goldens shows
// the verdict and the difference image this test makes, so both judge alike.
constexpr int kChannelTolerance = 6;
constexpr double kMaxOutlierShare = 0.005;

struct Difference {
    size_t outliers = 0;               // pixels with a channel off by more than the tolerance
    int worst = 0;                     // the largest channel difference
    std::vector<uint8_t> outlierMask;  // RGB: white where a pixel is an outlier
};

// `rgb` is the rendered RGB picture, `approved` the decoded RGBA one.
Difference compareWithApproved(const std::vector<uint8_t>& rgb,
                               const std::vector<uint8_t>& approved) {
    Difference d;
    d.outlierMask.assign(rgb.size(), 0);
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
        int pixelWorst = 0;
        for (size_t c = 0; c < 3; ++c) {
            pixelWorst =
                std::max(pixelWorst, std::abs(int(rgb[i * 3 + c]) - int(approved[i * 4 + c])));
        }
        d.worst = std::max(d.worst, pixelWorst);
        if (pixelWorst > kChannelTolerance) {
            ++d.outliers;
            std::fill_n(d.outlierMask.begin() + std::ptrdiff_t(i * 3), 3, uint8_t(255));
        }
    }
    return d;
}

// Audio that changes from frame to frame: two tones whose pitch and loudness drift.
AudioBlock audioFor(int frame) {
    AudioBlock block;
    for (int n = 0; n < 576; ++n) {
        const double t = n / 576.0;
        const double v = 24.0 * std::sin(2 * std::numbers::pi * (3 + frame % 7) * t) *
                             (0.5 + 0.5 * std::sin(frame * 0.3)) +
                         10.0 * std::sin(2 * std::numbers::pi * (40 + frame) * t);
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

std::vector<uint8_t> render(const Golden& g, gfx::Device& device = frameTestDevice()) {
    seedEngineRandom(1);
    seedExprRand(1);
    std::vector<std::string> presets{g.preset};
    if (g.blendTo) presets.emplace_back(g.blendTo);
    EngineFrames e(presets, kWidth, kHeight, -1, device);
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
    return image::rgb8FromRgba32f(e.outputRgba32f());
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
        const Difference d = compareWithApproved(rgb, approved.pixels);
        const std::string mask = (actualFolder() / (std::string(g.name) + ".diff.png")).string();
        EXPECT_TRUE(image::writePng(mask, kWidth, kHeight, d.outlierMask));
        const double share = double(d.outliers) / double(kWidth * kHeight);
        const bool within = share <= kMaxOutlierShare;
        // The verdict line scripts/approve-goldens prints.
        std::printf(
            "golden %s: %zu pixels differ by more than %d (%.2f %%, at most %.2f %% may; "
            "worst %d): %s\n",
            g.name, d.outliers, kChannelTolerance, share * 100.0, kMaxOutlierShare * 100.0, d.worst,
            within ? "within tolerance" : "beyond tolerance");
        EXPECT_TRUE(within) << d.outliers << " pixels differ by more than " << kChannelTolerance
                            << " (worst " << d.worst << "); compare " << actual << " with "
                            << golden << " (outliers in white: " << mask << ")";
    }
}

// The driver workarounds (warm-ups, priming, varying reads, vertex-array keys) change
// when the driver generates code, never what is drawn: a device whose traits ask for
// none of them draws the same bytes, as another device layer will rely on.
TEST(GoldenFrames, AreTheSameWithoutTheDriverWorkarounds) {
    gfx::Device plain({.traits = gfx::DriverTraits{}});
    ASSERT_TRUE(plain.valid()) << plain.error();
    for (const Golden& g : kGoldens) {
        SCOPED_TRACE(g.name);
        const std::vector<uint8_t> with = render(g);
        const std::vector<uint8_t> without = render(g, plain);
        ASSERT_EQ(with.size(), size_t(kWidth) * kHeight * 3);
        EXPECT_TRUE(with == without);
    }
}

}  // namespace
}  // namespace vortelle

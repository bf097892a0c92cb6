// The device's colour conversion of the output surface, against references
// computed here: picture bytes rounded exactly as the CPU rounds the floats
// (NaN, infinities, the halves and their neighbours included), 4:2:0 bytes
// against BT.709 in the limited range with the CPU scaler's chroma filter,
// and videos of a flat colour, a gradient and noise decoded through the real
// libraries: as drawn within the conversion's rounding, and within one code
// value of the CPU scaler's path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "common/decoded_video.h"
#include "common/temp_folder.h"
#include "frame_conversion.h"
#include "frame_sink.h"
#include "platform/gfx/gfx.h"
#include "platform/image/png_writer.h"

namespace vortelle::app {
namespace {

// RGBA floats, rows top-down.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;

    float* at(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

Picture flat(int width, int height, float r, float g, float b) {
    Picture p{width, height, std::vector<float>(static_cast<size_t>(width) * height * 4, 1.0f)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float* t = p.at(x, y);
            t[0] = r;
            t[1] = g;
            t[2] = b;
        }
    }
    return p;
}

// Red across, green down, blue against both.
Picture gradient(int width, int height) {
    Picture p = flat(width, height, 0, 0, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float* t = p.at(x, y);
            t[0] = static_cast<float>(x) / static_cast<float>(width - 1);
            t[1] = static_cast<float>(y) / static_cast<float>(height - 1);
            t[2] = 1.0f - 0.5f * (t[0] + t[1]);
        }
    }
    return p;
}

// Values beyond both ends of 0..1 too, as a preset's composite can leave
// them in the float surface.
Picture noise(int width, int height, unsigned seed) {
    Picture p = flat(width, height, 0, 0, 0);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    for (float& v : p.rgba) v = value(random);
    return p;
}

// The planes of a 4:2:0 picture.
struct Yuv {
    std::vector<int> y, cb, cr;
};

double unit(float v) { return std::isnan(v) || v <= 0.0f ? 0.0 : std::min<double>(v, 1.0); }

// BT.709 in the limited range, in doubles; chroma as the CPU scaler filters
// it: each block's two columns averaged, rows weighted 1, 3, 3, 1 from one
// above the block to one below, the edge rows repeated.
Yuv reference(const Picture& p) {
    const double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
    const auto lumaOf = [&](const double* c) { return kr * c[0] + kg * c[1] + kb * c[2]; };
    const auto rgbAt = [&](int x, int y, double* c) {
        y = std::clamp(y, 0, p.height - 1);
        const float* t = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
        for (int i = 0; i < 3; ++i) c[i] = unit(t[i]);
    };
    Yuv out;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            double c[3];
            rgbAt(x, y, c);
            out.y.push_back(static_cast<int>(std::floor(16.0 + 219.0 * lumaOf(c) + 0.5)));
        }
    }
    const double weights[4] = {1, 3, 3, 1};
    for (int cy = 0; cy < p.height / 2; ++cy) {
        for (int cx = 0; cx < p.width / 2; ++cx) {
            double sum[3] = {};
            for (int k = 0; k < 4; ++k) {
                for (int dx = 0; dx < 2; ++dx) {
                    double c[3];
                    rgbAt(2 * cx + dx, 2 * cy - 1 + k, c);
                    for (int i = 0; i < 3; ++i) sum[i] += weights[k] * c[i] / 16.0;
                }
            }
            const double luma = lumaOf(sum);
            out.cb.push_back(static_cast<int>(
                std::floor(128.0 + 224.0 * (sum[2] - luma) / (2.0 * (1.0 - kb)) + 0.5)));
            out.cr.push_back(static_cast<int>(
                std::floor(128.0 + 224.0 * (sum[0] - luma) / (2.0 * (1.0 - kr)) + 0.5)));
        }
    }
    return out;
}

// How far apart two sets of planes are: the largest difference, and how many
// samples differ at all.
struct Difference {
    int largest = 0;
    size_t differing = 0;
    size_t samples = 0;
};

Difference compare(const Yuv& a, const Yuv& b) {
    Difference d;
    const auto plane = [&](const std::vector<int>& p, const std::vector<int>& q) {
        EXPECT_EQ(p.size(), q.size());
        for (size_t i = 0; i < std::min(p.size(), q.size()); ++i) {
            const int gap = std::abs(p[i] - q[i]);
            d.largest = std::max(d.largest, gap);
            d.differing += gap != 0;
            ++d.samples;
        }
    };
    plane(a.y, b.y);
    plane(a.cb, b.cb);
    plane(a.cr, b.cr);
    return d;
}

class FrameConversionTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(device_.valid()) << device_.error(); }

    gfx::Texture surface(const Picture& p) {
        const gfx::SubresourceData level{.data = p.rgba.data()};
        gfx::Texture t = device_.makeTexture({.width = p.width,
                                              .height = p.height,
                                              .format = gfx::Format::rgba32f,
                                              .renderTarget = true,
                                              .initialData = {&level, 1}});
        EXPECT_TRUE(t.valid()) << device_.error();
        return t;
    }

    // What the pass makes of the picture, frameBytes() of it.
    std::vector<std::uint8_t> converted(const Picture& p, FrameLayout layout) {
        FrameConversion conversion;
        EXPECT_TRUE(conversion.make(device_, p.width, p.height, layout)) << conversion.error();
        const gfx::Texture input = surface(p);
        conversion.draw(device_.context(), input);
        const std::vector<float> texels = device_.context().readRgba32f(conversion.target());
        std::vector<std::uint8_t> bytes(texels.size() * sizeof(float));
        std::memcpy(bytes.data(), texels.data(), bytes.size());
        EXPECT_EQ(bytes.size(), conversion.frameBytes());
        return bytes;
    }

    gfx::Device device_;
};

float ulpsAway(float v, int ulps) {
    for (; ulps > 0; --ulps) v = std::nextafter(v, 2.0f);
    for (; ulps < 0; ++ulps) v = std::nextafter(v, -1.0f);
    return v;
}

TEST_F(FrameConversionTest, PictureBytesRoundAsTheCpuRoundsTheFloats) {
    std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 -0.0f,
                                 0.0f,
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::min(),
                                 -1e-30f,
                                 1.0f,
                                 ulpsAway(1.0f, -1),
                                 ulpsAway(1.0f, 1),
                                 1e30f};
    // Each level and each half between two levels, and their neighbours: the
    // places where a rounding that is off by a hair shows. Among them every
    // float whose product with 255 is a half or a float next to one (below 1,
    // adding 0.5 to the float below a half rounds up).
    for (int k = 0; k <= 255; ++k) {
        for (const double at : {k / 255.0, (k + 0.5) / 255.0}) {
            for (int ulps = -4; ulps <= 4; ++ulps) values.push_back(ulpsAway(float(at), ulps));
        }
        const float half = static_cast<float>(k) + 0.5f;
        for (float v = ulpsAway(float((k + 0.5) / 255.0), -64), end = ulpsAway(v, 128); v < end;
             v = std::nextafter(v, 2.0f)) {
            const float product = v * 255.0f;
            if (product == half || product == std::nextafter(half, 0.0f) ||
                product == std::nextafter(half, 512.0f)) {
                values.push_back(v);
            }
        }
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(0.0f, 1.0f);
    // 62 across: the last texel of each row is half used.
    while (values.size() % 62 != 0 || values.size() < 10000) values.push_back(any(random));

    // Each value in all three channels of a pixel of its own.
    Picture p{62, static_cast<int>(values.size() / 62), {}};
    for (const float v : values) p.rgba.insert(p.rgba.end(), {v, v, v, 0.5f});
    const std::vector<std::uint8_t> packed = converted(p, FrameLayout::rgb8);
    const std::vector<std::uint8_t> expected = image::rgb8FromRgba32f(p.rgba);
    std::vector<std::uint8_t> rgb(expected.size());
    unpackRgb8(packed.data(), p.width, p.height, rgb.data());
    int wrong = 0;
    for (size_t t = 0; t < expected.size() / 3; ++t) {
        for (size_t c = 0; c < 3; ++c) {
            if (rgb[t * 3 + c] == expected[t * 3 + c] || ++wrong > 10) continue;
            ADD_FAILURE() << "float " << p.rgba[t * 4 + c] << " (bits " << std::hex
                          << std::bit_cast<std::uint32_t>(p.rgba[t * 4 + c]) << std::dec
                          << "): " << int(rgb[t * 3 + c]) << ", the CPU gives "
                          << int(expected[t * 3 + c]);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A width of 38 leaves the last texel of each row half used.
TEST_F(FrameConversionTest, VideoBytesAreBt709LimitedRangeWithTheScalersChromaFilter) {
    struct Case {
        const char* name;
        Picture picture;
    };
    const Case cases[] = {
        {"flat", flat(38, 22, 0.25f, 0.5f, 0.75f)},
        {"gradient", gradient(38, 22)},
        {"noise", noise(38, 22, 3)},
        {"noise 64 x 36", noise(64, 36, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture& p = c.picture;
        const std::vector<std::uint8_t> bytes = converted(p, FrameLayout::yuv420);
        ASSERT_EQ(bytes.size(), yuv420FrameBytes(p.width, p.height));
        const size_t pixels = static_cast<size_t>(p.width) * p.height;
        std::vector<std::uint8_t> y(pixels), cb(pixels / 4), cr(pixels / 4);
        unpackYuv420(bytes.data(), p.width, p.height,
                     {.y = y.data(),
                      .yPitch = p.width,
                      .cb = cb.data(),
                      .cr = cr.data(),
                      .chromaPitch = p.width / 2});
        const Yuv got = {{y.begin(), y.end()}, {cb.begin(), cb.end()}, {cr.begin(), cr.end()}};
        const Difference d = compare(got, reference(p));
        // Floats on the device, doubles here: a sample next to a half may
        // round the other way.
        EXPECT_LE(d.largest, 1);
        EXPECT_LE(d.differing, d.samples / 100) << d.differing << " of " << d.samples;
    }
}

// The planes of every frame of a video file, decoded.
std::vector<Yuv> decodeVideo(const std::string& path) {
    std::vector<Yuv> frames;
    const auto plane = [](const AVFrame& f, int index, int width, int height) {
        std::vector<int> samples;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                samples.push_back(f.data[index][y * f.linesize[index] + x]);
        }
        return samples;
    };
    vortelle::testing::forEachDecodedFrame(path, [&](const AVFrame& frame) {
        EXPECT_EQ(frame.format, AV_PIX_FMT_YUV420P)
            << av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format));
        if (frame.format != AV_PIX_FMT_YUV420P) return;
        frames.push_back({plane(frame, 0, frame.width, frame.height),
                          plane(frame, 1, frame.width / 2, frame.height / 2),
                          plane(frame, 2, frame.width / 2, frame.height / 2)});
    });
    return frames;
}

class VideoColoursTest : public FrameConversionTest {
  protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 36;
    static constexpr int kFrames = 3;

    // Renders the picture as kFrames frames through a video sink as `vortelle
    // render` does, and decodes the file.
    std::vector<Yuv> renderedAndDecoded(const Picture& p, const std::string& name,
                                        VideoFrames frames, int crf) {
        av_log_set_level(AV_LOG_ERROR);
        const std::string path = folder_.file(name);
        VideoFrameSink sink;
        EXPECT_TRUE(sink.open({.path = path,
                               .width = p.width,
                               .height = p.height,
                               .fps = 30,
                               .audioRate = 48000,
                               .crf = crf,
                               .frames = frames,
                               .overwrite = true}))
            << sink.error();
        EXPECT_TRUE(sink.attach(device_)) << sink.error();
        const gfx::Texture output = surface(p);
        const std::vector<float> silence(48000 / 30 * 2, 0.0f);
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_TRUE(sink.take(device_, output, i, silence)) << sink.error();
        }
        EXPECT_TRUE(sink.finish(false)) << sink.error();
        sink.detach();
        return decodeVideo(path);
    }

    testing::TempFolder folder_{"video-colours"};
};

// H.264 at --crf 0 is lossless, so what decodes is what the device made.
TEST_F(VideoColoursTest, AFlatColourAndAGradientDecodeAsDrawn) {
    struct Case {
        const char* name;
        Picture picture;
        const char* file;
        int crf;
        int tolerance;  // code values
    };
    const Case cases[] = {
        {"flat, H.264", flat(kWidth, kHeight, 0.25f, 0.5f, 0.75f), "flat.mp4", 0, 1},
        {"gradient, H.264", gradient(kWidth, kHeight), "gradient.mp4", 0, 1},
        // VP9 is never lossless here; the chroma planes it is given are taken
        // apart from the device's interleaved ones, which a swap would show.
        {"flat, VP9", flat(kWidth, kHeight, 0.25f, 0.5f, 0.75f), "flat.webm", 0, 1},
        {"gradient, VP9", gradient(kWidth, kHeight), "gradient.webm", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Yuv> decoded =
            renderedAndDecoded(c.picture, c.file, VideoFrames::yuv420, c.crf);
        ASSERT_EQ(decoded.size(), static_cast<size_t>(kFrames));
        const Yuv expected = reference(c.picture);
        for (const Yuv& frame : decoded) EXPECT_LE(compare(frame, expected).largest, c.tolerance);
    }
}

// The path renders took before: RGBA read back, converted by libswscale.
TEST_F(VideoColoursTest, TheDeviceAndTheCpuScalerDifferByRoundingAlone) {
    for (const Picture& p : {gradient(kWidth, kHeight), noise(kWidth, kHeight, 5)}) {
        const std::vector<Yuv> device = renderedAndDecoded(p, "device.mp4", VideoFrames::yuv420, 0);
        const std::vector<Yuv> cpu = renderedAndDecoded(p, "cpu.mp4", VideoFrames::rgba, 0);
        ASSERT_EQ(device.size(), static_cast<size_t>(kFrames));
        ASSERT_EQ(cpu.size(), device.size());
        EXPECT_LE(compare(device[0], cpu[0]).largest, 1);
    }
}

}  // namespace
}  // namespace vortelle::app

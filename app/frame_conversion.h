// The last pass of an offline render's frame: the float output surface turned
// into the bytes an output takes, on the device, so that what is read back is
// those bytes rather than 16-byte floats, and no CPU converts colours. Both
// layouts pack three bytes into each float of an RGBA32F target (b0 + 256 b1
// + 65536 b2, exact below 2^24), since a software rasteriser's pass costs
// mostly by the texels it shades: one texel holds the bytes of four pixels
// across, or of 4 x 2 pixels.
//
//     FrameConversion conversion;
//     conversion.make(device, 1280, 720, FrameLayout::yuv420);
//     conversion.draw(device.context(), output);      // after each frame
//     ctx.beginRead(reader, conversion.target());      // frameBytes() of it
//
// Layouts:
// - rgb8: a float a pixel holding R, G, B, rows top-down, put into RGB bytes
//   by unpackRgb8 (4 bytes a pixel read back). Each channel is rounded
//   exactly as the CPU's image::rgb8FromRgba32f rounds (0 for NaN and below
//   0, 255 from 1 on, else lround(v * 255)), so pictures come out byte for
//   byte as before.
// - yuv420: 4:2:0 as the video encoders take it, BT.709 in the limited range
//   (kVideoYuv), a texel for each 4 x 2 pixels: their eight Y bytes, then
//   Cb, Cr of the left 2 x 2 block and of the right, read back as 2 bytes a
//   pixel and put into planes by unpackYuv420. Each pixel is fetched once for
//   both planes. Each chroma sample is the average of its block's two
//   columns, weighted 1, 3, 3, 1 over the rows from one above the block to one
//   below (edges repeated): the filter the CPU scaler used, so pictures differ
//   from its output by rounding alone. Width and height must be even.
//
// The pass compiles its HLSL through the shader compiler layer, so it runs on
// whichever device layer is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx/gfx.h"

namespace vortelle::app {

enum class FrameLayout : std::uint8_t { rgb8, yuv420 };

// The colour coding of the video files: BT.709 luma weights, limited (TV)
// range. The encoder is told the same (video_writer.cpp).
struct YuvCoding {
    double kr = 0.2126;
    double kb = 0.0722;
    double black = 16.0;        // Y of black
    double lumaSpan = 219.0;    // Y of white minus Y of black
    double chromaSpan = 224.0;  // Cb of pure blue minus Cb of yellow
    double chromaZero = 128.0;
};
inline constexpr YuvCoding kVideoYuv{};

// The bytes of a yuv420 frame read back.
std::size_t yuv420FrameBytes(int width, int height);

// An rgb8 frame read back into width x height RGB texels.
void unpackRgb8(const std::uint8_t* frame, int width, int height, std::uint8_t* rgb);

// Where unpackYuv420 puts a frame: the Y plane, and Cb and Cr each `step`
// bytes apart along a row (2 for interleaved chroma, 1 for two planes).
struct YuvPlanes {
    std::uint8_t* y = nullptr;
    int yPitch = 0;
    std::uint8_t* cb = nullptr;
    std::uint8_t* cr = nullptr;
    int chromaPitch = 0;
    int chromaStep = 1;
};
void unpackYuv420(const std::uint8_t* frame, int width, int height, const YuvPlanes& planes);

class FrameConversion {
  public:
    // Makes the pass for frames of width x height. False with error().
    bool make(gfx::Device& device, int width, int height, FrameLayout layout);
    // Converts `surface` (the output, width x height) into target(). The pass
    // leaves texture slot 0 empty, and the rest of the state for the engine's
    // next frame to set as it always does.
    void draw(gfx::Context& context, const gfx::Texture& surface);
    void reset();

    const gfx::Texture& target() const { return target_; }
    // The bytes of one frame at the start of the target.
    std::size_t frameBytes() const { return frameBytes_; }
    FrameLayout layout() const { return layout_; }
    const std::string& error() const { return error_; }

  private:
    bool failed(std::string why);

    FrameLayout layout_ = FrameLayout::rgb8;
    std::size_t frameBytes_ = 0;
    gfx::VertexShader vertexShader_;
    gfx::PixelShader pixelShader_;
    gfx::InputLayout inputLayout_;
    gfx::Buffer corners_;
    gfx::Buffer constants_;
    gfx::Sampler nearest_;
    gfx::Texture target_;
    std::string error_;
};

}  // namespace vortelle::app

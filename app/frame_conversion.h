// The last pass of an offline render's frame: the float output surface turned
// into the bytes an output takes, on the device, so that what is read back is
// those bytes (1.5 a pixel for video, 4 for pictures) rather than 16-byte
// floats, and no CPU converts colours.
//
//     FrameConversion conversion;
//     conversion.make(device, 1280, 720, FrameLayout::nv12);
//     conversion.draw(device.context(), output);     // after each frame
//     ctx.beginRead(reader, conversion.target());     // frameBytes() of it count
//
// The target is an RGBA8 texture whose texels hold the bytes in memory order,
// four to a texel, rows top-down; the bytes past frameBytes() are padding.
//
// Layouts:
// - rgba8: a texel a pixel, R, G, B, 255. Each channel is rounded exactly as the
//   CPU's image::rgb8FromRgba32f rounds (0 for NaN and below 0, 255 from 1 on,
//   else lround(v * 255)), so pictures come out byte for byte as before.
// - nv12: the Y plane (width x height), then the chroma plane (width bytes a
//   row, height / 2 rows) holding Cb, Cr of each 2 x 2 block in turn: 4:2:0 as
//   the H.264 encoder takes it, BT.709 in the limited range (kVideoYuv). Each
//   chroma sample is the average of its two columns, weighted 1, 3, 3, 1 over
//   the rows from one above the block to one below (edges repeated), which is
//   the filter the CPU scaler used, so the pictures differ from its output by
//   rounding alone. Width and height must be even.
//
// The pass compiles its HLSL through the shader compiler layer, so it runs on
// whichever device layer is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx/gfx.h"

namespace vortelle::app {

enum class FrameLayout : std::uint8_t { rgba8, nv12 };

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

    // One draw over the rows of the target it fills: the whole picture, or
    // the Y plane and then the chroma plane.
    struct Pass {
        gfx::PixelShader shader;
        gfx::Buffer constants;
        std::uint32_t firstVertex = 0;
    };

    FrameLayout layout_ = FrameLayout::rgba8;
    std::size_t frameBytes_ = 0;
    gfx::VertexShader vertexShader_;
    gfx::InputLayout inputLayout_;
    gfx::Buffer corners_;
    gfx::Sampler nearest_;
    Pass passes_[2];
    gfx::Texture target_;
    std::string error_;
};

}  // namespace vortelle::app

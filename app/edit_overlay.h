// The text the edit window lays over its picture: bands of text drawn on the
// CPU with the font of the contact sheets, uploaded as textures and drawn as
// opaque rectangles in the window's own GL context after the picture, so
// that a screenshot of the window shows them as the author sees them.
//
//     OverlayDrawer overlay;
//     overlay.open(window.device());          // window's context current
//     each frame, after the picture:
//         overlay.draw(band, x, y, windowWidth, windowHeight);
//     overlay.close();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "font.h"
#include "platform/gfx/gfx.h"
#include "vortelle/hdx_sdk.h"

namespace vortelle::app {

// A band of text lines: what draw() shows, rendered by renderBand().
struct TextBand {
    std::vector<std::string> lines;
    std::uint8_t background[3] = {0, 0, 0};
    std::uint8_t ink[3] = {255, 255, 255};
};

// The band as a picture `width` pixels wide, with lines `pixels` high; lines
// too long for it are wrapped at spaces. Without a font the band is empty of
// text.
RgbImage renderBand(const TextBand& band, const Font* font, int width, float pixels);

class OverlayDrawer {
  public:
    OverlayDrawer() = default;
    ~OverlayDrawer() { close(); }
    OverlayDrawer(const OverlayDrawer&) = delete;
    OverlayDrawer& operator=(const OverlayDrawer&) = delete;

    // Makes the shaders and buffers in the window's context, current here.
    bool open(const HdxGlDevice& window);
    // Draws `image` with its top-left at pixel (x, y) of a window of
    // windowWidth x windowHeight into the framebuffer bound now. Each call
    // uploads the image; the window draws a band or two a frame.
    void draw(const RgbImage& image, int x, int y, int windowWidth, int windowHeight);
    void close();

  private:
    std::unique_ptr<gfx::Device> device_;
    gfx::VertexShader vertexShader_;
    gfx::PixelShader pixelShader_;
    gfx::InputLayout layout_;
    gfx::Sampler sampler_;
    gfx::Buffer vertices_;
    std::vector<gfx::Texture> textures_;  // one per band drawn this frame, reused
};

}  // namespace vortelle::app

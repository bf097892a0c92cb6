// The host side of the output surface: opens the engine's picture in the
// host's own GL context and draws it there, once per host video frame, as one
// textured rectangle over the host's frame, with the host's GL state left as
// the host set it.
//
//     OutputDrawer drawer;
//     if (drawer.open(hostContext, sharedHandle))   // host context current here
//         drawer.draw(hostVertices);                // each host frame
//     drawer.close();
//
// Every call runs on the host's thread with the host's context current.
#pragma once

#include <memory>

#include "platform/gfx/gfx.h"
#include "vortelle/hdx_sdk.h"

namespace vortelle {

class OutputDrawer {
  public:
    // Bytes of the host's vertex array the rectangle is read from: the top-left
    // corner and the opposite one.
    static constexpr int kFirstCornerX = 0, kFirstCornerY = 4;
    static constexpr int kSecondCornerX = 48, kSecondCornerY = 52;
    static constexpr int kVertexCount = 6;

    OutputDrawer() = default;
    ~OutputDrawer() { close(); }
    OutputDrawer(const OutputDrawer&) = delete;
    OutputDrawer& operator=(const OutputDrawer&) = delete;

    // Device initialisation: makes the sampler, the vertex buffer and the
    // shaders in the host's context and opens the surface. False when any of
    // them fails; the drawer is then closed. An open drawer is closed first.
    bool open(const gfx::NativeContext& host, gfx::SharedHandle surface);
    // Draws the whole surface over the rectangle of `vertices` (the host's
    // array; see hdx_sdk.h) into the framebuffer the host has bound. False
    // when the drawer is not open.
    bool draw(const HdxHostVertex* vertices);
    // Releases everything made in the host's context. Safe when not open.
    void close();

    bool isOpen() const { return surface_.valid(); }
    // Whether each draw takes in a copy of the surface (a host on another display than
    // the render thread's) instead of sampling the surface itself.
    bool copiesEachFrame() const { return surface_.isSharedCopy(); }
    // The host-side device, while open (tests, benchmarks).
    gfx::Device* device() { return device_.get(); }
    // GL objects still alive when the drawer last closed: 0 after a clean close.
    int liveObjectsAtClose() const { return liveObjectsAtClose_; }

  private:
    std::unique_ptr<gfx::Device> device_;
    gfx::VertexShader vertexShader_;
    gfx::PixelShader pixelShader_;
    gfx::InputLayout layout_;
    gfx::Sampler sampler_;
    gfx::Buffer vertices_;
    HdxOutputVertex uploadedCorners_[kVertexCount] = {};
    bool uploaded_ = false;
    gfx::Texture surface_;
    int liveObjectsAtClose_ = 0;
};

}  // namespace vortelle

// The host side of the output surface: opens the engine's picture on the
// host's own device and draws it there, once per host video frame, as one
// textured rectangle over the host's frame, with the host's state left as the
// host set it.
//
//     OutputDrawer drawer;
//     if (drawer.open(hostDevice, sharedHandle))   // on the host's video thread
//         drawer.draw(hostVertices);               // each host frame
//     drawer.close();
//
// Every call runs on the host's video thread: on Linux with the host's GL
// context current, on Windows where the host uses its Direct3D 11 immediate
// context. The two forms are output_drawer.cpp (GL, through the device layer
// borrowing the host's context) and d3d11/output_drawer.cpp (the host's
// Direct3D 11 device itself: the drawer must keep the host's vertex shader,
// input layout, blend state and target, which the device layer's draws set).
#pragma once

#include <memory>

#include "platform/gfx/gfx.h"
#include "vortelle/hdx_sdk.h"

#ifdef _WIN32
struct ID3D11Device;
#endif

namespace vortelle {

// The host's device, as the host's video callbacks give it (hdx_sdk.h).
#ifdef _WIN32
using HostDevice = ID3D11Device;
#else
using HostDevice = const HdxGlDevice;
#endif

class OutputDrawer {
  public:
    // Bytes of the host's vertex array the rectangle is read from: the top-left
    // corner and the opposite one.
    static constexpr int kFirstCornerX = 0, kFirstCornerY = 4;
    static constexpr int kSecondCornerX = 48, kSecondCornerY = 52;
    static constexpr int kVertexCount = 6;

#ifdef _WIN32
    OutputDrawer();
    ~OutputDrawer();
#else
    OutputDrawer() = default;
    ~OutputDrawer() { close(); }
#endif
    OutputDrawer(const OutputDrawer&) = delete;
    OutputDrawer& operator=(const OutputDrawer&) = delete;

    // Device initialisation: makes the sampler, the vertex buffer and the
    // shaders on the host's device and opens the surface. False when any of
    // them fails; the drawer is then closed. An open drawer is closed first.
    bool open(HostDevice* host, gfx::SharedHandle surface);
#ifndef _WIN32
    bool open(const gfx::NativeContext& host, gfx::SharedHandle surface);
#endif
    // Draws the whole surface over the rectangle of `vertices` (the host's
    // array; see hdx_sdk.h) into the framebuffer the host has bound. False
    // when the drawer is not open.
    bool draw(const HdxHostVertex* vertices);
    // Releases everything made in the host's context. Safe when not open.
    void close();

#ifdef _WIN32
    bool isOpen() const { return objects_ != nullptr; }

  private:
    struct D3d11Objects;
    std::unique_ptr<D3d11Objects> objects_;
#else
    bool isOpen() const { return surface_.valid(); }
    // Whether each draw takes in a copy of the surface (a host on another display than
    // the render thread's) instead of sampling the surface itself.
    bool copiesEachFrame() const { return surface_.shareKind() == gfx::ShareKind::copy; }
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
#endif
};

}  // namespace vortelle

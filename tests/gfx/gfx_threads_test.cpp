// The render thread and the host thread each with their own device, as the plug-in runs:
// frames rendered and flushed on one thread show on the other through the shared texture.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/gfx/gfx.h"

namespace vortelle::gfx {
namespace {

TEST(GfxThreads, FramesFlushedOnTheRenderThreadShowOnTheHostThread) {
    std::atomic<uint64_t> handle{0};
    std::atomic<int> framesDone{0};
    std::atomic<int> framesSeen{0};
    std::atomic<bool> stop{false};
    std::string renderError;
    constexpr int kFrames = 5;

    std::thread render([&] {
        Device device;
        if (!device.valid()) {
            renderError = device.error();
            stop = true;
            return;
        }
        Texture output = device.makeTexture({.width = 8,
                                             .height = 8,
                                             .format = Format::rgba32f,
                                             .renderTarget = true,
                                             .shareable = true});
        handle = output.sharedHandle().value;
        device.context().setRenderTarget(&output);
        for (int frame = 1; frame <= kFrames && !stop; ++frame) {
            while (framesSeen.load() < frame - 1 && !stop) std::this_thread::yield();
            const float colour[4] = {float(frame), 0, 0, 1};
            device.context().clearRenderTarget(colour);
            device.context().finish();
            framesDone = frame;
        }
        // Keep the texture alive until the host has looked at the last frame.
        while (framesSeen.load() < kFrames && !stop) std::this_thread::yield();
    });

    Device host;
    ASSERT_TRUE(host.valid()) << host.error();
    while (handle.load() == 0 && !stop) std::this_thread::yield();
    ASSERT_TRUE(renderError.empty()) << renderError;
    Texture opened = host.openSharedTexture(SharedHandle{handle.load()});
    bool ok = opened.valid();
    for (int frame = 1; ok && frame <= kFrames; ++frame) {
        while (framesDone.load() < frame) std::this_thread::yield();
        host.refreshShared(opened);
        std::vector<float> p = host.context().readRgba32f(opened);
        ok = p.size() == 256 && p[0] == float(frame);
        EXPECT_TRUE(ok) << "frame " << frame;
        framesSeen = frame;
    }
    if (!ok) stop = true;
    render.join();
    EXPECT_TRUE(ok) << host.error();
}

}  // namespace
}  // namespace vortelle::gfx

// The render thread and the host thread each with their own device, as the plug-in runs:
// frames rendered and flushed on one thread show on the other through the shared texture.
// A worker's device sharing objects with the render device compiles and warms up a
// shader there and hands it over.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/gfx/gfx.h"

#ifdef VORTELLE_GFX_D3D11
#include "platform/shader_compiler/shader_compiler.h"
#endif

namespace vortelle::gfx {
namespace {

#ifdef VORTELLE_GFX_D3D11
ShaderCode compiled(const char* hlsl, const char* profile) {
    shader_compiler::CompiledShader cs =
        shader_compiler::compile({.source = hlsl, .profile = profile});
    EXPECT_TRUE(cs.ok) << cs.errors;
    return cs.code;
}

ShaderCode positionCode() {
    return compiled("float4 main(float2 p : POSITION) : SV_POSITION { return float4(p, 0, 1); }\n",
                    "vs_4_0");
}

ShaderCode greenCode() {
    return compiled("float4 main() : SV_Target { return float4(0, 1, 0, 1); }\n", "ps_4_0");
}
#else
ShaderCode positionCode() {
    return {.stage = ShaderStage::vertex,
            .glsl =
                "#version 330\nin vec2 a_POSITION0;\n"
                "void main() { gl_Position = vec4(a_POSITION0, 0.0, 1.0); }\n",
            .attributes = {{"a_POSITION0", "POSITION", 0}}};
}

ShaderCode greenCode() {
    return {.stage = ShaderStage::pixel,
            .glsl =
                "#version 330\nlayout(location = 0) out vec4 o;\n"
                "void main() { o = vec4(0.0, 1.0, 0.0, 1.0); }\n"};
}
#endif

// The two threads run in lockstep on one shared texture. The render thread clears it to frame n,
// finishes and raises framesDone to n; the host waits for that, reads the texture and sets
// framesSeen to n. The render thread clears to n + 1 only after framesSeen reaches n, so a picture
// is not overwritten before the host has read it. Setting stop ends the render thread's waits when
// either side fails.
TEST(GfxThreads, FramesFlushedOnTheRenderThreadShowOnTheHostThread) {
    std::atomic<uint64_t> handle{0};
    std::atomic<int> framesDone{0};
    std::atomic<int> framesSeen{0};
    std::atomic<bool> stop{false};
    // A plain string is enough: it is written before stop is set and read only after the host's
    // wait on handle and stop has ended.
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
        // A non-zero handle lets the host go on, so it is published only once the texture exists.
        handle = output.sharedHandle().value;
        device.context().setRenderTarget(&output);
        for (int frame = 1; frame <= kFrames && !stop; ++frame) {
            while (framesSeen.load() < frame - 1 && !stop) std::this_thread::yield();
            // The frame number itself is the red value, kept above 1 by the float format, so a
            // stale picture shows: frame 3 must read 3.0, not 2.0.
            const float colour[4] = {float(frame), 0, 0, 1};
            device.context().clearRenderTarget(colour);
            // Must come before framesDone is raised, or the host could read the texture while it
            // still holds the previous frame.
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
        // 8 x 8 texels of four floats make 256 values.
        ok = p.size() == 256 && p[0] == float(frame);
        EXPECT_TRUE(ok) << "frame " << frame;
        framesSeen = frame;
    }
    // After a failure framesSeen may never reach kFrames; without stop the render thread would
    // keep waiting and join would not return.
    if (!ok) stop = true;
    render.join();
    EXPECT_TRUE(ok) << host.error();
}

// Whole frames copied between the threads (GL between EGL displays, the copy channel on
// Direct3D 11): the host takes frames while the render thread flushes them as fast as it
// can, and each frame it takes is one flat colour, never part of two, and none older than
// one it had. Once the render thread stops, the host has its last frame, and keeps it.
TEST(GfxThreads, CopiedFramesReachTheHostThreadWholeAndTheNewestLast) {
    constexpr int kSize = 16;
    constexpr int kFrames = 300;
    std::atomic<uint64_t> handle{0};
    std::atomic<int> framesDone{0};
    std::atomic<bool> stop{false}, hostOpened{false}, hostDone{false};
    std::string renderError;

    std::thread render([&] {
        Device device;
        Texture output = device.makeTexture({.width = kSize,
                                             .height = kSize,
                                             .format = Format::rgba32f,
                                             .renderTarget = true,
                                             .shareable = true});
        if (!output.sharedHandle()) {
            renderError = device.valid() ? device.error() : "no device: " + device.error();
            stop = true;
            return;
        }
        handle = output.sharedHandle().value;
        // The GL form copies frames out only for a share someone has opened.
        while (!hostOpened && !stop) std::this_thread::yield();
        device.context().setRenderTarget(&output);
        for (int frame = 1; frame <= kFrames && !stop; ++frame) {
            const float colour[4] = {float(frame), float(frame) * 0.5f, -float(frame), 1};
            device.context().clearRenderTarget(colour);
            device.context().flush();
            framesDone = frame;
        }
        // The share stays until the host is done (the GL form's copy goes with it).
        while (!hostDone && !stop) std::this_thread::yield();
    });
    struct Join {
        std::thread& thread;
        std::atomic<bool>& stop;
        ~Join() {
            stop = true;
            thread.join();
        }
    } join{render, stop};

    // On GL a host on another display gets copies; on Direct3D 11 the platform option
    // is not read.
    Device host({.platform = EglPlatform::device});
    if (!host.valid()) GTEST_SKIP() << host.error();
    while (handle.load() == 0 && !stop) std::this_thread::yield();
    ASSERT_TRUE(renderError.empty()) << renderError;
    Texture opened = host.openSharedTexture(SharedHandle{handle.load()});
    ASSERT_TRUE(opened.valid()) << host.error();
    if (opened.shareKind() != ShareKind::copy) GTEST_SKIP() << "the texels are shared";
    hostOpened = true;
    while (framesDone.load() == 0 && !stop) std::this_thread::yield();

    // A frame is whole when every texel has the colour of one frame.
    const auto frameOf = [](const std::vector<float>& p) {
        if (p.size() != size_t(kSize * kSize * 4)) return -1;
        const float f = p[0];
        if (f < 1 || f > kFrames || f != float(int(f))) return -1;
        for (size_t i = 0; i < p.size(); i += 4) {
            if (p[i] != f || p[i + 1] != f * 0.5f || p[i + 2] != -f || p[i + 3] != 1) return -1;
        }
        return int(f);
    };
    int last = 0;
    bool whole = true, ordered = true;
    while (framesDone.load() < kFrames && !stop && whole && ordered) {
        host.refreshShared(opened);
        const int frame = frameOf(host.context().readRgba32f(opened));
        whole = frame > 0;
        ordered = frame >= last;
        last = frame;
    }
    EXPECT_TRUE(whole) << "a torn or unknown frame after frame " << last;
    EXPECT_TRUE(ordered) << "an older frame after frame " << last;
    ASSERT_EQ(framesDone.load(), kFrames);
    for (int refresh = 0; refresh < 2; ++refresh) {
        host.refreshShared(opened);
        EXPECT_EQ(frameOf(host.context().readRgba32f(opened)), kFrames) << "refresh " << refresh;
    }
    hostDone = true;
}

TEST(GfxThreads, AWorkerDeviceCompilesWarmsUpAndHandsOverAShaderTheRenderDeviceDraws) {
    Device render;
    ASSERT_TRUE(render.valid()) << render.error();
    static const VertexElement kLayout[] = {{.semantic = "POSITION", .components = 2}};
    VertexShader vs = render.makeVertexShader(positionCode());
    ASSERT_TRUE(vs.valid()) << render.error();
    const int compilesHere = shaderCompilesOnThisThread();
    const int renderObjects = render.liveObjectCount();

    std::unique_ptr<PixelShader> handed;
    bool warmed = false;
    int workerObjectsLeft = -1;
    std::string workerError;
    std::thread worker([&] {
        Device device({.shareWith = &render});
        if (!device.valid()) {
            workerError = device.error();
            return;
        }
        const int before = device.liveObjectCount();
        const ShaderCode green = greenCode();
        auto ps = std::make_unique<PixelShader>(device.makePixelShader(green));
        WarmUpDesc desc{
            .depthTarget = true, .layout = {std::begin(kLayout), std::end(kLayout)}, .stride = 8};
        desc.blends.push_back({.enable = true, .srcColor = Blend::srcAlpha});
        desc.textures[3] = WarmUpTexture{.width = 1280, .height = 720};
        desc.samplers[3] = SamplerDesc{.filter = Filter::linear};
        warmed = device.warmUp(vs, *ps, desc);
        if (render.adopt(*ps)) handed = std::move(ps);
        workerObjectsLeft = device.liveObjectCount() - before;
        device.releaseCurrent();
    });
    worker.join();
    ASSERT_TRUE(workerError.empty()) << workerError;
    EXPECT_TRUE(warmed);
    ASSERT_TRUE(handed);
    // The worker keeps nothing of the warm-up; the shader now counts here.
    EXPECT_EQ(workerObjectsLeft, 0);
    EXPECT_EQ(render.liveObjectCount(), renderObjects + 1);
    EXPECT_EQ(shaderCompilesOnThisThread(), compilesHere);

    ASSERT_TRUE(render.makeCurrent());
    Texture target = render.makeTexture({.width = 8, .height = 8, .renderTarget = true});
    InputLayout layout = render.makeInputLayout({.elements = kLayout});
    const float triangle[] = {-1, -1, 3, -1, -1, 3};
    Buffer vertices =
        render.makeBuffer({.usage = Usage::immutable, .size = sizeof triangle, .data = triangle});
    Context& c = render.context();
    c.setRenderTarget(&target);
    c.setInputLayout(&layout);
    c.setVertexBuffer(&vertices, 8);
    c.setVertexShader(&vs);
    c.setPixelShader(handed.get());
    c.setDepthStencil({.depthEnable = false});
    c.setRasterizer({.cull = Cull::none});
    c.draw(Primitive::triangleList, 3);
    const std::vector<uint8_t> pixels = c.readRgba8(target);
    ASSERT_EQ(pixels.size(), 8u * 8u * 4u);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[4 * 63 + 1], 255);
    EXPECT_EQ(c.takeError(), 0u);

    // Only devices of one share group hand shaders to each other.
    Device stranger;
    ASSERT_TRUE(stranger.valid());
    EXPECT_FALSE(stranger.adopt(*handed));
    ASSERT_TRUE(render.makeCurrent());
    handed.reset();
    EXPECT_EQ(c.takeError(), 0u);
}

}  // namespace
}  // namespace vortelle::gfx

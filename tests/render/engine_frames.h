// An engine brought up on the test device with an output surface of its own, so
// tests can run whole frames and probe what they draw: the output surface, and
// the two frame images the feedback carries from frame to frame.
//
//     EngineFrames e("identity");          // tests/render/presets/identity.vort first
//     e.fillPrevious([](int x, int y) { return Rgba{255, 0, 0, 255}; });
//     e.run(1);
//     Rgba p = e.output(10, 10);
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/clock_source.h"
#include "engine/engine_data_folder.h"
#include "engine/plugin.h"
#include "platform/gfx/gfx.h"
#include "preset/preset_switch.h"

namespace vortelle::testing {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

inline gfx::Device& frameTestDevice() {
    static gfx::Device device;
    return device;
}

inline std::string fixturePreset(const std::string& name) {
    return std::string(VORTELLE_SOURCE_DIR) + "/tests/render/presets/" + name + ".vort";
}

// A data folder with the engine's shader files and the named fixture presets.
class FrameDataFolder : public EngineDataFolder {
  public:
    explicit FrameDataFolder(const std::vector<std::string>& presets) {
        for (const std::string& name : presets) {
            std::filesystem::copy_file(fixturePreset(name), preset(name),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
};

class EngineFrames {
  public:
    // Brings the engine up at width x height with the first of `presets` loaded as
    // a hard cut, and automatic changes off. shaderLevelLimit 0: the fixed passes only.
    // The device is made current here and at each run.
    EngineFrames(const std::vector<std::string>& presets, int width = 64, int height = 64,
                 int shaderLevelLimit = -1, gfx::Device& device = frameTestDevice())
        : device_(device), folder_(presets), width_(width), height_(height) {
        device.makeCurrent();
        output_ = device.makeTexture({.width = width,
                                      .height = height,
                                      .format = gfx::Format::rgba32f,
                                      .renderTarget = true});
        depth_ = device.makeTexture(
            {.width = width, .height = height, .format = gfx::Format::depth24Stencil8});
        engine.setClockSource(clock);
        // Frames that do not depend on how fast the shader worker is.
        engine.startOptions.shaderWorker = ShaderWorkerUse::lockstep;
        ok_ = engine.bringUp(device, folder_.path(), presetName, width, height);
        if (!ok_) return;
        engine.settings.automaticChanges = false;
        if (shaderLevelLimit != -1) {
            // The bring-up reads the settings; the limit takes effect with a new allocation.
            engine.settings.shaderLevelLimit = shaderLevelLimit;
            engine.releaseDeviceResources(1);
            ok_ = engine.allocateDeviceResources();
            if (!ok_) return;
        }
        load(presets.front(), 0.0f);
    }
    ~EngineFrames() {
        if (ok_) engine.shutDown();
    }

    bool ok() const { return ok_; }
    const std::string& error() const { return engine.lastError(); }

    // A preset change as the host asks for one: a cut (0) or a blended load.
    void load(const std::string& name, float blendTime) {
        MutexLock hold(engine.engineLock());
        loadPreset(engine.switcher, folder_.preset(name), blendTime, engine.presetFrameInputs());
    }

    // Frames as the render thread runs them: output bound and cleared, one frame.
    void run(int frames, const AudioBlock& block = AudioBlock{}) {
        device_.makeCurrent();
        gfx::Context& ctx = device_.context();
        for (int i = 0; i < frames; ++i) {
            bindTargets();
            const float clear[4] = {0, 0, 0, 0};
            ctx.clearRenderTarget(clear);
            ctx.clearDepth();
            engine.frameStep(block);
        }
    }

    // The output surface and depth target, bound as for a frame.
    void bindTargets() { device_.context().setRenderTarget(&output_, &depth_); }

    // The image the next frame warps (the last completed one).
    gfx::Texture& previousImage() { return engine.resources.frameTextures[0]; }

    void fillPrevious(const std::function<Rgba(int x, int y)>& pixel) {
        gfx::Texture& image = previousImage();
        std::vector<uint8_t> bgra(size_t(image.width()) * size_t(image.height()) * 4);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const Rgba p = pixel(x, y);
                uint8_t* out = &bgra[(size_t(y) * size_t(image.width()) + size_t(x)) * 4];
                out[0] = uint8_t(p.b), out[1] = uint8_t(p.g), out[2] = uint8_t(p.r);
                out[3] = uint8_t(p.a);
            }
        }
        device_.context().updateTexture(image, 0, bgra.data());
    }

    std::vector<uint8_t> previousPixels() { return device_.context().readRgba8(previousImage()); }
    std::vector<uint8_t> outputPixels() { return device_.context().readRgba8(output_); }
    std::vector<float> outputRgba32f() { return device_.context().readRgba32f(output_); }

    Rgba at(const std::vector<uint8_t>& pixels, int x, int y) const {
        const uint8_t* p = &pixels[(size_t(y) * size_t(width_) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    Rgba previous(int x, int y) { return at(previousPixels(), x, y); }
    Rgba output(int x, int y) { return at(outputPixels(), x, y); }

    // The data folder the engine was brought up on, for presets a test adds itself.
    const FrameDataFolder& folder() const { return folder_; }
    int width() const { return width_; }
    int height() const { return height_; }
    PresetState& current() { return *engine.switcher.currentState; }

    VirtualClock clock{1.0 / 60.0};
    CPlugin engine;
    char presetName[kHostPresetNameSize] = {};

  private:
    gfx::Device& device_;
    FrameDataFolder folder_;
    int width_, height_;
    gfx::Texture output_, depth_;
    bool ok_ = false;
};

}  // namespace vortelle::testing

// What the drawable tests share: a render context on the real GL device set up as the
// frame leaves it before the drawables, a small target to read back, presets written as
// .vort text and run through their per-frame programs, and the sound the drawables read.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "preset/preset_programs.h"
#include "preset/preset_state.h"
#include "common/temp_folder.h"
#include "render/drawables.h"
#include "render/render_context.h"

namespace vortelle::testing {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

// Program text that leaves a program's variable `name` at a value the language only
// reaches through compound assignment (plain assignment turns NaN and infinities into 0).
// kind: "nan", "inf", "-inf", "1e30", "-1e30".
inline std::string setBad(const std::string& name, const std::string& kind) {
    std::string value = "bad_v = 1000000*1000000*1000000*1000000*1000000;";
    const std::string toInfinity =
        "bad_v *= bad_v; bad_v *= bad_v; bad_v *= bad_v; bad_v *= bad_v;";
    if (kind == "-1e30") value += "bad_v *= -1;";
    if (kind == "inf") value += toInfinity;
    if (kind == "-inf") value += toInfinity + "bad_v *= -1;";
    if (kind == "nan") value += toInfinity + "bad_v *= 0;";
    return value + name + " = 0; " + name + " += bad_v;";
}

class DrawableTest : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(device.valid()) << device.error();
        rc = std::make_unique<RenderContext>(device, device.context());
        ASSERT_TRUE(rc->create()) << device.error();
        current = std::make_unique<PresetState>();
        previous = std::make_unique<PresetState>();
        current->resetToDefaults();
        previous->resetToDefaults();
        engine.engineTime = 0.0f;
        engine.fps = 60.0;
        engine.bass = engine.mid = engine.treb = 1.0;
        engine.bassAtt = engine.midAtt = engine.trebAtt = 1.0;
        useTarget(64, 64);
    }

    // A target of w x h cleared to transparent black, bound as the frame binds the new
    // image before the drawables: linear-wrap sampler 0, depth off, fixed shaders with the
    // textured fixed pixel shader 0 selected.
    void useTarget(int w, int h) {
        width = w;
        height = h;
        target = device.makeTexture({.width = w, .height = h, .renderTarget = true});
        ASSERT_TRUE(target.valid());
        rc->resetState();
        rc->setRenderTarget(&target);
        rc->setSampler(0, gfx::Filter::linear, gfx::Address::wrap);
        rc->setCullNone();
        rc->setDepth(false);
        rc->setVertexShader(nullptr);
        rc->fixedPixelShaderIndex = 0;
        rc->setPixelShader(nullptr);
        rc->setTexture(0, nullptr);
        clear(0, 0, 0, 0);
    }

    void clear(float r, float g, float b, float a) {
        const float rgba[4] = {r, g, b, a};
        device.context().clearRenderTarget(rgba);
    }

    // Loads a preset from the lines of its [preset00] section and compiles it.
    void load(PresetState& state, const std::string& body) {
        const std::string path =
            folder.write("test.vort", "VORTELLE_PRESET_VERSION=201\n[preset00]\n" + body + "\n");
        ASSERT_TRUE(state.load(path, engine, {}));
    }

    // The frame's per-frame evaluation, then the inputs the drawables get.
    DrawableInputs inputs() {
        runPerFrameEquations(*current, *previous, engine, 0);
        DrawableInputs in;
        in.context = rc.get();
        in.current = current.get();
        in.previous = previous.get();
        in.engine = engine;
        in.waveL = waveL;
        in.waveR = waveR;
        in.specL = specL;
        in.specR = specR;
        in.drawWaveL = drawWaveL;
        in.drawWaveR = drawWaveR;
        in.engineSpec = engineSpec;
        in.trebleImmediate = trebleImmediate;
        in.textureWidth = width;
        in.textureHeight = height;
        in.aspectX = height > width ? float(width) / float(height) : 1.0f;
        in.aspectY = height < width ? float(height) / float(width) : 1.0f;
        in.previousImage = previousImage.valid() ? &previousImage : nullptr;
        return in;
    }

    // Read back; an empty result means the GL reported an error since the last read.
    std::vector<uint8_t> pixels() { return device.context().readRgba8(target); }

    Rgba at(const std::vector<uint8_t>& p, int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {p[i], p[i + 1], p[i + 2], p[i + 3]};
    }
    static bool lit(const Rgba& c) { return c.r + c.g + c.b > 64; }
    int litCount(const std::vector<uint8_t>& p) const {
        int n = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) n += lit(at(p, x, y));
        }
        return n;
    }
    // Lit pixels of one row or one column.
    int litInRow(const std::vector<uint8_t>& p, int y) const {
        int n = 0;
        for (int x = 0; x < width; ++x) n += lit(at(p, x, y));
        return n;
    }
    int litInColumn(const std::vector<uint8_t>& p, int x) const {
        int n = 0;
        for (int y = 0; y < height; ++y) n += lit(at(p, x, y));
        return n;
    }
    // Pixel column and row of a point in the drawing's -1..1 units, with y = 1 at the top
    // (as the waveform computes its figures).
    int column(float x) const { return int(std::floor((x + 1.0f) * 0.5f * float(width))); }
    int row(float y) const { return int(std::floor((1.0f - y) * 0.5f * float(height))); }

    gfx::Device device;
    std::unique_ptr<RenderContext> rc;
    gfx::Texture target;
    gfx::Texture previousImage;
    int width = 0, height = 0;
    TempFolder folder{"render"};
    std::unique_ptr<PresetState> current, previous;
    PresetFrameInputs engine;
    std::array<float, kDrawableWaveSamples> waveL{}, waveR{}, drawWaveL{}, drawWaveR{};
    std::array<float, kDrawableSpectrumBins> specL{}, specR{}, engineSpec{};
    float trebleImmediate = 1.0f;
};

}  // namespace vortelle::testing

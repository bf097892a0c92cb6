// What the pass tests share: one headless device, a render context, a small set of
// device resources (the two frame images with known contents, the warp mesh and the
// composite grid filled as the device resources fill them), a preset loaded from a
// tiny preset file, and the PassFrame that hands all of it to a pass.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gpu/device_resources.h"
#include "gpu/shader_record.h"
#include "gpu/shader_test_support.h"
#include "preset/preset_state.h"
#include "common/temp_folder.h"
#include "render/frame_passes.h"
#include "render/render_context.h"

namespace vortelle::testing {

// A preset whose fixed composite shows the picture as it is and whose overlays are
// off; tests set the per-frame cells they probe.
inline const char* const kNeutralPreset =
    "VORTELLE_PRESET_VERSION=201\nPSVERSION_WARP=0\nPSVERSION_COMP=0\n[preset00]\n"
    "fRating=3\nfGammaAdj=1\nfVideoEchoAlpha=0\nfVideoEchoZoom=1\nfShader=0\nmv_a=0\n";

// RGBA8 texels of a w x h image from a function of the pixel.
using TexelFunction = std::function<std::array<uint8_t, 4>(int x, int y)>;

inline gfx::Texture makeImage(int w, int h, const TexelFunction& texel, bool renderTarget) {
    std::vector<uint8_t> data(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::array<uint8_t, 4> t = texel(x, y);
            std::copy(t.begin(), t.end(), &data[(size_t(y) * size_t(w) + size_t(x)) * 4]);
        }
    }
    const gfx::SubresourceData level{.data = data.data()};
    return testDevice().makeTexture({.width = w,
                                     .height = h,
                                     .renderTarget = renderTarget,
                                     .initialData = std::span(&level, 1)});
}

// The 32 x 24 composite grid for an output of w x h, as the device resources make it.
inline void fillCompositeGrid(MeshArrays& mesh, int w, int h) {
    MeshArrays grid;
    grid.build(2, 2,
               {.textureWidth = w,
                .textureHeight = h,
                .aspectX = h > w ? float(w) / float(h) : 1.0f,
                .aspectY = h < w ? float(h) / float(w) : 1.0f});
    mesh.gridVertices = grid.gridVertices;
    mesh.gridIndices = grid.gridIndices;
}

// The warp mesh positions with the motion that moves nothing: u grows with x from 0 to
// 1, v is 1 on row 0 (mesh y = -1), alpha 1. shift moves every (u, v).
inline void fillStillMesh(MeshArrays& mesh, float shiftU = 0, float shiftV = 0) {
    auto* vertices = reinterpret_cast<MeshVertex*>(mesh.vertices.data());
    for (int r = 0; r <= mesh.gridY; ++r) {
        for (int c = 0; c <= mesh.gridX; ++c) {
            MeshVertex& v = vertices[r * (mesh.gridX + 1) + c];
            v = {};
            v.x = float(c) / float(mesh.gridX) * 2 - 1;
            v.y = float(r) / float(mesh.gridY) * 2 - 1;
            v.r = v.g = v.b = v.a = 1;
            v.u = float(c) / float(mesh.gridX) + shiftU;
            v.v = 1.0f - float(r) / float(mesh.gridY) + shiftV;
        }
    }
}

inline std::span<MeshVertex> meshOf(MeshArrays& mesh) {
    return {reinterpret_cast<MeshVertex*>(mesh.vertices.data()),
            mesh.vertices.size() / kMeshVertexFloats};
}

class PassTest : public ::testing::Test {
  protected:
    static constexpr int kGridX = 8;
    static constexpr int kGridY = 6;

    void SetUp() override {
        ASSERT_TRUE(testDevice().valid()) << testDevice().error();
        rc = std::make_unique<RenderContext>(testDevice(), testDevice().context());
        ASSERT_TRUE(rc->create()) << testDevice().error();
        rc->resetState();
        rc->setDepth(false);
        resources.mesh.build(kGridX, kGridY, {});
        fillStillMesh(resources.mesh);
        frame.context = rc.get();
        frame.resources = &resources;
        frame.maxBlurLevel = &maxBlurLevel;
        loadPreset(kNeutralPreset);
    }
    void TearDown() override { testDevice().context().clearState(); }

    // Loads the preset text into the current state and writes its per-frame cells.
    void loadPreset(const std::string& text) {
        const std::string path = folder.write("test.vort", text);
        state = std::make_unique<PresetState>();
        state->resetToDefaults();
        const PresetShaderTemplates templates{engineTexts().warpPs, engineTexts().compPs};
        ASSERT_TRUE(state->load(path, inputs, templates));
        state->loadFrameVariables(inputs);
        frame.current = {state.get(), nullptr};
    }

    // The output (and internal images) of w x h.
    void setSizes(int w, int h, int textureW, int textureH) {
        frame.outputWidth = w;
        frame.outputHeight = h;
        resources.textureWidth = textureW;
        resources.textureHeight = textureH;
        resources.aspectX = textureH > textureW ? float(textureW) / float(textureH) : 1.0f;
        resources.aspectY = textureH < textureW ? float(textureH) / float(textureW) : 1.0f;
        resources.invAspectX = 1.0f / resources.aspectX;
        resources.invAspectY = 1.0f / resources.aspectY;
        fillCompositeGrid(resources.mesh, w, h);
    }

    // A float target cleared to rgba and bound through the render context.
    gfx::Texture makeTarget(int w, int h, std::array<float, 4> rgba = {0, 0, 0, 0}) {
        gfx::Texture t = testDevice().makeTexture(
            {.width = w, .height = h, .format = gfx::Format::rgba32f, .renderTarget = true});
        rc->setRenderTarget(&t);
        testDevice().context().clearRenderTarget(rgba.data());
        return t;
    }

    std::vector<float> read(const gfx::Texture& t) { return testDevice().context().readRgba32f(t); }

    static const float* at(const std::vector<float>& rgba, int w, int x, int y) {
        return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
    }

    void setVar(double* PerFrameVariables::*cell, double value) {
        *(state->frameVars.*cell) = value;
    }

    std::unique_ptr<RenderContext> rc;
    DeviceResources resources;
    PresetFrameInputs inputs;
    TempFolder folder{"render"};
    std::unique_ptr<PresetState> state;
    int maxBlurLevel = 0;
    PassFrame frame;
};

}  // namespace vortelle::testing

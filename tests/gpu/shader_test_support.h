// What the shader and device-resource tests share: one headless device for the
// whole test program, the engine texts read from the repository's data folder, and
// a tiny draw of a pixel shader over a target so that tests can probe pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/shader_build.h"
#include "gpu/shader_record.h"
#include "gpu/shader_sources.h"
#include "platform/gfx/gfx.h"

namespace vortelle::testing {

inline gfx::Device& testDevice() {
    static gfx::Device device;
    return device;
}

// The repository root holds data/ with the engine shader files.
inline std::string repositoryFolder() { return std::string(VORTELLE_SOURCE_DIR) + "/"; }

inline const EngineShaderTexts& engineTexts() {
    static EngineShaderTexts texts = [] {
        EngineShaderTexts t;
        readEngineShaderTexts(repositoryFolder(), t);
        return t;
    }();
    return texts;
}

// Preset shader texts separate their lines with 0x01, as the preset reader makes them.
inline std::string presetText(const std::string& lines) {
    std::string out = lines;
    for (char& c : out)
        if (c == '\n') c = kLineSeparator;
    return out;
}

// One vertex in the engine's 52-byte layout.
struct TestVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v, uBase, vBase;
    float rad, ang;
};
static_assert(sizeof(TestVertex) == 52);

inline const gfx::VertexElement kTestLayout[] = {
    {.semantic = "POSITION", .components = 3},
    {.semantic = "COLOR", .components = 4},
    {.semantic = "TEXCOORD", .semanticIndex = 0, .components = 4},
    {.semantic = "TEXCOORD", .semanticIndex = 1, .components = 2},
};

// Draws a full-target quad (two triangles) through vs and ps into target, with
// the table's buffers bound to both stages and texture bound to every slot the
// pixel shader samples, and returns the target's RGBA8 read-back.
inline std::vector<uint8_t> drawQuad(const gfx::VertexShader& vs, const ConstantTable* vsTable,
                                     const gfx::PixelShader& ps, ConstantTable* psTable,
                                     const gfx::Texture& target, const gfx::Texture* texture,
                                     float alpha = 1.0f) {
    gfx::Device& device = testDevice();
    gfx::Context& ctx = device.context();
    static gfx::InputLayout layout = device.makeInputLayout({.elements = kTestLayout});
    static gfx::Sampler sampler = device.makeSampler({.filter = gfx::Filter::point,
                                                      .addressU = gfx::Address::clamp,
                                                      .addressV = gfx::Address::clamp,
                                                      .addressW = gfx::Address::clamp});
    // Clip-space corners with texture coordinates top-left (0, 0); rad grows to the
    // right, ang downwards.
    auto corner = [alpha](float x, float y) {
        float u = x * 0.5f + 0.5f, v = 0.5f - y * 0.5f;
        return TestVertex{x, y, 0, 1, 1, 1, alpha, u, v, u, v, u, v};
    };
    TestVertex quad[6] = {corner(-1, 1), corner(1, 1),  corner(-1, -1),
                          corner(1, 1),  corner(1, -1), corner(-1, -1)};
    gfx::Buffer vb = device.makeBuffer({.type = gfx::BufferType::vertex,
                                        .usage = gfx::Usage::immutable,
                                        .size = sizeof quad,
                                        .data = quad});
    ctx.setRenderTarget(&target);
    const float black[4] = {0, 0, 0, 0};
    ctx.clearRenderTarget(black);
    ctx.setBlend({});
    ctx.setDepthStencil({.depthEnable = false, .depthWrite = false});
    ctx.setRasterizer({.cull = gfx::Cull::none});
    ctx.setInputLayout(&layout);
    ctx.setVertexBuffer(&vb, sizeof(TestVertex));
    for (int slot = 0; slot < gfx::Context::kTextureSlots; ++slot) {
        ctx.setTexture(slot, texture);
        ctx.setSampler(slot, &sampler);
    }
    if (vsTable) vsTable->bindBuffers(ctx, gfx::ShaderStage::vertex);
    if (psTable) {
        psTable->commit(ctx);
        psTable->bindBuffers(ctx, gfx::ShaderStage::pixel);
    }
    ctx.setVertexShader(&vs);
    ctx.setPixelShader(&ps);
    ctx.draw(gfx::Primitive::triangleList, 6);
    std::vector<uint8_t> pixels = ctx.readRgba8(target);
    ctx.clearState();
    return pixels;
}

// RGBA of pixel (x, y) of a read-back of width w.
inline const uint8_t* pixelAt(const std::vector<uint8_t>& rgba, int w, int x, int y) {
    return &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
}

}  // namespace vortelle::testing

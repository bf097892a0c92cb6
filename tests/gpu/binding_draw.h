// Small shaders of a test's own, compiled through the compiler layer with their
// constant table, drawn over a float target so that constants come back as the
// exact floats the shader saw. The pixel at (x, y) of a w x h target receives
// uvw = ((x + 0.5) / w, (y + 0.5) / h, 0.5).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu/constant_table.h"
#include "image/draw_probe.h"

namespace vortelle::test {

struct TestPixelShader {
    shader_compiler::CompiledShader compiled;
    gfx::PixelShader shader;
    std::shared_ptr<ConstantTable> table;
};

inline TestPixelShader makeTestShader(const std::string& source) {
    TestPixelShader t;
    t.compiled = shader_compiler::compile({.source = source, .entry = "PS", .profile = "ps_4_0"});
    EXPECT_TRUE(t.compiled.ok) << t.compiled.errors;
    if (!t.compiled.ok) return t;
    t.shader = probeDevice().makePixelShader(t.compiled.code);
    t.table = ConstantTable::build(probeDevice(), t.compiled.reflection);
    EXPECT_TRUE(t.shader.valid()) << probeDevice().error();
    EXPECT_NE(t.table, nullptr);
    return t;
}

// Draws the shader over a w x h RGBA32F target; textures and samplers are what
// the caller bound before. Commits and binds the shader's table.
inline std::vector<float> drawFloats(const TestPixelShader& t, int w, int h) {
    gfx::Device& device = probeDevice();
    gfx::Context& ctx = device.context();
    auto compileVs = [] {
        shader_compiler::CompiledShader cs =
            shader_compiler::compile({.source = kProbeVs, .entry = "VS", .profile = "vs_4_0"});
        EXPECT_TRUE(cs.ok) << cs.errors;
        return cs;
    };
    static gfx::VertexShader vs = device.makeVertexShader(compileVs().code);
    static gfx::InputLayout layout = device.makeInputLayout({.elements = kProbeLayout});
    gfx::Texture target = device.makeTexture(
        {.width = w, .height = h, .format = gfx::Format::rgba32f, .renderTarget = true});
    ProbeVertex quad[6] = {{-1, 1, 0, 0, 0, 0.5f}, {1, 1, 0, 1, 0, 0.5f},  {-1, -1, 0, 0, 1, 0.5f},
                           {1, 1, 0, 1, 0, 0.5f},  {1, -1, 0, 1, 1, 0.5f}, {-1, -1, 0, 0, 1, 0.5f}};
    gfx::Buffer vb = device.makeBuffer({.type = gfx::BufferType::vertex,
                                        .usage = gfx::Usage::immutable,
                                        .size = sizeof quad,
                                        .data = quad});
    ctx.setRenderTarget(&target);
    ctx.setBlend({});
    ctx.setDepthStencil({.depthEnable = false, .depthWrite = false});
    ctx.setRasterizer({.cull = gfx::Cull::none});
    ctx.setInputLayout(&layout);
    ctx.setVertexBuffer(&vb, sizeof(ProbeVertex));
    t.table->commit(ctx);
    t.table->bindBuffers(ctx, gfx::ShaderStage::pixel);
    ctx.setVertexShader(&vs);
    ctx.setPixelShader(&t.shader);
    ctx.draw(gfx::Primitive::triangleList, 6);
    std::vector<float> out = ctx.readRgba32f(target);
    ctx.clearState();
    return out;
}

// The four floats of pixel i of a one-row read-back.
inline std::vector<float> pixel(const std::vector<float>& rgba, int i) {
    return {rgba.begin() + i * 4, rgba.begin() + i * 4 + 4};
}

}  // namespace vortelle::test

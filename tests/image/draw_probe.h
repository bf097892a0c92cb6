// Reads a texture back by drawing it: a quad the size of the texture samples
// every texel at its centre with point filtering (one slice of a volume at a
// time), so compressed and 3-D textures are probed the same way as plain ones.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/shader_compiler/shader_compiler.h"

namespace vortelle::test {

// Keeps one gfx device for the whole process, built on the first call, and draws with it so that a
// texture's contents can be compared on the CPU. probeTexels fetches this device first and then
// builds its shaders, layout and sampler as statics, so at exit they are destroyed before the
// device they were made from. Each slice is then drawn into a target of the texture's own size,
// read back and appended to the result. The texture being probed is bound to this device's
// context, so tests should create it here too.
inline gfx::Device& probeDevice() {
    static gfx::Device device;
    return device;
}

// Two groups of three floats, in the same order as the two elements of kProbeLayout; changing one
// without the other feeds wrong coordinates to the shader.
struct ProbeVertex {
    float x, y, z;
    float u, v, w;
};

inline const gfx::VertexElement kProbeLayout[] = {
    {.semantic = "POSITION", .components = 3},
    {.semantic = "TEXCOORD", .semanticIndex = 0, .components = 3},
};

inline const char* kProbeVs = R"(
// The position last: a pixel shader takes its inputs by register, in this output order.
struct VOut { float3 uvw : TEXCOORD0; float4 pos : SV_Position; };
VOut VS(float3 pos : POSITION, float3 uvw : TEXCOORD0) {
    VOut o;
    o.pos = float4(pos, 1);
    o.uvw = uvw;
    return o;
}
)";
inline const char* kProbePs2d = R"(
sampler2D image;
float4 PS(float3 uvw : TEXCOORD0) : COLOR0 { return tex2D(image, uvw.xy); }
)";
inline const char* kProbePs3d = R"(
sampler3D image;
float4 PS(float3 uvw : TEXCOORD0) : COLOR0 { return tex3D(image, uvw); }
)";

// RGBA8 texels of the texture (all slices of a volume, one after the other).
inline std::vector<uint8_t> probeTexels(const gfx::Texture& texture) {
    gfx::Device& device = probeDevice();
    gfx::Context& ctx = device.context();
    const bool volume = texture.type() == gfx::TextureType::texture3d;
    // The entry point follows from the profile's first letter: "vs_4_0" compiles VS, "ps_4_0"
    // compiles PS. EXPECT is used because ASSERT cannot return from a lambda that has a result.
    auto compile = [](const char* source, const char* profile) {
        shader_compiler::CompiledShader cs = shader_compiler::compile(
            {.source = source, .entry = profile[0] == 'v' ? "VS" : "PS", .profile = profile});
        EXPECT_TRUE(cs.ok) << cs.errors;
        return cs;
    };
    static gfx::VertexShader vs = device.makeVertexShader(compile(kProbeVs, "vs_4_0").code);
    static gfx::PixelShader ps2d = device.makePixelShader(compile(kProbePs2d, "ps_4_0").code);
    static gfx::PixelShader ps3d = device.makePixelShader(compile(kProbePs3d, "ps_4_0").code);
    static gfx::InputLayout layout = device.makeInputLayout({.elements = kProbeLayout});
    static gfx::Sampler sampler = device.makeSampler({.filter = gfx::Filter::point,
                                                      .addressU = gfx::Address::clamp,
                                                      .addressV = gfx::Address::clamp,
                                                      .addressW = gfx::Address::clamp});
    const int w = texture.width(), h = texture.height(), d = volume ? texture.depth() : 1;
    gfx::Texture target = device.makeTexture({.width = w, .height = h, .renderTarget = true});
    std::vector<uint8_t> out;
    for (int slice = 0; slice < d; ++slice) {
        // The middle of the slice in texture space: for a depth of 3 the slices are sampled at
        // 1/6, 1/2 and 5/6.
        float s = (float(slice) + 0.5f) / float(d);
        // Two triangles cover the whole target. v is 0 at the top edge (y = 1), so row 0 of the
        // texture is drawn as the top row.
        ProbeVertex quad[6] = {{-1, 1, 0, 0, 0, s}, {1, 1, 0, 1, 0, s},  {-1, -1, 0, 0, 1, s},
                               {1, 1, 0, 1, 0, s},  {1, -1, 0, 1, 1, s}, {-1, -1, 0, 0, 1, s}};
        gfx::Buffer vb = device.makeBuffer({.type = gfx::BufferType::vertex,
                                            .usage = gfx::Usage::immutable,
                                            .size = sizeof quad,
                                            .data = quad});
        // All state is set again for each slice, because the previous round ended with clearState.
        ctx.setRenderTarget(&target);
        ctx.setBlend({});
        ctx.setDepthStencil({.depthEnable = false, .depthWrite = false});
        ctx.setRasterizer({.cull = gfx::Cull::none});
        ctx.setInputLayout(&layout);
        ctx.setVertexBuffer(&vb, sizeof(ProbeVertex));
        ctx.setTexture(0, &texture);
        ctx.setSampler(0, &sampler);
        ctx.setVertexShader(&vs);
        ctx.setPixelShader(volume ? &ps3d : &ps2d);
        ctx.draw(gfx::Primitive::triangleList, 6);
        std::vector<uint8_t> pixels = ctx.readRgba8(target);
        out.insert(out.end(), pixels.begin(), pixels.end());
        ctx.clearState();
    }
    return out;
}

}  // namespace vortelle::test

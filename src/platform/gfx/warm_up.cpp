// Warm-up draws: one draw of a shader pair per blend state under the states a later
// draw will meet, with tiny stand-ins for its targets and textures, so that the driver
// generates that draw's code on this device's thread instead of at the real draw. Only
// for drivers with DriverTraits::generatesCodeAtFirstDraw; it can go with the last one.
//
// The code reaches the drawing context only through the driver's disk cache, and
// llvmpipe finds there only what it would have generated under the same key. That key
// hashes the program's intermediate code, which the driver lowers in place when it
// generates a program's first variant from scratch, but leaves as it is when it takes
// that variant from the cache. So a program of the drawing context, all of whose
// variants come from the cache, asks for each under the unlowered code, while a second
// variant made here in the same program would be stored under the lowered code and
// never be found. Each state therefore gets a program of its own here, drawn once and
// deleted.
#include <algorithm>
#include <vector>

#include "platform/gfx/gfx_internal.h"

namespace vortelle::gfx {

namespace {

// A side of a stand-in: the driver's code tells powers of two from other sizes, so
// the stand-in keeps which one the real side is.
int standInSide(int side) {
    if (side <= 2) return std::max(side, 1);
    const bool powerOfTwo = (side & (side - 1)) == 0;
    return powerOfTwo ? 4 : 3;
}

TextureDesc standInDesc(const WarmUpTexture& t) {
    const bool volume = t.type == TextureType::texture3d;
    return {.type = t.type,
            .width = standInSide(t.width),
            .height = standInSide(t.height),
            .depth = volume ? standInSide(t.depth) : 1,
            .mipLevels = t.mipLevels > 1 ? 0 : 1,
            .format = t.format};
}

// Deletes the program the last draw linked, which is this context's alone and pairs
// shaders that live on elsewhere; false when there was none (the link failed).
bool forgetProgram(detail::Core& core, detail::ShaderObject* vs, detail::ShaderObject* ps) {
    auto program = core.programs.find({vs, ps});
    if (program == core.programs.end()) return false;
    const bool linked = program->second.linked;
    if (core.cache.program == program->second.name) core.cache.program = 0;
    glDeleteProgram(program->second.name);
    --core.liveObjects;
    core.programs.erase(program);
    return linked;
}

}  // namespace

bool Device::warmUp(const VertexShader& vs, const PixelShader& ps, const WarmUpDesc& desc) {
    if (!valid() || !vs || !ps || !core_->makeCurrent()) return false;
    for (const ShaderBase* s :
         {static_cast<const ShaderBase*>(&vs), static_cast<const ShaderBase*>(&ps)}) {
        if (s->object_->core->shareRoot != core_->shareRoot) {
            core_->fail("a warm-up draws only shaders of its share group");
            return false;
        }
    }
    Texture target =
        makeTexture({.width = 4, .height = 4, .format = desc.colorFormat, .renderTarget = true});
    Texture depth;
    if (desc.depthTarget) {
        depth = makeTexture(
            {.width = 4, .height = 4, .format = Format::depth24Stencil8, .renderTarget = true});
    }
    InputLayout layout = makeInputLayout({.elements = desc.layout});
    const uint32_t stride = std::max<uint32_t>(desc.stride, 16);
    const std::vector<uint8_t> zeros(size_t(stride) * 3, 0);
    Buffer vertices = makeBuffer({.type = BufferType::vertex,
                                  .usage = Usage::immutable,
                                  .size = zeros.size(),
                                  .data = zeros.data()});
    std::vector<Texture> textures;
    std::vector<Sampler> samplers;
    textures.reserve(WarmUpDesc::kSlots);
    samplers.reserve(WarmUpDesc::kSlots);
    if (!target || (desc.depthTarget && !depth) || !layout || !vertices) return false;

    Context& c = context_;
    c.clearState();
    c.setRenderTarget(&target, desc.depthTarget ? &depth : nullptr);
    c.setInputLayout(&layout);
    c.setVertexBuffer(&vertices, stride);
    c.setVertexShader(&vs);
    c.setPixelShader(&ps);
    c.setDepthStencil(desc.depth);
    c.setRasterizer(desc.rasterizer);
    for (int slot = 0; slot < WarmUpDesc::kSlots; ++slot) {
        if (desc.textures[slot]) {
            textures.push_back(makeTexture(standInDesc(*desc.textures[slot])));
            c.setTexture(slot, &textures.back());
        }
        if (desc.samplers[slot]) {
            samplers.push_back(makeSampler(*desc.samplers[slot]));
            c.setSampler(slot, &samplers.back());
        }
    }
    bool drawn = !desc.blends.empty();
    for (const BlendDesc& blend : desc.blends) {
        c.setBlend(blend);
        c.draw(desc.primitive, 3);
        drawn &= forgetProgram(*core_, vs.object_.get(), ps.object_.get());
    }
    glFinish();
    c.clearState();
    return drawn;
}

}  // namespace vortelle::gfx
